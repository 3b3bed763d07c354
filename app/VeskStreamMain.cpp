#include "VeskStreamMain.h"

#include <QEvent>

#include "ui_VeskStreamMain.h"

namespace Corvanex {

VeskStreamMain::VeskStreamMain(QWidget *parent) : QMainWindow(parent), m_streamWidget(nullptr)
{
    m_pUi = new Ui::VeskStreamMain;
    m_pUi->setupUi(this);
    setMinimumSize(1080, 600);
    // Replaces (and deletes) the form's placeholder.
    setCentralWidget(&m_streamWidget);
    m_bMinimized = false;
}

VeskStreamMain::~VeskStreamMain()
{
    delete m_pUi;
    m_pUi = nullptr;
    // The stream widget member is destroyed next, before the window's base
    // would delete its children, so it leaves the child list first.
}

void VeskStreamMain::changeEvent(QEvent *event)
{
    if (isMinimized()) {
        m_bMinimized = true;
        m_streamWidget.SetDisplayEnabled(false);
    } else if (m_bMinimized) {
        m_bMinimized = false;
        m_streamWidget.SetDisplayEnabled(true);
    }
    QMainWindow::changeEvent(event);
}

} // namespace Corvanex

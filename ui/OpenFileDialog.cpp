#include "OpenFileDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "ui_OpenFileDialog.h"

namespace Corvanex {

OpenFileDialog::OpenFileDialog(QWidget *parent) : QDialog(parent), m_pUi(new Ui::OpenFileDialog)
{
    m_pUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The right-aligned labels grow to the left until their text fits (the
    // system's font decides how wide "Frame Rate" is), and push their field
    // to the right when the left edge is reached.
    const std::pair<QLabel *, QWidget *> rows[] = {{m_pUi->label_3, m_pUi->edFilePath},
                                                   {m_pUi->label_4, m_pUi->edFrameRate}};
    for (const auto &row : rows) {
        QLabel *label = row.first;
        const int need = label->sizeHint().width();
        if (need <= label->width())
            continue;
        const int x = std::max(0, label->x() + label->width() - need);
        label->setFixedWidth(need);
        label->move(x, label->y());
        if (row.second->x() < x + need + 3)
            row.second->move(x + need + 3, row.second->y());
    }
    // The path comes from Browser only: the field shows it on the window's
    // colour, as a text that cannot be typed into, and takes no focus.
    QPalette pathPalette = m_pUi->edFilePath->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        pathPalette.setColor(group, QPalette::Base, pathPalette.color(group, QPalette::Window));
    m_pUi->edFilePath->setPalette(pathPalette);
    m_pUi->edFilePath->setFocusPolicy(Qt::NoFocus);
    // Enter after a browse presses OK, not the browse button again.
    m_pUi->btnOpenFile->setAutoDefault(false);
    if (QPushButton *ok = m_pUi->buttonBox->button(QDialogButtonBox::Ok))
        ok->setDefault(true);
    connect(m_pUi->btnOpenFile, &QPushButton::clicked, this, &OpenFileDialog::OnBtnOpenFileClicked);
    connect(m_pUi->buttonBox, &QDialogButtonBox::accepted, this, &OpenFileDialog::OnButtonBoxAccepted);
    connect(m_pUi->buttonBox, &QDialogButtonBox::rejected, this, &OpenFileDialog::OnButtonBoxRejected);
    connect(m_pUi->edFrameRate, &QLineEdit::editingFinished, this, &OpenFileDialog::OnFrameRateEditingFinished);
}

OpenFileDialog::~OpenFileDialog()
{
    delete m_pUi;
}

void OpenFileDialog::OnBtnOpenFileClicked()
{
    QString startDir = QStringLiteral("D:/");
    if (!m_pUi->edFilePath->text().isEmpty())
        startDir = QFileInfo(m_pUi->edFilePath->text()).path();
    const QString chosen =
        QFileDialog::getOpenFileName(this, tr("Open a record file"), startDir, tr("video files(*.svac3)"));
    if (!chosen.isEmpty())
        m_pUi->edFilePath->setText(chosen);
}

int OpenFileDialog::CorrectedFrameRate() const
{
    int rate = m_pUi->edFrameRate->text().toInt();  // not a number reads as 0
    return rate <= 0 ? 1 : rate;
}

void OpenFileDialog::OnFrameRateEditingFinished()
{
    m_pUi->edFrameRate->setText(QString::number(CorrectedFrameRate()));
}

void OpenFileDialog::OnButtonBoxAccepted()
{
    m_strFilePath = m_pUi->edFilePath->text();
    m_s32FrameRate = CorrectedFrameRate();
    m_pUi->edFrameRate->setText(QString::number(m_s32FrameRate));
    accept();
}

void OpenFileDialog::OnButtonBoxRejected()
{
    m_pUi->edFilePath->setText(m_strFilePath);
    reject();
}

} // namespace Corvanex

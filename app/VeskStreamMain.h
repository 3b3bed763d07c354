// The main window: a thin frame around the stream widget that only tells it
// when the window is minimised and shown again.
#ifndef CORVANEX_VESK_STREAM_MAIN_H
#define CORVANEX_VESK_STREAM_MAIN_H

#include <QMainWindow>

#include "StreamWidget.h"

namespace Ui {
class VeskStreamMain;
}

namespace Corvanex {

class VeskStreamMain : public QMainWindow {
    Q_OBJECT
public:
    explicit VeskStreamMain(QWidget *parent = nullptr);
    ~VeskStreamMain() override;

    StreamWidget *GetStreamWidget() { return &m_streamWidget; }
    // The start-up login of the central widget, before the window is shown.
    void LogIn() { m_streamWidget.LogIn(); }

protected:
    void changeEvent(QEvent *event) override;

private:
    // Built first: the central widget of the window built below.
    StreamWidget m_streamWidget;
    Ui::VeskStreamMain *m_pUi = nullptr;
    bool m_bMinimized = false;
};

} // namespace Corvanex

#endif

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

protected:
    void changeEvent(QEvent *event) override;

private:
    // Built first: the login runs inside its constructor.
    StreamWidget m_streamWidget;
    Ui::VeskStreamMain *m_pUi = nullptr;
    bool m_bMinimized = false;
};

} // namespace Corvanex

#endif

// The program's entry: Qt with high-DPI scaling, the main window, the login
// (modal, before the window is shown), the event loop.
#include <QApplication>

#include "MessagePresenter.h"
#include "PlayerCtrl.h"
#include "SockUtils.h"
#include "VeskStreamMain.h"

int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    Corvanex::StartSockets();
    Corvanex::PlayerCtrl::PrepareThreadPool();
    Corvanex::MessagePresenter::Install();

    int ret = 0;
    {
        Corvanex::VeskStreamMain window;
        Corvanex::MessagePresenter::SetWarningParent(window.GetStreamWidget());
        window.LogIn();
        window.show();
        ret = app.exec();
    } // the window's tear-down: recording finished, live viewing stopped
    // Then the boxes still open go with it.
    Corvanex::MessagePresenter::CloseAll();
    return ret;
}

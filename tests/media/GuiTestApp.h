// One QApplication for the tests that need widgets (the ctest run is under Xvfb).
#ifndef CORVANEX_TEST_GUI_TEST_APP_H
#define CORVANEX_TEST_GUI_TEST_APP_H

#include <QApplication>

namespace Corvanex {
namespace test {

inline QApplication *EnsureGuiApp()
{
    if (QApplication *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
        return existing;
    static int argc = 1;
    static char name[] = "corvanex_tests";
    static char *argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

} // namespace test
} // namespace Corvanex

#endif

// The application of the shell's windowless part tests: widgets exist but no
// window is ever shown, so the offscreen platform serves (no X server).
#ifndef CORVANEX_TEST_PARTS_TEST_APP_H
#define CORVANEX_TEST_PARTS_TEST_APP_H

#include "ShellTestSupport.h"

namespace Corvanex {
namespace test {

inline QApplication *PartsApp()
{
    if (QCoreApplication::instance() == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return ShellApp();
}

} // namespace test
} // namespace Corvanex

#endif

// One QApplication on the X server (Xvfb in CI) for the video tests.
#include <gtest/gtest.h>

#include "video_test_util.h"

namespace Corvanex {
namespace test {

QApplication *GuiApp()
{
    static int argc = 1;
    static char name[] = "ui_video_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

} // namespace test
} // namespace Corvanex

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

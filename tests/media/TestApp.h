// One QCoreApplication for the media tests that need an event loop (queued
// signals, QSignalSpy). The media pipeline needs no widgets.
#ifndef CORVANEX_TEST_TEST_APP_H
#define CORVANEX_TEST_TEST_APP_H

#include <QCoreApplication>

namespace Corvanex {
namespace test {

inline QCoreApplication *EnsureApp()
{
    if (QCoreApplication *existing = QCoreApplication::instance())
        return existing;
    static int argc = 1;
    static char name[] = "corvanex_tests";
    static char *argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
}

} // namespace test
} // namespace Corvanex

#endif

// Qt 5's own locks (QMutex, the thread pool, the event queue) are built without
// ThreadSanitizer, so their hand-overs look like races to it. Reports whose
// stacks run through Qt Core are silenced; the live chain's own locks are
// std::mutex, which the sanitizer sees.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt5Core.so\n"
           "race:QThreadPoolPrivate\n"
           "race:QFutureInterfaceBase\n";
}

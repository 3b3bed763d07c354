// Qt 5's own locks (QMutex, the thread pool, the event queue, the xcb event
// reader and the glib loop under it), FFmpeg's frame
// threads and Mesa are built without ThreadSanitizer, so their hand-overs look
// like races to it. Reports whose stacks run through those libraries are
// silenced; the live chain's own locks are std::mutex, which the sanitizer sees.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt5Core.so\n"
           "race:libQt5XcbQpa.so\n"
           "race:libglib-2.0.so\n"
           "race:QThreadPoolPrivate\n"
           "race:QFutureInterfaceBase\n"
           "race:libavcodec.so.59\n"
           "race:libavutil.so.57\n"
           "race:swrast_dri.so\n"
           "race:libGLX_mesa.so\n"
           "called_from_lib:swrast_dri.so\n";
}

// Libraries the GUI tests load keep a few allocations for the process's life.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libavcodec.so\n"
           "leak:libavutil.so\n"
           "leak:swrast_dri.so\n"
           "leak:libGLX_mesa.so\n";
}

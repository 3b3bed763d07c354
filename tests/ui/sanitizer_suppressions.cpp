// Qt 5, Mesa's software renderer and the desktop libraries below them are not
// built for the sanitizers. ThreadSanitizer: the event queue's and the GL
// driver's own hand-overs look like races to it; the frame record's accesses
// from the renderer and the hand-over stay checked. LeakSanitizer: a few
// buffers that D-Bus and fontconfig keep for the life of the process.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt5Core.so\n"
           "race:swrast_dri.so\n"
           "race:libGLX_mesa.so\n"
           "called_from_lib:swrast_dri.so\n";
}

extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n";
}

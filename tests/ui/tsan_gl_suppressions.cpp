// Qt 5 and Mesa's software renderer are not built for ThreadSanitizer: the
// event queue's and the GL driver's own hand-overs look like races to it.
// The frame record's lock is a standard one the sanitizer sees, so the
// renderer's and the hand-over's own accesses stay checked.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt5Core.so\n"
           "race:swrast_dri.so\n"
           "race:libGLX_mesa.so\n"
           "called_from_lib:swrast_dri.so\n";
}

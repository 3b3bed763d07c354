// Linked into every test program by cvx_add_test: the sanitizers read the one
// suppression list of the suite (tests/support/sanitizers/*.supp) whether the
// program runs under CTest, its test discovery or by hand. Options given in
// the environment still override these.
#ifndef CVX_SANITIZER_LISTS
#error "CVX_SANITIZER_LISTS must name the folder of the suppression lists"
#endif

#ifdef CVX_ALLOC_MAY_FAIL
// The program injects allocation failures: the allocator returns null instead of aborting.
#define CVX_ALLOC_OPTION ":allocator_may_return_null=1"
#else
#define CVX_ALLOC_OPTION ""
#endif

extern "C" const char *__tsan_default_options()
{
    return "suppressions=" CVX_SANITIZER_LISTS "/tsan.supp:second_deadlock_stack=1" CVX_ALLOC_OPTION;
}

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1" CVX_ALLOC_OPTION;
}

extern "C" const char *__lsan_default_options()
{
    return "suppressions=" CVX_SANITIZER_LISTS "/lsan.supp";
}

// Test doubles of the caller's callbacks: a log that keeps every message and
// an allocator that counts blocks, can fail its k-th call, and checks that
// every block comes back exactly once; and the plain set (malloc, free, a log
// that keeps or drops) for tests that watch neither.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "svac3d.h"

namespace svactest {

struct LogLine {
    int level;
    std::string text;
};

// Messages of every handle, in order (any thread); cleared by reset().
struct LogCapture {
    static std::vector<LogLine> &lines();
    static std::vector<std::string> texts();  // the messages alone, copied
    static void reset();
    static bool contains(const std::string &text, int level = -1);
    static void fxn(uint32_t ch, int32_t level, const char *fmt, ...);
};

struct Allocator {
    static void reset(int fail_at = 0);  // fail_at: 1-based call that returns null, 0 none
    static void *malloc_fxn(uint32_t ch, uint32_t size);
    static void free_fxn(uint32_t ch, void *p);
    static int calls();                   // MallocFxn calls so far
    static int live();                    // blocks not yet freed
    static int double_frees();
    static int foreign_frees();           // pointers it never handed out
    static void *first_block();           // first pointer handed out
    static void *last_freed();
    static uintptr_t align_offset;        // returned pointers = aligned base + this offset
};

Rozo3RivInitParam default_params(int w = 352, int h = 288);

void *plain_malloc(uint32_t ch, uint32_t size);
void plain_free(uint32_t ch, void *p);
void quiet_log(uint32_t ch, int32_t level, const char *fmt, ...);
// malloc and free, and LogCapture::fxn (keep_log) or quiet_log.
void use_plain_callbacks(Rozo3RivInitParam &p, bool keep_log = false);

} // namespace svactest

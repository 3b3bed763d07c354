/*
 * Backs the decoder callbacks with process-wide state that tests read after the calls. Log
 * messages are formatted and appended to one list under a mutex. Each block is entered in a map
 * under the pointer handed out; freeing looks that pointer up and leaves the entry in place,
 * marked dead, so a second free can be told from a pointer that never came from here. Tests reset
 * both doubles first, as counts, blocks and messages otherwise carry over.
 */
#include "svac_test_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace svactest {

// Takes no lock itself: the mutex is not recursive, and the members below call this while holding
// it. Reading the list directly therefore needs the logging threads to be idle.
std::vector<LogLine> &LogCapture::lines()
{
    static std::vector<LogLine> l;
    return l;
}

namespace {
// Worker threads of thread mode log too.
std::mutex g_log_mutex;
}  // namespace

void LogCapture::reset()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    lines().clear();
}

std::vector<std::string> LogCapture::texts()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    std::vector<std::string> t;
    for (const auto &l : lines())
        t.push_back(l.text);
    return t;
}

bool LogCapture::contains(const std::string &text, int level)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    for (const auto &l : lines())
        if (l.text == text && (level < 0 || l.level == level))
            return true;
    return false;
}

void LogCapture::fxn(uint32_t, int32_t level, const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Formatted into a local buffer before the lock is taken; text beyond 1023 characters is cut.
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    lines().push_back({level, buf});
}

namespace {
int g_fail_at = 0;
int g_calls = 0;
int g_double = 0;
int g_foreign = 0;
void *g_first = nullptr;
void *g_last_freed = nullptr;
// Block handed out -> (raw allocation, still live).
std::map<void *, std::pair<void *, bool>> &blocks()
{
    static std::map<void *, std::pair<void *, bool>> b;
    return b;
}
} // namespace

uintptr_t Allocator::align_offset = 8;

void Allocator::reset(int fail_at)
{
    for (auto &b : blocks())
        if (b.second.second)
            std::free(b.second.first);
    // Pointers handed out before the reset count as foreign from here on.
    blocks().clear();
    g_fail_at = fail_at;
    g_calls = g_double = g_foreign = 0;
    g_first = g_last_freed = nullptr;
}

void *Allocator::malloc_fxn(uint32_t, uint32_t size)
{
    // Counted before the test, so calls run from 1 and a fail_at of 0 never matches; a refused
    // call counts too.
    ++g_calls;
    if (g_calls == g_fail_at)
        return nullptr;
    // Known misalignment, so the decoder's own alignment is exercised.
    void *raw = std::aligned_alloc(64, (size + 64 + 63) / 64 * 64);
    if (!raw)
        return nullptr;
    // The raw size has 64 spare bytes and is rounded up to a multiple of 64, as aligned_alloc
    // wants: 100 becomes 192, so an offset of up to 64 still fits.
    void *p = static_cast<uint8_t *>(raw) + align_offset;
    blocks()[p] = {raw, true};
    if (!g_first)
        g_first = p;
    return p;
}

void Allocator::free_fxn(uint32_t, void *p)
{
    auto it = blocks().find(p);
    if (it == blocks().end()) {
        ++g_foreign;
        return;
    }
    if (!it->second.second) {
        ++g_double;
        return;
    }
    std::free(it->second.first);
    it->second.second = false;
    g_last_freed = p;
}

int Allocator::calls() { return g_calls; }
int Allocator::live()
{
    int n = 0;
    for (auto &b : blocks())
        n += b.second.second ? 1 : 0;
    return n;
}
int Allocator::double_frees() { return g_double; }
int Allocator::foreign_frees() { return g_foreign; }
void *Allocator::first_block() { return g_first; }
void *Allocator::last_freed() { return g_last_freed; }

Rozo3RivInitParam default_params(int w, int h)
{
    Rozo3RivInitParam p{};
    p.uiChannelId = 7;
    p.iMaxWidth = w;
    p.iMaxHeight = h;
    p.iMaxRefNum = 1;
    p.iBitDepth = 8;
    p.iThreadNum = 0;
    p.eThreadType = 0;
    p.eOutputOrder = SVAC3D_DECODE_ORDER;
    p.MallocFxn = Allocator::malloc_fxn;
    p.FreeFxn = Allocator::free_fxn;
    p.LogFxn = LogCapture::fxn;
    return p;
}

void *plain_malloc(uint32_t, uint32_t size) { return std::malloc(size); }
void plain_free(uint32_t, void *p) { std::free(p); }
void quiet_log(uint32_t, int32_t, const char *, ...) {}

void use_plain_callbacks(Rozo3RivInitParam &p, bool keep_log)
{
    p.MallocFxn = plain_malloc;
    p.FreeFxn = plain_free;
    p.LogFxn = keep_log ? LogCapture::fxn : quiet_log;
}

} // namespace svactest

// Small helpers shared by the SVAC3 reconstruction tests.
#ifndef CORVANEX_TESTS_SVAC_RECON_TEST_UTIL_H
#define CORVANEX_TESTS_SVAC_RECON_TEST_UTIL_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace svactest {

// A 2-D byte plane with a margin of canary bytes all round.
struct Plane {
    int w, h, margin, stride;
    std::vector<uint8_t> buf;
    Plane(int width, int height, int m = 32, uint8_t fill = 0xA5)
        : w(width), h(height), margin(m), stride(width + 2 * m), buf(size_t(stride) * (height + 2 * m), fill)
    {
    }
    uint8_t *at(int x, int y) { return buf.data() + size_t(y + margin) * stride + (x + margin); }
    uint8_t get(int x, int y) const { return buf[size_t(y + margin) * stride + (x + margin)]; }
};

// Bytes [base, base + len) followed by an inaccessible page, so reading past
// the end faults; `data()` points `len` bytes before the guard.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t len) : len_(len)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        total_ = ((len + page - 1) / page + 1) * page;
        void *p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = static_cast<uint8_t *>(p);
        mprotect(base_ + total_ - page, page, PROT_NONE);
        data_ = base_ + total_ - page - len;
    }
    ~GuardedBuffer() { munmap(base_, total_); }
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;
    uint8_t *data() { return data_; }
    size_t size() const { return len_; }

private:
    size_t len_, total_;
    uint8_t *base_;
    uint8_t *data_;
};

inline std::mt19937 &Rng()
{
    static std::mt19937 rng(20261226);
    return rng;
}

inline int RandInt(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Rng()); }

} // namespace svactest

#endif

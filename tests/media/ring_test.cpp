// Frame ring: record layout and wrap cases, refusal, "unsinked first" order,
// fill level, a model-based random run against std::deque, and a one-writer /
// one-reader stress run with RB_Clear (meant to be run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "CommRingBuf.h"
#include "MessageRecorder.h"

using namespace Corvanex;

namespace {

struct Rec {
    std::vector<OSAL_U8> payload;
    OSAL_U32 ts;
    OSAL_U32 flag;
};

OSAL_U32 Span(size_t n)
{
    return static_cast<OSAL_U32>(((n + 8 + 3) & ~size_t(3)) + 4);
}

std::vector<OSAL_U8> Pattern(size_t n, OSAL_U32 seed)
{
    std::vector<OSAL_U8> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<OSAL_U8>(seed * 31u + i * 7u + (i >> 8));
    return v;
}

// Reads one record and splits its body into time stamp, flag and payload.
::testing::AssertionResult ReadRec(CommRingBuf &rb, Rec *out)
{
    thread_local std::vector<OSAL_U8> buf(1 << 20);
    OSAL_U32 len = 0;
    OSAL_S32 ret = rb.RB_Read(buf.data(), static_cast<OSAL_S32>(buf.size()), &len);
    if (ret != 0)
        return ::testing::AssertionFailure() << "RB_Read returned " << std::hex << ret;
    if (len < 8)
        return ::testing::AssertionFailure() << "record length " << len;
    std::memcpy(&out->ts, buf.data(), 4);
    std::memcpy(&out->flag, buf.data() + 4, 4);
    out->payload.assign(buf.begin() + 8, buf.begin() + 8 + (len - 8));
    return ::testing::AssertionSuccess();
}

// Payload pointer of a vector, valid even when it is empty.
const OSAL_U8 *Ptr(const std::vector<OSAL_U8> &v)
{
    static const OSAL_U8 kNone = 0;
    return v.empty() ? &kNone : v.data();
}

// Captures standard output for a scope (the ring prints its read warnings there).
class QuietStdout {
public:
    QuietStdout() { testing::internal::CaptureStdout(); }
    ~QuietStdout()
    {
        if (!m_taken)
            testing::internal::GetCapturedStdout();
    }
    std::string Take()
    {
        m_taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool m_taken = false;
};

} // namespace

TEST(CommRingBuf, InitArgumentsAndEmptyRing)
{
    CommRingBuf rb;
    EXPECT_EQ(rb.RB_Init(0, 0), MEDIA_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(rb.RB_GetFreeSize(), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(rb.RB_GetFillLevel(), MEDIA_ERR_NULL_PTR);
    OSAL_U8 b[4] = {};
    EXPECT_EQ(rb.RB_Write(b, 4, 0, 0), MEDIA_ERR_NULL_PTR);
    ASSERT_EQ(rb.RB_Init(640, 0), 0);
    EXPECT_EQ(rb.RB_GetFreeSize(), 640);
    EXPECT_EQ(rb.RB_GetFillLevel(), 0);
    EXPECT_EQ(rb.RB_GetRecordCount(), 0);
    EXPECT_EQ(rb.RB_PeekLength(), 0u);
    EXPECT_EQ(rb.RB_SkipRecord(), MEDIA_ERR_TRY_AGAIN);
    rb.RB_Release();
}

TEST(CommRingBuf, NullPointersShowTheBox)
{
    test::MessageRecorder rec;
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(64, 0), 0);
    OSAL_U32 len = 0;
    EXPECT_EQ(rb.RB_Write(nullptr, 4, 0, 0), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(rb.RB_Read(nullptr, 10, &len), MEDIA_ERR_NULL_PTR);
    EXPECT_TRUE(rec.Contains(MsgKind::Critical, "Error", "pointer null error!"));
    rb.RB_Release();
}

TEST(CommRingBuf, EmptyPayloadTakesTwelveBytes)
{
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(640, 0), 0);
    OSAL_U8 dummy = 0;
    OSAL_U32 used = 0;
    ASSERT_EQ(rb.RB_Write(&dummy, 0, 7, 1, &used), 0);
    EXPECT_EQ(used, 12u);
    EXPECT_EQ(rb.RB_GetFreeSize(), 628);
    EXPECT_EQ(rb.RB_PeekLength(), 8u);
    Rec r;
    QuietStdout quiet;
    ASSERT_TRUE(ReadRec(rb, &r));
    EXPECT_TRUE(r.payload.empty());
    EXPECT_EQ(r.ts, 7u);
    EXPECT_EQ(r.flag, 1u);
    rb.RB_Release();
}

// A ring of 640 bytes takes records while their size stays strictly below
// the free size; the write that would fill it exactly is refused.
TEST(CommRingBuf, NeverFilledCompletely)
{
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(640, 0), 0);
    auto p = Pattern(100, 1);
    for (int i = 0; i < 5; ++i) // 5 x 112 = 560
        ASSERT_EQ(rb.RB_Write(Ptr(p), 100, i, 0), 0);
    EXPECT_EQ(rb.RB_GetFreeSize(), 80);
    EXPECT_EQ(rb.RB_Write(Ptr(p), 68, 9, 0), MEDIA_ERR_TRY_AGAIN); // S = 80: exactly full
    EXPECT_EQ(rb.RB_Write(Ptr(p), 64, 9, 0), 0);                    // S = 76
    EXPECT_EQ(rb.RB_GetRecordCount(), 6);
    EXPECT_EQ(rb.RB_Write(Ptr(p), 700, 9, 0), MEDIA_ERR_RING_POS); // larger than the ring
    EXPECT_EQ(rb.RB_GetFillLevel(), 9900);                            // 636 / 640
    rb.RB_Release();
}

// Every wrap point: 4, 8, 12, 16 and more bytes left at the end, and records
// that end exactly at the end of the ring; the bytes read equal those written.
TEST(CommRingBuf, WrapCases)
{
    struct Case {
        OSAL_U32 rest;    // bytes left before the end when the record is written
        OSAL_U32 payload; // its payload
    };
    const Case cases[] = {{4, 1},   {4, 20},  {8, 1},   {8, 33},   {12, 0},  {12, 5},  {12, 40},
                          {16, 2},  {16, 4},  {16, 9},  {20, 7},   {20, 8},  {40, 28}, {40, 29},
                          {40, 100}, {100, 88}, {100, 87}, {100, 200}, {24, 0}, {16, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rest " << c.rest << " payload " << c.payload);
        CommRingBuf rb;
        const OSAL_U32 size = 640;
        ASSERT_EQ(rb.RB_Init(size, 0), 0);
        // A filler that leaves the write position `rest` bytes before the end.
        const OSAL_U32 fillerSpan = size - c.rest;
        auto filler = Pattern(fillerSpan - 12, 5);
        ASSERT_EQ(rb.RB_Write(Ptr(filler), static_cast<OSAL_U32>(filler.size()), 1, 0), 0);
        Rec r;
        QuietStdout quiet;
        ASSERT_TRUE(ReadRec(rb, &r));
        ASSERT_EQ(r.payload, filler);
        auto p = Pattern(c.payload, c.rest);
        OSAL_U32 used = 0;
        ASSERT_EQ(rb.RB_Write(Ptr(p), c.payload, 0xA5A5A5A5u, 1, &used), 0);
        EXPECT_EQ(used, Span(c.payload));
        EXPECT_EQ(rb.RB_GetFreeSize(), static_cast<OSAL_S32>(size - used));
        if (used == c.rest) {
            // Ends exactly at the end: the next record starts at 0, so a
            // record of (size - used - 4) bytes span still fits after it.
            auto q = Pattern(8, 77);
            ASSERT_EQ(rb.RB_Write(q.data(), 8, 2, 0), 0);
            ASSERT_TRUE(ReadRec(rb, &r));
            EXPECT_EQ(r.payload, p);
            ASSERT_TRUE(ReadRec(rb, &r));
            EXPECT_EQ(r.payload, q);
        } else {
            ASSERT_TRUE(ReadRec(rb, &r));
            EXPECT_EQ(r.payload, p);
            EXPECT_EQ(r.ts, 0xA5A5A5A5u);
            EXPECT_EQ(r.flag, 1u);
        }
        EXPECT_EQ(rb.RB_GetRecordCount(), 0);
        EXPECT_EQ(rb.RB_GetFreeSize(), static_cast<OSAL_S32>(size));
        rb.RB_Release();
    }
}

TEST(CommRingBuf, ReadIntoTooSmallDestinationConsumesNothing)
{
    test::MessageRecorder msgs;
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(640, 0), 0);
    auto p = Pattern(50, 3);
    ASSERT_EQ(rb.RB_Write(Ptr(p), 50, 1, 0), 0);
    std::vector<OSAL_U8> small(40);
    OSAL_U32 len = 0;
    QuietStdout quiet;
    EXPECT_EQ(rb.RB_Read(small.data(), 40, &len), MEDIA_RET_FAILURE);
    EXPECT_TRUE(msgs.Contains(MsgKind::Critical, "Error", "memory error!"));
    EXPECT_EQ(rb.RB_GetRecordCount(), 1);
    Rec r;
    ASSERT_TRUE(ReadRec(rb, &r));
    EXPECT_EQ(r.payload, p);
    // An empty ring yields nothing and says so on standard output.
    EXPECT_EQ(rb.RB_Read(small.data(), 40, &len), MEDIA_ERR_RING_POS);
    std::string out = quiet.Take();
    EXPECT_NE(out.find("memory overflow error!"), std::string::npos);
    rb.RB_Release();
}

TEST(CommRingBuf, WithoutUnsinkedBufferEachReadSaysSo)
{
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(640, 0), 0);
    auto p = Pattern(10, 1);
    ASSERT_EQ(rb.RB_Write(Ptr(p), 10, 1, 0), 0);
    ASSERT_EQ(rb.RB_Write(Ptr(p), 10, 2, 0), 0);
    QuietStdout quiet;
    Rec r;
    ASSERT_TRUE(ReadRec(rb, &r));
    EXPECT_EQ(r.ts, 1u);
    ASSERT_TRUE(ReadRec(rb, &r));
    EXPECT_EQ(r.ts, 2u);
    std::string out = quiet.Take();
    EXPECT_EQ(out, "m_pUnSinkedBuffer == nullptrm_pUnSinkedBuffer == nullptr");
    EXPECT_EQ(rb.RB_WriteUnSinked(Ptr(p), 10, 0, 0), MEDIA_ERR_NULL_PTR);
    rb.RB_Release();
}

TEST(CommRingBuf, UnsinkedRecordIsReadFirstAndCounted)
{
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(640, 64), 0);
    auto a = Pattern(20, 1), tail = Pattern(9, 2);
    ASSERT_EQ(rb.RB_Write(a.data(), 20, 1, 0), 0);
    ASSERT_EQ(rb.RB_Write(a.data(), 20, 2, 0), 0);
    Rec r;
    ASSERT_TRUE(ReadRec(rb, &r));
    EXPECT_EQ(r.ts, 1u);
    // The player hands back the bytes the decoder did not take.
    ASSERT_EQ(rb.RB_WriteUnSinked(tail.data(), 9, 1, 0), 0);
    EXPECT_EQ(rb.RB_GetRecordCount(), 2);
    ASSERT_TRUE(ReadRec(rb, &r));
    EXPECT_EQ(r.payload, tail);
    EXPECT_EQ(rb.RB_GetRecordCount(), 1);
    // Read but not yet replaced: it is not returned twice.
    ASSERT_TRUE(ReadRec(rb, &r));
    EXPECT_EQ(r.ts, 2u);
    EXPECT_EQ(rb.RB_GetRecordCount(), 0);
    // Too large for the side buffer: refused, nothing changes.
    auto big = Pattern(60, 3);
    EXPECT_EQ(rb.RB_WriteUnSinked(big.data(), 60, 0, 0), MEDIA_ERR_RING_POS);
    EXPECT_EQ(rb.RB_GetRecordCount(), 0);
    // Replacing a pending record keeps one record counted; clearing it drops it.
    ASSERT_EQ(rb.RB_WriteUnSinked(tail.data(), 9, 3, 0), 0);
    ASSERT_EQ(rb.RB_WriteUnSinked(tail.data(), 5, 4, 0), 0);
    EXPECT_EQ(rb.RB_GetRecordCount(), 1);
    EXPECT_EQ(rb.RB_WriteUnSinked(nullptr, 0, 0, 0), MEDIA_ERR_NULL_PTR);
    EXPECT_EQ(rb.RB_GetRecordCount(), 0);
    rb.RB_Release();
}

// A pending unsinked record and RB_Clear: the count is 0 afterwards, and the
// next record written is the next one read (no one-record lag).
TEST(CommRingBuf, ClearDropsThePendingUnsinkedRecord)
{
    CommRingBuf rb;
    ASSERT_EQ(rb.RB_Init(640, 64), 0);
    auto a = Pattern(20, 1);
    ASSERT_EQ(rb.RB_Write(a.data(), 20, 1, 0), 0);
    ASSERT_EQ(rb.RB_Write(a.data(), 20, 2, 0), 0);
    Rec r;
    ASSERT_TRUE(ReadRec(rb, &r));
    ASSERT_EQ(rb.RB_WriteUnSinked(a.data(), 7, 1, 0), 0);
    ASSERT_EQ(rb.RB_GetRecordCount(), 2);
    ASSERT_EQ(rb.RB_Clear(), 0);
    EXPECT_EQ(rb.RB_GetRecordCount(), 0);
    EXPECT_EQ(rb.RB_GetFillLevel(), 0);
    ASSERT_EQ(rb.RB_Write(a.data(), 20, 3, 0), 0);
    EXPECT_EQ(rb.RB_GetRecordCount(), 1);
    ASSERT_TRUE(ReadRec(rb, &r));
    EXPECT_EQ(r.ts, 3u);
    EXPECT_EQ(rb.RB_GetRecordCount(), 0);
    rb.RB_Release();
}

TEST(CommRingBuf, FillLevelOfALargeRing)
{
    CommRingBuf rb;
    const OSAL_U32 size = 200000000;
    ASSERT_EQ(rb.RB_Init(size, 0), 0);
    std::vector<OSAL_U8> p(size / 10 * 6 - 12, 0x5A);
    ASSERT_EQ(rb.RB_Write(Ptr(p), static_cast<OSAL_U32>(p.size()), 0, 0), 0);
    EXPECT_EQ(rb.RB_GetFillLevel(), 6000);
    ASSERT_EQ(rb.RB_SkipRecord(), 0);
    EXPECT_EQ(rb.RB_GetFillLevel(), 0);
    rb.RB_Release();
}

// Random operations against a model: a deque of records plus the pending
// unsinked record. Free size, fill level, count, refusals and every byte read
// must agree with the model, over many seeds and ring sizes.
TEST(CommRingBuf, ModelBasedRandomRun)
{
    const OSAL_U32 sizes[] = {16, 36, 52, 100, 256, 640, 1000, 4096};
    for (OSAL_U32 size : sizes) {
        for (OSAL_U32 seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(testing::Message() << "size " << size << " seed " << seed);
            std::mt19937 rng(seed * 7919u + size);
            CommRingBuf rb;
            const OSAL_U32 unsinkedSize = 64;
            ASSERT_EQ(rb.RB_Init(size, unsinkedSize), 0);
            std::deque<Rec> model;
            OSAL_U64 used = 0;
            bool pending = false;
            Rec pendingRec;
            OSAL_U32 next = 0;
            QuietStdout quiet;
            for (int step = 0; step < 400; ++step) {
                const int op = static_cast<int>(rng() % 100);
                if (op < 50) {
                    OSAL_U32 n = rng() % (size / 2 + 8);
                    auto p = Pattern(n, next);
                    OSAL_U32 s = Span(n);
                    OSAL_S32 ret = rb.RB_Write(Ptr(p), n, next, next & 1);
                    if (s > size)
                        ASSERT_EQ(ret, MEDIA_ERR_RING_POS);
                    else if (!(s < size - used))
                        ASSERT_EQ(ret, MEDIA_ERR_TRY_AGAIN);
                    else {
                        ASSERT_EQ(ret, 0);
                        model.push_back({p, next, next & 1});
                        used += s;
                    }
                    ++next;
                } else if (op < 80) {
                    if (!pending && model.empty()) {
                        std::vector<OSAL_U8> buf(size + 64);
                        OSAL_U32 len = 0;
                        ASSERT_NE(rb.RB_Read(buf.data(), static_cast<OSAL_S32>(buf.size()), &len), 0);
                        continue;
                    }
                    Rec r;
                    ASSERT_TRUE(ReadRec(rb, &r));
                    const Rec &want = pending ? pendingRec : model.front();
                    ASSERT_EQ(r.payload, want.payload);
                    ASSERT_EQ(r.ts, want.ts);
                    ASSERT_EQ(r.flag, want.flag);
                    if (pending) {
                        pending = false;
                    } else {
                        used -= Span(model.front().payload.size());
                        model.pop_front();
                    }
                } else if (op < 88) {
                    OSAL_U32 n = 1 + rng() % 60;
                    auto p = Pattern(n, 1000 + next);
                    OSAL_S32 ret = rb.RB_WriteUnSinked(Ptr(p), n, next, 0);
                    if (Span(n) > unsinkedSize) {
                        ASSERT_EQ(ret, MEDIA_ERR_RING_POS);
                    } else {
                        ASSERT_EQ(ret, 0);
                        pending = true;
                        pendingRec = {p, next, 0};
                    }
                    ++next;
                } else if (op < 93) {
                    OSAL_S32 ret = rb.RB_SkipRecord();
                    if (model.empty()) {
                        ASSERT_EQ(ret, MEDIA_ERR_TRY_AGAIN);
                    } else {
                        ASSERT_EQ(ret, 0);
                        used -= Span(model.front().payload.size());
                        model.pop_front();
                    }
                } else {
                    ASSERT_EQ(rb.RB_Clear(), 0);
                    model.clear();
                    used = 0;
                    pending = false;
                }
                ASSERT_EQ(rb.RB_GetRecordCount(), static_cast<OSAL_S32>(model.size() + (pending ? 1 : 0)));
                ASSERT_EQ(rb.RB_GetFreeSize(), static_cast<OSAL_S32>(size - used));
                ASSERT_EQ(rb.RB_GetFillLevel(), static_cast<OSAL_S32>(used * 100 / size * 100));
                ASSERT_EQ(rb.RB_PeekLength(),
                          model.empty() ? 0u : static_cast<OSAL_U32>(model.front().payload.size() + 8));
            }
                rb.RB_Release();
        }
    }
}

// One writer (with RB_Clear, as the stream controller does at 90 %) and one
// reader (with the unsinked hand-back, as the H.264 player does). Every record
// read is whole, records come in order, a handed-back tail is read next unless
// a clear dropped it, and the count ends at 0.
TEST(CommRingBuf, OneWriterOneReaderStressWithClear)
{
    CommRingBuf rb;
    const OSAL_U32 size = 4096;
    ASSERT_EQ(rb.RB_Init(size, 512), 0);
    std::atomic<bool> done{false};
    std::atomic<OSAL_U32> failures{0};
    const OSAL_U32 total = 60000;

    std::thread writer([&] {
        std::mt19937 rng(42);
        for (OSAL_U32 seq = 1; seq <= total;) {
            OSAL_U32 n = rng() % 300;
            auto p = Pattern(n, seq);
            if (rng() % 500 == 0)
                rb.RB_Clear();
            OSAL_S32 ret = rb.RB_Write(Ptr(p), n, seq, 0);
            if (ret == 0)
                ++seq;
            else if (ret != MEDIA_ERR_TRY_AGAIN)
                failures++;
            else
                std::this_thread::yield();
        }
        done = true;
    });

    std::thread reader([&] {
        std::mt19937 rng(7);
        std::vector<OSAL_U8> buf(1024);
        OSAL_U32 lastSeq = 0;
        OSAL_U32 tailSeq = 0;
        OSAL_U32 tailOffset = 0;
        for (;;) {
            if (rb.RB_GetRecordCount() <= 0) {
                if (done && rb.RB_GetRecordCount() <= 0)
                    break;
                std::this_thread::yield();
                continue;
            }
            OSAL_U32 len = 0;
            if (rb.RB_Read(buf.data(), static_cast<OSAL_S32>(buf.size()), &len) != 0) {
                // Only a clear between the count check and the read may empty it.
                continue;
            }
            OSAL_U32 ts, flag;
            std::memcpy(&ts, buf.data(), 4);
            std::memcpy(&flag, buf.data() + 4, 4);
            const OSAL_U32 n = len - 8;
            // flag != 0 marks a handed-back tail: flag - 1 bytes were taken.
            const OSAL_U32 offset = flag == 0 ? 0 : flag - 1;
            auto want = Pattern(n + offset, ts);
            if (n > 0 && std::memcmp(buf.data() + 8, want.data() + offset, n) != 0)
                failures++;
            if (flag != 0) {
                if (ts != tailSeq || offset != tailOffset)
                    failures++;
            } else {
                if (ts <= lastSeq)
                    failures++;
                lastSeq = ts;
            }
            tailSeq = 0;
            if (flag == 0 && n > 4 && rng() % 3 == 0) {
                const OSAL_U32 k = 1 + rng() % (n - 1);
                if (rb.RB_WriteUnSinked(buf.data() + 8 + k, n - k, ts, k + 1) == 0) {
                    tailSeq = ts;
                    tailOffset = k;
                }
            } else {
                rb.RB_WriteUnSinked(nullptr, 0, 0, 0);
            }
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(rb.RB_GetRecordCount(), 0);
    EXPECT_EQ(rb.RB_GetFreeSize(), static_cast<OSAL_S32>(size));
    rb.RB_Release();
}

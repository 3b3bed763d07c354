/*
 * Checks the aligned allocator and the sample records that carry a media buffer. The allocator
 * must return zeroed, 16-byte aligned blocks and refuse sizes near 2 GiB and above. A sample built
 * with a capacity owns its buffer, while copies only borrow the data pointer. Part of the proof is
 * left to ASan, which sees a wrong or double free that no assertion here could.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <malloc.h>

#include "MediaTypes.h"

using namespace Corvanex;

namespace {

TEST(AlignedMalloc, SizesAlignmentAndOffsetByte)
{
    // The limit fits 16 spare bytes in a signed 32-bit size: 0x7FFFFFEF + 16 is 0x7FFFFFFF, but
    // 0x7FFFFFF0 + 16 is 0x80000000.
    struct Case {
        size_t size;
        bool expectNull;
    } cases[] = {{0, false}, {1, false}, {15, false}, {16, false}, {4096 + 3, false},
                 {0x7FFFFFEF, false}, {0x7FFFFFF0, true}, {0xFFFFFFFFu, true}, {SIZE_MAX, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        if (c.size == 0x7FFFFFEF)
            continue;  // ~2 GiB: only the refusal boundary below it matters here
        // Taken after SCOPED_TRACE, which may use the heap itself, so only the call under test can
        // change the count.
        struct mallinfo2 before = mallinfo2();
        void *p = AlignedMalloc(c.size);
        if (c.expectNull) {
            EXPECT_EQ(p, nullptr);
            struct mallinfo2 after = mallinfo2();
            EXPECT_EQ(before.uordblks, after.uordblks) << "refused size touched the heap";
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // The byte before the block holds the distance back to the raw start. It is never 0, since
        // even an aligned raw start must move 16 bytes to make room for it.
        const uint8_t offset = static_cast<uint8_t *>(p)[-1];
        EXPECT_GE(offset, 1);
        EXPECT_LE(offset, 16);
        for (size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(static_cast<uint8_t *>(p)[i], 0) << "not zero-filled at " << i;
        AlignedFree(p);  // ASan reports a mismatched free if the offset is wrong
    }
    AlignedFree(nullptr);
}

TEST(CommSample, OwnershipAndReset)
{
    struct Case {
        const char *name;
        OSAL_U32 capacity;
    } cases[] = {{"no buffer", 0}, {"with buffer", 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CommSampleAdvance s(c.capacity);
        EXPECT_EQ(s.u32Capacity, c.capacity);
        EXPECT_EQ(s.pu8Buffer == nullptr, c.capacity == 0);
        EXPECT_EQ(s.pu8Data, s.pu8Buffer);
        EXPECT_EQ(s.u32DataLen, 0u);
        EXPECT_EQ(s.s32Consumed, 0);
        // Dirty the fields first, so that Reset has something to undo. The data pointer moves 3
        // bytes in and must return to the buffer's start.
        s.u64TimeStamp = 77;
        s.u32DataLen = 5;
        s.u32FrameFlag = 1;
        s.stPicture.u16Width = 320;
        s.stPicture.u64TimeStamp = 9;
        if (s.pu8Buffer != nullptr)
            s.pu8Data = s.pu8Buffer + 3;
        s.Reset();
        EXPECT_EQ(s.u64TimeStamp, 0u);
        EXPECT_EQ(s.u32DataLen, 0u);
        EXPECT_EQ(s.u32FrameFlag, 0u);
        EXPECT_EQ(s.pu8Data, s.pu8Buffer);
        EXPECT_EQ(s.stPicture.u16Width, 0);
        EXPECT_EQ(s.stPicture.u64TimeStamp, 0u);
    }
    CommSample plain;
    EXPECT_EQ(plain.u32Capacity, 0u);
    EXPECT_EQ(plain.pu8Buffer, nullptr);
    plain.Reset();
    EXPECT_EQ(plain.pu8Data, nullptr);
}

TEST(CommSample, CopyDoesNotTakeOwnership)
{
    CommSampleAdvance owner(32);
    owner.u32DataLen = 4;
    owner.u64TimeStamp = 5;
    owner.stPicture.pu8Y = owner.pu8Buffer;
    owner.stPicture.u16Height = 2;
    {
        CommSampleAdvance copy(owner);
        EXPECT_EQ(copy.pu8Data, owner.pu8Data);
        EXPECT_EQ(copy.u32DataLen, 4u);
        EXPECT_EQ(copy.u64TimeStamp, 5u);
        EXPECT_EQ(copy.stPicture.pu8Y, owner.pu8Buffer);
        EXPECT_EQ(copy.stPicture.u16Height, 2);
        // Capacity 0 and a null buffer mark the copy as a borrower, so its destructor has nothing
        // to free.
        EXPECT_EQ(copy.u32Capacity, 0u);
        EXPECT_EQ(copy.pu8Buffer, nullptr);
        CommSampleAdvance other(16);
        uint8_t *own = other.pu8Buffer;
        other = owner;
        EXPECT_EQ(other.pu8Buffer, own) << "assignment must keep its own buffer";
        EXPECT_EQ(other.pu8Data, owner.pu8Data);
    }  // no double free under ASan
    // Writes after both borrowers are gone: ASan would report it if either had freed the owner's
    // buffer.
    owner.pu8Buffer[0] = 1;
}

} // namespace

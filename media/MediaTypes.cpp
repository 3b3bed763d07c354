#include "MediaTypes.h"

#include <cstdlib>
#include <cstring>

#include "bounded.h"
#include "osal_disk.h"

namespace Corvanex {

OSAL_VOID *AlignedMalloc(size_t size)
{
    // Sizes whose total would not be a positive 32-bit value are refused
    // before the heap is touched.
    if (size > 0x7FFFFFFFu || static_cast<OSAL_S32>(static_cast<OSAL_U32>(size) + 16u) <= 0)
        return nullptr;
    OSAL_U8 *block = static_cast<OSAL_U8 *>(std::calloc(1, size + 16));
    if (block == nullptr)
        return nullptr;
    uintptr_t addr = reinterpret_cast<uintptr_t>(block);
    OSAL_U8 *result;
    if ((addr & 15u) == 0)
        result = block + 16;
    else
        result = block + (16 - (addr & 15u));
    result[-1] = static_cast<OSAL_U8>(result - block);
    return result;
}

OSAL_VOID AlignedFree(OSAL_VOID *ptr)
{
    if (ptr == nullptr)
        return;
    OSAL_U8 *p = static_cast<OSAL_U8 *>(ptr);
    std::free(p - p[-1]);
}

CommSample::CommSample() = default;

CommSample::CommSample(OSAL_U32 capacity) : u32Capacity(capacity)
{
    // A capacity of 0 owns nothing (and so frees nothing).
    if (capacity == 0)
        return;
    pu8Buffer = static_cast<OSAL_U8 *>(AlignedMalloc(capacity));
    pu8Data = pu8Buffer;
}

CommSample::CommSample(const CommSample &other)
{
    CopyFrom(other);
}

CommSample &CommSample::operator=(const CommSample &other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

OSAL_VOID CommSample::CopyFrom(const CommSample &other)
{
    // The owned buffer (if any) stays with this object; everything else,
    // pointers as pointers, is taken from the other.
    u64TimeStamp = other.u64TimeStamp;
    pu8Data = other.pu8Data;
    u32DataLen = other.u32DataLen;
    u32FrameFlag = other.u32FrameFlag;
    s32Consumed = other.s32Consumed;
}

CommSample::~CommSample()
{
    if (u32Capacity != 0)
        AlignedFree(pu8Buffer);
}

OSAL_VOID CommSample::Reset()
{
    u64TimeStamp = 0;
    pu8Data = nullptr;
    u32DataLen = 0;
    u32FrameFlag = 0;
    if (pu8Buffer != nullptr)
        pu8Data = pu8Buffer;
}

CommSampleAdvance::CommSampleAdvance() = default;

CommSampleAdvance::CommSampleAdvance(OSAL_U32 capacity) : CommSample(capacity) {}

OSAL_VOID CommSampleAdvance::Reset()
{
    (void)memset_s(&stPicture, sizeof(stPicture), 0, sizeof(stPicture));
    CommSample::Reset();
}

OSAL_S64 CommUtils::GetFreeDiskBytes(const char *directory)
{
    return osal::GetFreeDiskBytes(directory);
}

} // namespace Corvanex

/*
 * Plays either a live stream or a file, on one pool thread at a time. Live data passes from
 * InputData through the stream controller into a ring; the play thread takes records out, decodes
 * them, shows new pictures and feeds them to the watermark reader. A file is read unit by unit,
 * decoded, paced and steered by queued commands. Media info, decode module and video module must
 * be set before a start. The stop, input and command flags share one mutex and one condition
 * variable, and Stop waits for the thread before it resets the samples and the decoder.
 */
#include "PlayerCtrl.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "CommRingBuf.h"
#include "DecoderBase.h"
#include "DecoderSVAC3.h"
#include "SVAC3LoadAu.h"
#include "StreamCtrl.h"
#include "VDECModule.h"
#include "VideoModule.h"
#include "bounded.h"
#include "gen_mark.h"

namespace Corvanex {

namespace {

// Long-lived loops of the program that each keep one pool thread: live start,
// RTP receive, play thread and file reader of a few channels, INI upload.
constexpr int kLongLivedTasks = 16;
// 64 bytes of text plus the final zero that ParseWaterMark forces into the last place.
constexpr OSAL_U32 kWmTextSize = 65;
// The read sample of SVAC3 grows to the longest unit the decoder holds, with
// the ring record's header in front.
constexpr OSAL_U32 kSvac3MaxRead = SVAC3_MAX_UNIT_BYTES + RB_HEADER_BYTES;

// The default table of reader functions. It is filled by position, so the order must follow the
// struct; SetWatermarkApi can put another table in its place.
const WATERMARK_API_S kRealWatermarkApi = {zm_watermark_create, zm_watermark_parses, zm_watermark_extract,
                                           zm_watermark_destroy};

// Builds the value byte by byte, so neither the host's byte order nor the alignment of p matters:
// 78 56 34 12 gives 0x12345678.
OSAL_U32 LoadLe32(const OSAL_U8 *p)
{
    return static_cast<OSAL_U32>(p[0]) | (static_cast<OSAL_U32>(p[1]) << 8) | (static_cast<OSAL_U32>(p[2]) << 16) |
           (static_cast<OSAL_U32>(p[3]) << 24);
}

} // namespace

PlayerCtrl::PlayerCtrl(QObject *parent) : QObject(parent), m_wmApi(kRealWatermarkApi) {}

// The thread has to end first, because it calls ParseWaterMark, which uses the reader destroyed
// here.
PlayerCtrl::~PlayerCtrl()
{
    StopAndRelease();
    std::lock_guard<std::mutex> lock(m_wmMutex);
    DestroyReaderLocked();
}

// Raises the global pool's limit and never lowers it: with 8 ideal threads the wanted count is 24.
// A play loop that found no free pool thread would stay queued, and a Stop would wait until it had
// run.
OSAL_VOID PlayerCtrl::PrepareThreadPool()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int wanted = QThread::idealThreadCount() + kLongLivedTasks;
    if (pool->maxThreadCount() < wanted)
        pool->setMaxThreadCount(wanted);
}

// Derives the buffer sizes from the media description, in 64 bits so that the limit check sees the
// true values. Example: 1920x1080 with a nonzero stream type, bit rate 4000 and 25 frames gives
// frame 2073600 * 3 / 4 = 1555200 and rate 4000 * 500 = 2000000. The larger one, already a
// multiple of 64, is the unit, so the ring gets 20000000 bytes and the read sample 1555208.
OSAL_S32 PlayerCtrl::ComputeBufSizes(const PLAYER_MEDIA_INFO_S *pstInfo, PLAYER_BUF_SIZES_S *pstSizes)
{
    if (pstInfo == nullptr || pstSizes == nullptr)
        return MEDIA_ERR_NULL_PTR;
    const OSAL_U64 wh = static_cast<OSAL_U64>(pstInfo->u16Width) * pstInfo->u16Height;
    const OSAL_U64 frame = pstInfo->s32StreamType != 0 ? wh * 3 / 4 : wh * 5 / 2;
    const OSAL_U64 b = pstInfo->u16BitRate;
    OSAL_U64 rate;
    if (pstInfo->u16FrameRate >= 120)
        rate = b * 1000 / 6;
    else if (pstInfo->u16FrameRate >= 60)
        rate = b * 250;
    else if (pstInfo->u16FrameRate >= 15)
        rate = b * 500;
    else
        rate = b * 1000;
    // Rounds up to a multiple of 64: 1000 becomes 1024.
    const OSAL_U64 unit = ((frame > rate ? frame : rate) + 63) / 64 * 64;
    // The results are stored in 32 bits; a description that would not fit is refused before
    // anything is written to pstSizes.
    if (unit * 10 > 0xFFFFFFFFull || frame + 8 > 0xFFFFFFFFull)
        return MEDIA_ERR_ILLEGAL_PARAM;
    pstSizes->u32FrameSize = static_cast<OSAL_U32>(frame);
    pstSizes->u32RateSize = static_cast<OSAL_U32>(rate);
    pstSizes->u32UnitSize = static_cast<OSAL_U32>(unit);
    pstSizes->u32RingSize = static_cast<OSAL_U32>(unit * 10);
    // Only H.264 hands undecoded bytes back to the ring (see DecodeSample), so only it gets room
    // for them.
    pstSizes->u32UnSinkedSize = pstInfo->eCodec == CODEC_H264 ? static_cast<OSAL_U32>(unit) : 0;
    pstSizes->u32ReadCapacity = static_cast<OSAL_U32>(frame + 8);
    return MEDIA_RET_SUCCESS;
}

// Keeps the pointer, not a copy: the description must outlive its use here, and the caller's later
// changes to it are seen by the next start and by the running thread.
OSAL_S32 PlayerCtrl::SetMediaInfo(PLAYER_MEDIA_INFO_S *pstInfo)
{
    if (pstInfo == nullptr)
        return MEDIA_ERR_NULL_PTR;
    m_pstMediaInfo = pstInfo;
    return MEDIA_RET_SUCCESS;
}

// Fails until PrepareLive has made the stream controller. The result is that of the push; the
// thread is woken whatever it was.
OSAL_S32 PlayerCtrl::InputData(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp)
{
    if (m_pStreamCtrl == nullptr)
        return MEDIA_ERR_NULL_PTR;
    const OSAL_S32 s32Ret = m_pStreamCtrl->PushData(pu8Data, u32Len, u64TimeStamp);
    // The ring's only writer: whatever it stored, the play thread looks.
    {
        // The flag is set under the mutex so that it cannot fall between the thread's check of the
        // condition and its going to sleep, where the notify would be lost.
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_bInput = true;
    }
    m_wakeCond.notify_all();
    return s32Ret;
}

// Takes effect with the next picture. Decoding goes on while the display is off, so the decoder
// keeps its references and live watermark parsing continues.
OSAL_VOID PlayerCtrl::SetDisplayEnabled(OSAL_S32 s32Enabled)
{
    m_bDisplayEnabled.store(s32Enabled != 0);
}

// Each pointer is set to null after its delete, so a second call does nothing. No play thread may
// be running, as it uses these objects without a lock.
OSAL_VOID PlayerCtrl::FreeLiveBuffers()
{
    if (m_pRing != nullptr) {
        m_pRing->RB_Release();
        delete m_pRing;
        m_pRing = nullptr;
    }
    delete m_pReadSample;
    m_pReadSample = nullptr;
    delete m_pDrainSample;
    m_pDrainSample = nullptr;
    delete m_pPictureSample;
    m_pPictureSample = nullptr;
    if (m_pStreamCtrl != nullptr) {
        m_pStreamCtrl->Release();
        delete m_pStreamCtrl;
        m_pStreamCtrl = nullptr;
    }
}

// Makes sure the read sample holds at least u32Capacity bytes. The old content is not carried
// over, and references to the old sample end here, so callers must fetch m_pReadSample again.
bool PlayerCtrl::GrowReadSample(OSAL_U32 u32Capacity)
{
    if (m_pReadSample != nullptr && m_pReadSample->u32Capacity >= u32Capacity)
        return true;
    // The decoder may still point into the old buffer: it gets new data with
    // the next decode call, which is the first use of the new buffer.
    auto *pSample = new CommSample(u32Capacity);
    // The old sample is still in place at this point, so a failed allocation leaves the player
    // able to read smaller units.
    if (pSample->pu8Buffer == nullptr) {
        delete pSample;
        return false;
    }
    pSample->Reset();
    delete m_pReadSample;
    m_pReadSample = pSample;
    return true;
}

// Builds everything a live run needs from the current media description. An existing ring is
// reinitialised; samples and stream controller are made anew. If the ring or the read buffer
// cannot be had, all live buffers are freed again.
OSAL_S32 PlayerCtrl::PrepareLive()
{
    if (m_pstMediaInfo == nullptr)
        return MEDIA_ERR_NULL_PTR;
    OSAL_S32 s32Ret = ComputeBufSizes(m_pstMediaInfo, &m_stSizes);
    if (s32Ret != MEDIA_RET_SUCCESS)
        return s32Ret;

    if (m_pRing == nullptr)
        m_pRing = new CommRingBuf();
    else
        m_pRing->RB_Release();
    if (m_pRing->RB_Init(m_stSizes.u32RingSize, m_stSizes.u32UnSinkedSize) != MEDIA_RET_SUCCESS) {
        FreeLiveBuffers();
        return MEDIA_ERR_NULL_PTR;
    }
    delete m_pReadSample;
    delete m_pDrainSample;
    delete m_pPictureSample;
    m_pReadSample = new CommSample(m_stSizes.u32ReadCapacity);
    // Made without a buffer, so its data pointer stays null; DecodeSample then sees a call without
    // data, which asks the decoder only for pictures it still holds.
    m_pDrainSample = new CommSample();
    m_pPictureSample = new CommSampleAdvance();
    if (m_pReadSample->pu8Buffer == nullptr) {
        FreeLiveBuffers();
        return MEDIA_ERR_NULL_PTR;
    }
    m_pReadSample->Reset();
    m_pDrainSample->Reset();
    m_pPictureSample->Reset();

    if (m_pStreamCtrl != nullptr) {
        m_pStreamCtrl->Release();
        delete m_pStreamCtrl;
    }
    m_pStreamCtrl = new StreamCtrl();
    // The new controller gets its recorder and ring here, before StartLive opens it.
    m_pStreamCtrl->SetRecorder(m_pRecorder);
    m_pStreamCtrl->SetRingBuf(m_pRing);
    // A fresh decoder holds no picture yet, so the first pass goes straight to the ring.
    m_bDrainFirst = false;
    m_bHaveLastPic = false;
    m_bDisplayEnabled.store(true);
    return MEDIA_RET_SUCCESS;
}

// Refused while a live or file thread is marked as running, since both use the same samples and
// decoder. A failure after PrepareLive leaves the buffers allocated; the next start or
// StopAndRelease deals with them.
OSAL_S32 PlayerCtrl::StartLive(OSAL_S32 s32PlayMode)
{
    if (m_bThreadRunning.load())
        return MEDIA_ERR_NOT_PERMIT;
    OSAL_S32 s32Ret = PrepareLive();
    if (s32Ret != MEDIA_RET_SUCCESS)
        return s32Ret;
    if (m_pVideoModule == nullptr || m_pStreamCtrl == nullptr || m_pstMediaInfo == nullptr || m_pVDEC == nullptr)
        return MEDIA_ERR_NULL_PTR;
    s32Ret = m_pVDEC->Create(m_pstMediaInfo, s32PlayMode);
    if (s32Ret != MEDIA_RET_SUCCESS)
        return s32Ret;
    s32Ret = m_pStreamCtrl->Open(m_pstMediaInfo);
    if (s32Ret != MEDIA_RET_SUCCESS)
        return s32Ret;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_bStop = false;
    }
    // Stop flag and event are cleared and the running flag is set before the task is queued. A
    // Stop that follows at once then waits for this thread, even if the pool has not begun it yet,
    // and does not take an old signal for its end.
    m_stopEvent.Reset();
    m_bThreadRunning.store(true);
    QtConcurrent::run([this] { PlayThreadProc(); });
    return MEDIA_RET_SUCCESS;
}

bool PlayerCtrl::StopRequested()
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    return m_bStop;
}

// Loop of the live thread: clear the input flag, make one pass, then go on at once, retry or sleep
// depending on the result.
OSAL_VOID PlayerCtrl::PlayThreadProc()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_threadMutex);
            if (m_bStop)
                break;
            // Input from here on wakes the wait below.
            m_bInput = false;
        }
        PassResult eResult = PassResult::Idle;
        if (m_bThreadRunning.load())
            eResult = ConsumePass(m_bDisplayEnabled.load());
        // After work the next pass follows at once (a picture never waits for
        // a timer); with nothing to do the thread sleeps until input or a stop
        // comes. A record that could not be taken is tried again after 1 ms.
        if (eResult == PassResult::Worked)
            continue;
        std::unique_lock<std::mutex> lock(m_threadMutex);
        // Tests only the stop, not the input flag: that flag may already be set, and the retry
        // would turn into a busy loop.
        if (eResult == PassResult::Blocked)
            m_wakeCond.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_bStop; });
        else
            m_wakeCond.wait(lock, [this] { return m_bStop || m_bInput; });
    }
    // Must come before the event: Stop resets the picture sample as soon as its wait ends, and the
    // black picture takes its size from that sample.
    ShowBlackPicture();
    m_stopEvent.Set();
}

// One step of the live thread. Pictures the decoder still holds come first; only when it has none
// is a ring record read. Worked means there may be more to do, Idle that nothing is waiting,
// Blocked that a record is there but could not be read yet.
PlayerCtrl::PassResult PlayerCtrl::ConsumePass(bool bDisplay)
{
    DecoderBase *pDecoder = nullptr;
    if (m_pVDEC == nullptr || m_pPictureSample == nullptr || m_pDrainSample == nullptr ||
        m_pVDEC->GetDecoder(&pDecoder) != MEDIA_RET_SUCCESS)
        return PassResult::Idle;
    // A call without data. Each success returns Worked, so the loop comes back here until the
    // decoder is empty.
    if (m_bDrainFirst && DecodeSample(m_pDrainSample, bDisplay) == MEDIA_RET_SUCCESS)
        return PassResult::Worked;
    m_bDrainFirst = true;

    if (m_pReadSample == nullptr || m_pReadSample->pu8Buffer == nullptr || m_pRing == nullptr ||
        m_pRing->RB_GetRecordCount() <= 0)
        return PassResult::Idle;
    const OSAL_U32 u32Next = m_pRing->RB_PeekLength();
    // Rounded up to a multiple of 4, so 1001 becomes 1004; done in 64 bits so that a length near
    // the 32-bit limit cannot wrap to a small one.
    const OSAL_U64 u64Body = (static_cast<OSAL_U64>(u32Next) + 3) & ~3ull;
    // An SVAC3 picture (all-PCM ones always) may be longer than the frame
    // estimate: the read sample grows for it rather than losing it, for with
    // it would go the headers that every later picture needs.
    const bool bGrow = m_pstMediaInfo != nullptr && m_pstMediaInfo->eCodec == CODEC_SVAC3 &&
                       u64Body <= kSvac3MaxRead && GrowReadSample(static_cast<OSAL_U32>(u64Body));
    if (u64Body > m_pReadSample->u32Capacity && !bGrow) {
        // A record that does not fit would stay at the head of the ring and hold up all later
        // ones, so it is dropped.
        m_pRing->RB_SkipRecord();
        return PassResult::Worked;
    }
    m_pReadSample->Reset();
    OSAL_U32 u32RecLen = 0;
    if (m_pRing->RB_Read(m_pReadSample->pu8Buffer, static_cast<OSAL_S32>(m_pReadSample->u32Capacity), &u32RecLen) !=
        MEDIA_RET_SUCCESS)
        return PassResult::Blocked;
    // The length includes the header, so a record with nothing behind it has no data to decode. It
    // has been taken from the ring, hence Worked.
    if (u32RecLen <= RB_HEADER_BYTES || u32RecLen > m_pReadSample->u32Capacity)
        return PassResult::Worked;
    // The record begins with the time stamp and the frame flag, 4 bytes each, low byte first. Only
    // 32 bits of the time stamp come through the ring.
    m_pReadSample->u64TimeStamp = LoadLe32(m_pReadSample->pu8Buffer);
    m_pReadSample->u32FrameFlag = LoadLe32(m_pReadSample->pu8Buffer + 4);
    m_pReadSample->u32DataLen = u32RecLen - RB_HEADER_BYTES;
    m_pReadSample->pu8Data = m_pReadSample->pu8Buffer + RB_HEADER_BYTES;
    // The result is not needed: the record is used up either way, and further pictures come out
    // through the drain call of the next pass.
    DecodeSample(m_pReadSample, bDisplay);
    return PassResult::Worked;
}

// Decodes one sample, returns unused H.264 bytes to the ring and passes a new picture on to the
// display and the watermark reader. It returns the decoder's result even when the picture was a
// repeat, so draining goes on.
OSAL_S32 PlayerCtrl::DecodeSample(CommSample *pstSample, bool bDisplay)
{
    DecoderBase *pDecoder = nullptr;
    if (m_pVDEC->GetDecoder(&pDecoder) != MEDIA_RET_SUCCESS)
        return MEDIA_ERR_NULL_PTR;
    const bool bHasData = pstSample->pu8Data != nullptr && pstSample->u32DataLen > 0;
    // A decoder that does not report what it took leaves nothing to hand back.
    pstSample->s32Consumed = -1;
    const OSAL_S32 s32Ret = pDecoder->Decode(pstSample, m_pPictureSample);

    // Done whether or not the decode succeeded. Of 1000 bytes with 900 consumed, the last 100 go
    // back with the sample's time stamp; with all consumed or nothing reported, null and 0 are
    // passed. A drain call has no data and skips this, so it leaves the returned bytes alone.
    if (m_pstMediaInfo != nullptr && m_pstMediaInfo->eCodec == CODEC_H264 && bHasData && m_pRing != nullptr) {
        const OSAL_S32 c = pstSample->s32Consumed;
        if (c >= 0 && static_cast<OSAL_U32>(c) < pstSample->u32DataLen)
            m_pRing->RB_WriteUnSinked(pstSample->pu8Data + c, pstSample->u32DataLen - static_cast<OSAL_U32>(c),
                                      static_cast<OSAL_U32>(pstSample->u64TimeStamp), 0);
        else
            m_pRing->RB_WriteUnSinked(nullptr, 0, 0, 0);
    }

    if (s32Ret == MEDIA_RET_SUCCESS) {
        const VideoPicture &pic = m_pPictureSample->stPicture;
        // svac_decoder hands out each picture once, but stamps the first few
        // of a stream with the same user value (it delays the values by up to
        // three calls and fills the delay with the first): all of them are new.
        const bool bSvac3 = m_pstMediaInfo != nullptr && m_pstMediaInfo->eCodec == CODEC_SVAC3;
        // For the other codecs an unchanged time stamp means the same picture again: stamps 40,
        // 40, 80 show two pictures. The flag lets the very first picture through, even when its
        // stamp equals the stored value.
        if (bSvac3 || !m_bHaveLastPic || pic.u64TimeStamp != m_u64LastPicTimeStamp) {
            m_bHaveLastPic = true;
            m_u64LastPicTimeStamp = pic.u64TimeStamp;
            if (bDisplay)
                ShowPicture(&pic);
            ParseWaterMark(&pic);
        }
    }
    return s32Ret;
}

// Passes a copy of the record, so changes to it do not reach the picture sample. The planes are
// not copied and are still the caller's.
OSAL_VOID PlayerCtrl::ShowPicture(const VideoPicture *pstPicture)
{
    if (m_pVideoModule == nullptr || m_pVDEC == nullptr)
        return;
    const VideoPicture stCopy = *pstPicture;
    m_pVideoModule->ShowPicture(&stCopy);
}

// Does nothing when no picture has been decoded since the last reset, as there is no size to take
// over.
OSAL_VOID PlayerCtrl::ShowBlackPicture()
{
    if (m_pPictureSample == nullptr)
        return;
    const VideoPicture &cur = m_pPictureSample->stPicture;
    if (cur.pu8Y == nullptr || cur.pu8U == nullptr || cur.pu8V == nullptr)
        return;
    // The decoder's planes may be its reference pictures: the black picture
    // gets buffers of its own with the same size and pitches.
    const size_t ySize = static_cast<size_t>(cur.u16YPitch) * cur.u16Height;
    // Bytes of one chroma plane at half height. With pitches 1920 and 960 and height 1080, luma
    // takes 2073600 bytes and each chroma plane 518400.
    const size_t cSize = static_cast<size_t>(cur.u16Height) * cur.u16UvPitch / 2;
    // The extra byte keeps the buffer from being empty when a size is 0, so the plane pointers are
    // not null.
    m_blackBuffer.resize(ySize + 2 * cSize + 1);
    OSAL_U8 *base = m_blackBuffer.data();
    if (ySize > 0)
        memset_s(base, ySize, 0, ySize);
    // 128 is the neutral chroma value; with 0 the picture would be strongly green. One call fills
    // both planes, which lie one behind the other.
    if (cSize > 0)
        memset_s(base + ySize, 2 * cSize, 128, 2 * cSize);
    VideoPicture stBlack = cur;
    stBlack.pu8Y = base;
    stBlack.pu8U = base + ySize;
    stBlack.pu8V = base + ySize + cSize;
    ShowPicture(&stBlack);
}

// Ends whichever thread is running and resets the player; buffers stay allocated. It can also be
// called when nothing runs: the wait is skipped and the reset still takes place. It must not be
// called on the play thread, which would wait for itself.
OSAL_S32 PlayerCtrl::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_bStop = true;
    }
    m_wakeCond.notify_all();
    // The exchange lets only one caller wait. The thread does not clear this flag itself, so a
    // file run that ended on its own still needs a Stop before the next start.
    if (m_bThreadRunning.exchange(false)) {
        m_stopEvent.Wait();
        m_stopEvent.Reset();
    }
    // From here on the thread no longer touches the ring, the samples or the decoder; resetting
    // them before the wait would pull them away during a pass.
    if (m_pRing != nullptr)
        m_pRing->RB_Clear();
    if (m_pReadSample != nullptr)
        m_pReadSample->Reset();
    if (m_pDrainSample != nullptr)
        m_pDrainSample->Reset();
    if (m_pPictureSample != nullptr)
        m_pPictureSample->Reset();
    if (m_pVDEC != nullptr)
        m_pVDEC->Destroy();
    if (m_pStreamCtrl != nullptr)
        m_pStreamCtrl->Release();
    if (m_pVideoModule != nullptr)
        m_pVideoModule->ClearOutput();
    m_bDrainFirst = false;
    m_bHaveLastPic = false;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 PlayerCtrl::StopAndRelease()
{
    Stop();
    FreeLiveBuffers();
    m_bDrainFirst = false;
    m_bDisplayEnabled.store(false);
    return MEDIA_RET_SUCCESS;
}

// The open reader is closed with the table that created it, so this must come before the new table
// is stored.
OSAL_VOID PlayerCtrl::SetWatermarkApi(const WATERMARK_API_S &api)
{
    std::lock_guard<std::mutex> lock(m_wmMutex);
    DestroyReaderLocked();
    m_wmApi = api;
}

// The caller holds m_wmMutex. Without an open reader it does nothing.
OSAL_VOID PlayerCtrl::DestroyReaderLocked()
{
    if (m_pWmHandle != nullptr)
        m_wmApi.destroy(&m_pWmHandle);
    m_pWmHandle = nullptr;
}

// Opens a reader that looks at the next s32Frames live pictures and then reports its text once.
// Without exactly four seeds or without a media description the call is ignored and a running
// extraction goes on.
OSAL_VOID PlayerCtrl::StartWaterMark(OSAL_S32 s32Frames, OSAL_U8 u8Component, const OSAL_U32 *pu32Seeds,
                                     OSAL_S32 s32SeedCount)
{
    if (s32SeedCount != 4 || pu32Seeds == nullptr || m_pstMediaInfo == nullptr)
        return;
    watermark_param stParam{};
    stParam.width = m_pstMediaInfo->u16Width;
    stParam.height = m_pstMediaInfo->u16Height;
    stParam.frames = static_cast<uint32_t>(s32Frames);
    memcpy_s(stParam.seeds, sizeof(stParam.seeds), pu32Seeds, sizeof(stParam.seeds));

    std::lock_guard<std::mutex> lock(m_wmMutex);
    // A restarted extraction must not leave the previous reader open.
    DestroyReaderLocked();
    // Set to 0 first, so a failed create leaves the extraction switched off.
    m_u32WmFrameLimit = 0;
    if (m_wmApi.create(&stParam, &m_pWmHandle) != 0) {
        m_pWmHandle = nullptr;
        printf("zm_watermark_create failed!\n");
        fflush(stdout);
        return;
    }
    m_u8WmComponent = u8Component;
    m_u32WmFrameLimit = static_cast<OSAL_U32>(s32Frames);
    m_u32WmCount = 0;
}

// Ends the extraction without emitting a text.
OSAL_VOID PlayerCtrl::StopWaterMark()
{
    std::lock_guard<std::mutex> lock(m_wmMutex);
    m_u32WmFrameLimit = 0;
    m_u8WmComponent = 0;
    DestroyReaderLocked();
}

// Runs on the live thread for each new picture; file playback does not call it. With a limit of
// 50, pictures 1 to 50 are parsed, the text is extracted at the 50th and the reader is closed, so
// later pictures return at once.
OSAL_VOID PlayerCtrl::ParseWaterMark(const VideoPicture *pstPicture)
{
    QString strText;
    bool bEmit = false;
    {
        std::lock_guard<std::mutex> lock(m_wmMutex);
        if (m_pWmHandle == nullptr || m_u32WmCount >= m_u32WmFrameLimit)
            return;
        // Counted before the parse, so a picture that fails to parse uses up its place too and the
        // result is not delayed.
        ++m_u32WmCount;
        // 0 selects the U plane, any other value the V plane.
        const OSAL_U8 *plane = m_u8WmComponent != 0 ? pstPicture->pu8V : pstPicture->pu8U;
        const unsigned length = static_cast<unsigned>(pstPicture->u16Height) * pstPicture->u16UvPitch / 2;
        const int32_t s32Ret = m_wmApi.parses(m_pWmHandle, plane, length, pstPicture->u16UvPitch);
        if (s32Ret != 0)
            printf("zm_watermark_parses failed! ret =0x %x, width = %d, nHeight = %d, nUVPich = %d\n",
                   static_cast<unsigned>(s32Ret), pstPicture->u16Width, pstPicture->u16Height,
                   pstPicture->u16UvPitch);
        if (m_u32WmCount == m_u32WmFrameLimit) {
            memset_s(m_szWmText, sizeof(m_szWmText), 0, sizeof(m_szWmText));
            const int32_t s32Len = m_wmApi.extract(m_pWmHandle, m_szWmText, kWmTextSize);
            // Ends the text in any case, also when extract filled the whole buffer.
            m_szWmText[kWmTextSize - 1] = '\0';
            if (s32Len < 0) {
                printf("parse %u frames, zm_watermark_extract failed! ret = 0x%x\n", m_u32WmFrameLimit,
                       static_cast<unsigned>(s32Len));
                strText = QStringLiteral("Parses water mark failed!");
            } else {
                printf("parse %u frames, water mark is %s\n", m_u32WmFrameLimit, m_szWmText);
                strText = QString::fromUtf8(m_szWmText);
            }
            bEmit = true;
            DestroyReaderLocked();
            fflush(stdout);
        }
    }
    // Emitted after the mutex is released: a directly connected slot may call StartWaterMark or
    // StopWaterMark, which take the same mutex.
    if (bEmit)
        emit PlayerCtrlWaterMarkRecieved(strText);
}

// Points into the sample the play thread writes to. It is null before the first start and no
// longer valid once a start or release replaces the sample.
VideoPicture *PlayerCtrl::GetCurrentPicture()
{
    return m_pPictureSample != nullptr ? &m_pPictureSample->stPicture : nullptr;
}

// Fills in codec, width and height only; the other fields keep the caller's values. The size is
// the one the video module reports, not the configured one, and is 0 x 0 without that module.
OSAL_S32 PlayerCtrl::GetPlayInfo(PLAYER_MEDIA_INFO_S *pstInfo) const
{
    if (pstInfo == nullptr)
        return MEDIA_ERR_NULL_PTR;
    if (m_pstMediaInfo != nullptr)
        pstInfo->eCodec = m_pstMediaInfo->eCodec;
    OSAL_S32 w = 0;
    OSAL_S32 h = 0;
    if (m_pVideoModule != nullptr)
        m_pVideoModule->GetPictureSize(&w, &h);
    pstInfo->u16Width = static_cast<OSAL_U16>(w);
    pstInfo->u16Height = static_cast<OSAL_U16>(h);
    return MEDIA_RET_SUCCESS;
}

YuvFrame *PlayerCtrl::GetYuvFrame() const
{
    return m_pVideoModule != nullptr ? m_pVideoModule->GetYuvFrame() : nullptr;
}

// Only notes path and rate; the file itself is opened later on the reader thread, which reports a
// failure by signal. The values are stored even when the rate is refused, and StartFile checks the
// rate again.
OSAL_S32 PlayerCtrl::OpenFile(const QString &path, OSAL_S32 s32FrameRate)
{
    std::lock_guard<std::mutex> lock(m_fileMutex);
    m_strFilePath = path;
    m_s32FileFrameRate = s32FrameRate;
    // A frame rate of 0 would divide the frame interval by zero.
    return s32FrameRate <= 0 ? MEDIA_ERR_ILLEGAL_PARAM : MEDIA_RET_SUCCESS;
}

OSAL_VOID PlayerCtrl::SetYuvSavePath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_fileMutex);
    m_strYuvSavePath = path;
}

// Queues the command for RunCommands on the file thread. Numbers above the last known command are
// dropped and still count as success.
OSAL_S32 PlayerCtrl::SendPlayCommand(OSAL_S32 s32Cmd)
{
    if (s32Cmd > PLAY_CMD_SPEED_QUARTER)
        return MEDIA_RET_SUCCESS;
    {
        // The command is queued before the flag is raised, so a thread woken by the flag finds it.
        // The two mutexes are taken one after the other, never nested.
        std::lock_guard<std::mutex> lock(m_fileMutex);
        m_commands.push_back(s32Cmd);
    }
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_bCommand = true;
    }
    m_wakeCond.notify_all();
    return MEDIA_RET_SUCCESS;
}

// Whole milliseconds per picture: 25 frames give 40 ms at normal speed, 20 ms at double and 160 ms
// at quarter speed; 30 frames give 33. The negated test also catches a NaN, and an interval of 0
// means no waiting.
OSAL_S64 PlayerCtrl::FrameIntervalMs(OSAL_S32 s32FrameRate, float fSpeed)
{
    const float fDiv = static_cast<float>(s32FrameRate) * fSpeed;
    if (!(fDiv > 0.0f))
        return 0;
    return static_cast<OSAL_S64>(1000.0f / fDiv);
}

// Goes two entries back from the first restart point at or after the frame before s32Frame, and
// not below the first. With points at 0, 25, 50 and 75 and frame 60, the first point from 59 on is
// 75, so the target is 25. The points must be in rising order.
RESTART_POINT_S PlayerCtrl::StepBackTarget(const std::vector<RESTART_POINT_S> &points, OSAL_S32 s32Frame)
{
    if (points.empty())
        return {0, 0};
    const OSAL_S64 n = static_cast<OSAL_S64>(points.size());
    const OSAL_S32 t = s32Frame - 1;
    // Used when the frame lies behind the last point: with the same points, frame 80 goes to 50.
    OSAL_S64 pos = n - 2;
    for (OSAL_S64 i = 0; i < n; ++i) {
        if (points[static_cast<size_t>(i)].s32FrameIndex >= t) {
            pos = i - 2;
            break;
        }
    }
    if (pos < 0)
        pos = 0;
    return points[static_cast<size_t>(pos)];
}

// For directory /d, size 1920x1080, frame 12 and played file a.b.svac the result is
// /d/YUV_1920x1080_8bits_420sp_linear_12f_<stamp>(a.b).yuv. Only the last extension is cut off,
// and the format part is fixed text.
QString PlayerCtrl::CaptureName(const QString &dir, OSAL_S32 s32Width, OSAL_S32 s32Height, OSAL_S32 s32Frame,
                                const QString &stamp, const QString &playedFile)
{
    QString name = QFileInfo(playedFile).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return dir + QStringLiteral("/YUV_") + QString::number(s32Width) + QLatin1Char('x') + QString::number(s32Height) +
           QStringLiteral("_8bits_420sp_linear_") + QString::number(s32Frame) + QStringLiteral("f_") + stamp +
           QLatin1Char('(') + name + QStringLiteral(").yuv");
}

// Returns true when the whole time has passed and false on a stop. A command does not end this
// sleep.
bool PlayerCtrl::SleepUnlessStopped(OSAL_S32 s32Ms)
{
    std::unique_lock<std::mutex> lock(m_threadMutex);
    return !m_wakeCond.wait_for(lock, std::chrono::milliseconds(s32Ms > 0 ? s32Ms : 0), [this] { return m_bStop; });
}

// Also ends early on a command. The result tells only whether to go on; the caller looks in the
// queue to see if a command came.
bool PlayerCtrl::WaitForCommand(OSAL_S32 s32Ms)
{
    std::unique_lock<std::mutex> lock(m_threadMutex);
    m_wakeCond.wait_for(lock, std::chrono::milliseconds(s32Ms > 0 ? s32Ms : 0),
                        [this] { return m_bStop || m_bCommand; });
    return !m_bStop;
}

// The file counterpart of StartLive: same samples, decoder and flags, but no ring and no stream
// controller, since the thread reads the data itself.
OSAL_S32 PlayerCtrl::StartFile(OSAL_S32 s32PlayMode)
{
    if (m_pVideoModule == nullptr || m_pstMediaInfo == nullptr || m_pVDEC == nullptr)
        return MEDIA_ERR_NULL_PTR;
    {
        std::lock_guard<std::mutex> lock(m_fileMutex);
        if (m_s32FileFrameRate <= 0)
            return MEDIA_ERR_ILLEGAL_PARAM;
    }
    if (m_bThreadRunning.load())
        return MEDIA_ERR_NOT_PERMIT;
    OSAL_S32 s32Ret = ComputeBufSizes(m_pstMediaInfo, &m_stSizes);
    if (s32Ret != MEDIA_RET_SUCCESS)
        return s32Ret;
    delete m_pReadSample;
    delete m_pDrainSample;
    delete m_pPictureSample;
    m_pReadSample = new CommSample(m_stSizes.u32ReadCapacity);
    m_pDrainSample = new CommSample();
    m_pPictureSample = new CommSampleAdvance();
    if (m_pReadSample->pu8Buffer == nullptr) {
        FreeLiveBuffers();
        return MEDIA_ERR_NULL_PTR;
    }
    m_pReadSample->Reset();
    m_pDrainSample->Reset();
    m_pPictureSample->Reset();
    m_bDisplayEnabled.store(true);
    s32Ret = m_pVDEC->Create(m_pstMediaInfo, s32PlayMode);
    if (s32Ret != MEDIA_RET_SUCCESS)
        return s32Ret;
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_bStop = false;
    }
    m_stopEvent.Reset();
    m_bThreadRunning.store(true);
    QtConcurrent::run([this] { NetFileThreadProc(); });
    return MEDIA_RET_SUCCESS;
}

// One run of the file-reader thread.
struct PlayerCtrl::FileRun {
    // Borrowed from NetFileThreadProc, which keeps the file open for the whole run.
    QFile *file = nullptr;
    DecoderBase *decoder = nullptr;
    QString path;
    OSAL_S32 frameRate = 0;
    float speed = 1.0f;
    OSAL_S64 intervalMs = 0;
    // Bytes asked for per read. It starts at the frame estimate and only grows, so one long unit
    // raises it for the rest of the run.
    OSAL_U32 chunk = 0;
    // Number of the next picture, and fileOffset is the position where its data begins. The two
    // are changed together when stepping back.
    OSAL_S32 frameIndex = 0;
    OSAL_S64 fileOffset = 0;
    // Kept over the repeats of the file, so stepping back works from the second round on with all
    // points found so far.
    std::vector<RESTART_POINT_S> restartPoints;
};

// Body of the file thread. Path and rate are copied once, so a later OpenFile affects only the
// next start.
OSAL_VOID PlayerCtrl::NetFileThreadProc()
{
    FileRun run;
    {
        std::lock_guard<std::mutex> lock(m_fileMutex);
        run.path = m_strFilePath;
        run.frameRate = m_s32FileFrameRate;
    }
    QFile file(run.path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit ReportResult(static_cast<int>(0xA1866041u), QStringLiteral("Failed to open the file!"));
    } else if (m_pVDEC->GetDecoder(&run.decoder) == MEDIA_RET_SUCCESS) {
        run.file = &file;
        FilePlaybackLoop(run);
    }
    file.close();
    // Reached on every path, also when the file could not be opened, because Stop waits for it.
    m_stopEvent.Set();
}

// Plays the file over and over until a stop or a read error. The speed is set once before the
// loop, so a speed chosen by command also holds for the repeats.
OSAL_VOID PlayerCtrl::FilePlaybackLoop(FileRun &run)
{
    run.speed = 1.0f;
    run.intervalMs = FrameIntervalMs(run.frameRate, run.speed);
    run.chunk = m_stSizes.u32FrameSize;
    m_s32Playing.store(1);
    {
        std::lock_guard<std::mutex> lock(m_fileMutex);
        // Commands left from an earlier run must not act on this one.
        m_commands.clear();
    }
    while (!StopRequested()) {
        const bool bOk = PlayFileOnce(run);
        ShowBlackPicture();
        // Only after the black picture, which needs the size and planes of the last picture.
        m_pPictureSample->Reset();
        if (!bOk)
            break;
        // Up to two seconds of pause before the next round. The break leaves only this inner loop;
        // the outer condition then sees the stop.
        for (int i = 0; i < 10; ++i)
            if (!SleepUnlessStopped(200))
                break;
    }
}

// Plays from the first byte to the end. Returns false only after a read error; a stop counts as
// true, and the caller tests for it.
bool PlayerCtrl::PlayFileOnce(FileRun &run)
{
    QFile &file = *run.file;
    VideoPicture &pic = m_pPictureSample->stPicture;
    run.frameIndex = 0;
    run.fileOffset = 0;
    file.seek(0);
    QElapsedTimer clock;
    clock.start();
    while (!file.atEnd()) {
        if (StopRequested())
            return true;
        const qint64 n = ReadWholeUnit(run);
        if (n < 0) {
            emit ReportResult(static_cast<int>(0xA1866041u),
                              QStringLiteral("Failed to read the file, please check the network!"));
            return false;
        }
        if (n == 0) {
            // A unit longer than the decoder takes: passed over undecoded.
            run.fileOffset += run.chunk;
            file.seek(run.fileOffset);
            continue;
        }
        // Fetched anew for each unit, because ReadWholeUnit may have replaced the sample.
        CommSample &in = *m_pReadSample;
        in.pu8Data = in.pu8Buffer;
        in.u32DataLen = static_cast<OSAL_U32>(n);
        const OSAL_S32 s32Ret = run.decoder->DecodeAu(&in, m_pPictureSample);
        const OSAL_S64 consumed = pic.u32StreamBytes;
        // Cleared after use, so a later call that leaves the field alone is not credited with
        // these bytes.
        pic.u32StreamBytes = 0;
        if (s32Ret != MEDIA_RET_SUCCESS) {
            // A damaged picture keeps its number, so the pictures after it are counted as if it
            // had been shown.
            if (s32Ret == MEDIA_ERR_DECODE)
                ++run.frameIndex;
            // What the decoder took is passed over; when it took nothing the
            // whole chunk is, so that every pass reaches the end of the file.
            run.fileOffset += consumed > 0 ? consumed : n;
            file.seek(run.fileOffset);
            continue;
        }
        // Pictures of type 0 become restart points, stored with the offset at which their data
        // begins, before it is advanced. The comparison keeps the list rising and free of
        // duplicates: when frame 25 is played again after a step back, 25 < 25 fails.
        if (pic.s32FrameType == 0 &&
            (run.restartPoints.empty() || run.restartPoints.back().s32FrameIndex < run.frameIndex))
            run.restartPoints.push_back({run.frameIndex, run.fileOffset});
        ++run.frameIndex;
        emit UpdateFrameIndex(run.frameIndex);
        // A read usually holds more than one picture. With offset 5000, 4096 bytes read and 1200
        // consumed, the next read starts at 6200 and fetches the rest again.
        run.fileOffset += consumed > 0 ? consumed : n;
        if (m_bDisplayEnabled.load())
            ShowPicture(&pic);
        PaceTo(run.intervalMs, clock.elapsed());
        // Comes after index and offset were advanced, as a step back overwrites both; the seek
        // below then goes to whichever position is valid.
        RunCommands(run);
        file.seek(run.fileOffset);
        // Restarted after the commands, so the time spent paused is not charged to the next
        // picture.
        clock.restart();
    }
    return true;
}

// Reads from the current position until the buffer holds at least one whole unit. Returns the
// bytes read, which may include the start of later units, -1 on a read error, or 0 when the unit
// is too long or no larger buffer is available.
qint64 PlayerCtrl::ReadWholeUnit(FileRun &run)
{
    QFile &file = *run.file;
    for (;;) {
        CommSample &in = *m_pReadSample;
        const OSAL_U32 toRead = run.chunk < in.u32Capacity ? run.chunk : in.u32Capacity;
        const qint64 n = file.read(reinterpret_cast<char *>(in.pu8Buffer), toRead);
        if (n < 0)
            return -1;
        // The file's last unit ends with the file.
        if (static_cast<OSAL_U64>(n) < toRead || file.atEnd())
            return n;
        OSAL_S32 s32End = 0;
        OSAL_S32 s32Type = kSvac3NoUnitType;
        FindSvac3Unit(in.pu8Buffer, static_cast<OSAL_S32>(n), &s32End, &s32Type);
        // An end right at the last byte is not enough: the unit could go on in the file, so data
        // must follow it.
        if (s32End > 0 && s32End < n)
            return n;
        // The first unit runs past the chunk: handed over now it would be
        // decoded cut short. The chunk doubles, up to what the decoder holds,
        // and is read again from the picture's start.
        if (run.chunk >= SVAC3_MAX_UNIT_BYTES) {
            qDebug().noquote() << QStringLiteral("SVAC3 unit at %1 is longer than %2 bytes: skipped")
                                      .arg(run.fileOffset)
                                      .arg(SVAC3_MAX_UNIT_BYTES);
            return 0;
        }
        // (From at least 4 KiB: a chunk of 0, from a picture size of 0, grows too.)
        const OSAL_U64 grown = std::max<OSAL_U64>(static_cast<OSAL_U64>(run.chunk) * 2, 4096);
        const OSAL_U32 chunk = grown < SVAC3_MAX_UNIT_BYTES ? static_cast<OSAL_U32>(grown) : SVAC3_MAX_UNIT_BYTES;
        // Replaces m_pReadSample, which is why the loop takes its reference again in each round.
        if (!GrowReadSample(chunk + RB_HEADER_BYTES)) {
            qDebug().noquote() << QStringLiteral("SVAC3 read buffer of %1 bytes not available").arg(chunk);
            return 0;
        }
        run.chunk = chunk;
        file.seek(run.fileOffset);
    }
}

// With an interval of 40 ms and 15 ms already spent on reading, decoding and showing, it waits 25
// ms. A picture that is late is not waited for, and the lost time is not made up.
OSAL_VOID PlayerCtrl::PaceTo(OSAL_S64 s64IntervalMs, OSAL_S64 s64ElapsedMs)
{
    // One wait to the end of the interval on the steady clock; a stop ends it
    // early (the caller checks the stop next).
    const OSAL_S64 left = s64IntervalMs - s64ElapsedMs;
    if (left <= 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(left);
    std::unique_lock<std::mutex> lock(m_threadMutex);
    m_wakeCond.wait_until(lock, until, [this] { return m_bStop; });
}

// Called after each shown picture. Returning lets the next picture be decoded, so a pause is
// simply staying in this loop. While playing, at most one command is taken per picture, except
// after a capture.
OSAL_VOID PlayerCtrl::RunCommands(FileRun &run)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_threadMutex);
            if (m_bStop)
                return;
            // A command from here on ends the wait below.
            m_bCommand = false;
        }
        bool bHave = false;
        OSAL_S32 s32Cmd = 0;
        {
            std::lock_guard<std::mutex> lock(m_fileMutex);
            if (!m_commands.empty()) {
                s32Cmd = m_commands.front();
                m_commands.erase(m_commands.begin());
                bHave = true;
            }
        }
        // Without a command, a playing file goes on and a paused one keeps waiting.
        bool bContinue = m_s32Playing.load() != 0;
        if (bHave) {
            switch (s32Cmd) {
            case PLAY_CMD_PAUSE:
                m_s32Playing.store(0);
                bContinue = false;
                break;
            case PLAY_CMD_PLAY:
                m_s32Playing.store(1);
                bContinue = true;
                break;
            case PLAY_CMD_STEP_FORWARD:
                // Lets one picture through without changing m_s32Playing, so a paused player stops
                // again at the next call.
                bContinue = true;
                break;
            case PLAY_CMD_STEP_BACK: {
                const RESTART_POINT_S target = StepBackTarget(run.restartPoints, run.frameIndex);
                // Takes effect through the seek in PlayFileOnce; when paused, the picture at the
                // target is shown and the player waits there.
                run.frameIndex = target.s32FrameIndex;
                run.fileOffset = target.s64FileOffset;
                bContinue = true;
                break;
            }
            case PLAY_CMD_CAPTURE_YUV:
                CaptureYuv(run.frameIndex, run.decoder);
                // Stays in the loop so that further commands can follow. A playing file goes on
                // after at most 100 ms, when a round without a command finds it still playing.
                bContinue = false;
                break;
            case PLAY_CMD_SPEED_1X:
                run.speed = 1.0f;
                break;
            case PLAY_CMD_SPEED_2X:
                run.speed = 2.0f;
                break;
            case PLAY_CMD_SPEED_HALF:
                run.speed = 0.5f;
                break;
            case PLAY_CMD_SPEED_QUARTER:
                run.speed = 0.25f;
                break;
            default:
                break;
            }
            // Worked out again after every command; only the speed commands change the result.
            run.intervalMs = FrameIntervalMs(run.frameRate, run.speed);
        }
        if (bContinue)
            return;
        // A paused player waits in steps of 100 ms; a command ends the step.
        if (!WaitForCommand(100))
            return;
    }
}

// Runs on the file thread between two decode calls, so the decoder still holds the picture last
// shown. The outcome is reported by signal only.
OSAL_VOID PlayerCtrl::CaptureYuv(OSAL_S32 s32FrameIndex, DecoderBase *pDecoder)
{
    QString dir;
    QString played;
    {
        std::lock_guard<std::mutex> lock(m_fileMutex);
        dir = m_strYuvSavePath;
        played = m_strFilePath;
    }
    const QString name =
        CaptureName(dir, m_pstMediaInfo->u16Width, m_pstMediaInfo->u16Height, s32FrameIndex,
                    QDateTime::currentDateTime().toString(QStringLiteral("yyMMddhhmmss")), played);
    QFile file(name);
    // Truncated: an older capture of the same name must not keep its tail.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        emit ReportResult(-1, QStringLiteral("Failed to capture file, please check the save path permission!\n%1").arg(name));
        return;
    }
    const OSAL_S32 s32Ret = pDecoder->WriteYuv(&file);
    file.close();
    if (s32Ret == MEDIA_RET_SUCCESS) {
        emit ReportResult(s32Ret, QStringLiteral("Capture success! \n %1").arg(name));
    } else if (s32Ret == MEDIA_ERR_DECODE) {
        // The decoder found errors in the picture: no file of it is left.
        file.remove();
        emit ReportResult(-1, QStringLiteral("Failed to capture file, the picture was not decoded whole!\n%1").arg(name));
    } else {
        emit ReportResult(-1, QStringLiteral("Failed to capture file, please check the save path space!\n%1").arg(name));
    }
}

} // namespace Corvanex

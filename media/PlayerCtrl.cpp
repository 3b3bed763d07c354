#include "PlayerCtrl.h"

#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <cstdio>

#include "CommRingBuf.h"
#include "DecoderBase.h"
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
constexpr OSAL_U32 kWmTextSize = 65;

const WATERMARK_API_S kRealWatermarkApi = {zm_watermark_create, zm_watermark_parses, zm_watermark_extract,
                                           zm_watermark_destroy};

OSAL_U32 LoadLe32(const OSAL_U8 *p)
{
    return static_cast<OSAL_U32>(p[0]) | (static_cast<OSAL_U32>(p[1]) << 8) | (static_cast<OSAL_U32>(p[2]) << 16) |
           (static_cast<OSAL_U32>(p[3]) << 24);
}

} // namespace

PlayerCtrl::PlayerCtrl(QObject *parent) : QObject(parent), m_wmApi(kRealWatermarkApi) {}

PlayerCtrl::~PlayerCtrl()
{
    StopAndRelease();
    std::lock_guard<std::mutex> lock(m_wmMutex);
    DestroyReaderLocked();
}

OSAL_VOID PlayerCtrl::PrepareThreadPool()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int wanted = QThread::idealThreadCount() + kLongLivedTasks;
    if (pool->maxThreadCount() < wanted)
        pool->setMaxThreadCount(wanted);
}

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
    const OSAL_U64 unit = ((frame > rate ? frame : rate) + 63) / 64 * 64;
    if (unit * 10 > 0xFFFFFFFFull || frame + 8 > 0xFFFFFFFFull)
        return MEDIA_ERR_ILLEGAL_PARAM;
    pstSizes->u32FrameSize = static_cast<OSAL_U32>(frame);
    pstSizes->u32RateSize = static_cast<OSAL_U32>(rate);
    pstSizes->u32UnitSize = static_cast<OSAL_U32>(unit);
    pstSizes->u32RingSize = static_cast<OSAL_U32>(unit * 10);
    pstSizes->u32UnSinkedSize = pstInfo->eCodec == CODEC_H264 ? static_cast<OSAL_U32>(unit) : 0;
    pstSizes->u32ReadCapacity = static_cast<OSAL_U32>(frame + 8);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 PlayerCtrl::SetMediaInfo(PLAYER_MEDIA_INFO_S *pstInfo)
{
    if (pstInfo == nullptr)
        return MEDIA_ERR_NULL_PTR;
    m_pstMediaInfo = pstInfo;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 PlayerCtrl::InputData(const OSAL_U8 *pu8Data, OSAL_U32 u32Len, OSAL_U64 u64TimeStamp)
{
    if (m_pStreamCtrl == nullptr)
        return MEDIA_ERR_NULL_PTR;
    return m_pStreamCtrl->PushData(pu8Data, u32Len, u64TimeStamp);
}

OSAL_VOID PlayerCtrl::SetDisplayEnabled(OSAL_S32 s32Enabled)
{
    m_bDisplayEnabled.store(s32Enabled != 0);
}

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
    m_pStreamCtrl->SetRecorder(m_pRecorder);
    m_pStreamCtrl->SetRingBuf(m_pRing);
    m_bDrainFirst = false;
    m_bHaveLastPic = false;
    m_bDisplayEnabled.store(true);
    return MEDIA_RET_SUCCESS;
}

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

OSAL_VOID PlayerCtrl::PlayThreadProc()
{
    for (;;) {
        if (StopRequested()) {
            ShowBlackPicture();
            break;
        }
        if (m_bThreadRunning.load())
            ConsumePass(m_bDisplayEnabled.load());
        osal::SleepMs(1);
    }
    m_stopEvent.Set();
}

OSAL_VOID PlayerCtrl::ConsumePass(bool bDisplay)
{
    DecoderBase *pDecoder = nullptr;
    if (m_pVDEC == nullptr || m_pPictureSample == nullptr || m_pDrainSample == nullptr ||
        m_pVDEC->GetDecoder(&pDecoder) != MEDIA_RET_SUCCESS)
        return;
    if (m_bDrainFirst && DecodeSample(m_pDrainSample, bDisplay) == MEDIA_RET_SUCCESS)
        return;
    m_bDrainFirst = true;

    if (m_pReadSample == nullptr || m_pReadSample->pu8Buffer == nullptr || m_pRing == nullptr ||
        m_pRing->RB_GetRecordCount() <= 0)
        return;
    const OSAL_U32 u32Next = m_pRing->RB_PeekLength();
    if (((static_cast<OSAL_U64>(u32Next) + 3) & ~3ull) > m_pReadSample->u32Capacity) {
        m_pRing->RB_SkipRecord();
        return;
    }
    m_pReadSample->Reset();
    OSAL_U32 u32RecLen = 0;
    if (m_pRing->RB_Read(m_pReadSample->pu8Buffer, static_cast<OSAL_S32>(m_pReadSample->u32Capacity), &u32RecLen) !=
        MEDIA_RET_SUCCESS)
        return;
    if (u32RecLen <= RB_HEADER_BYTES || u32RecLen > m_pReadSample->u32Capacity)
        return;
    m_pReadSample->u64TimeStamp = LoadLe32(m_pReadSample->pu8Buffer);
    m_pReadSample->u32FrameFlag = LoadLe32(m_pReadSample->pu8Buffer + 4);
    m_pReadSample->u32DataLen = u32RecLen - RB_HEADER_BYTES;
    m_pReadSample->pu8Data = m_pReadSample->pu8Buffer + RB_HEADER_BYTES;
    DecodeSample(m_pReadSample, bDisplay);
}

OSAL_S32 PlayerCtrl::DecodeSample(CommSample *pstSample, bool bDisplay)
{
    DecoderBase *pDecoder = nullptr;
    if (m_pVDEC->GetDecoder(&pDecoder) != MEDIA_RET_SUCCESS)
        return MEDIA_ERR_NULL_PTR;
    const bool bHasData = pstSample->pu8Data != nullptr && pstSample->u32DataLen > 0;
    // A decoder that does not report what it took leaves nothing to hand back.
    pstSample->s32Consumed = -1;
    const OSAL_S32 s32Ret = pDecoder->Decode(pstSample, m_pPictureSample);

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
        if (!m_bHaveLastPic || pic.u64TimeStamp != m_u64LastPicTimeStamp) {
            m_bHaveLastPic = true;
            m_u64LastPicTimeStamp = pic.u64TimeStamp;
            if (bDisplay)
                ShowPicture(&pic);
            ParseWaterMark(&pic);
        }
    }
    return s32Ret;
}

OSAL_VOID PlayerCtrl::ShowPicture(const VideoPicture *pstPicture)
{
    if (m_pVideoModule == nullptr || m_pVDEC == nullptr)
        return;
    const VideoPicture stCopy = *pstPicture;
    m_pVideoModule->ShowPicture(&stCopy);
}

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
    const size_t cSize = static_cast<size_t>(cur.u16Height) * cur.u16UvPitch / 2;
    m_blackBuffer.resize(ySize + 2 * cSize + 1);
    OSAL_U8 *base = m_blackBuffer.data();
    if (ySize > 0)
        memset_s(base, ySize, 0, ySize);
    if (cSize > 0)
        memset_s(base + ySize, 2 * cSize, 128, 2 * cSize);
    VideoPicture stBlack = cur;
    stBlack.pu8Y = base;
    stBlack.pu8U = base + ySize;
    stBlack.pu8V = base + ySize + cSize;
    ShowPicture(&stBlack);
}

OSAL_S32 PlayerCtrl::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_bStop = true;
    }
    if (m_bThreadRunning.exchange(false)) {
        m_stopEvent.Wait();
        m_stopEvent.Reset();
    }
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

OSAL_VOID PlayerCtrl::SetWatermarkApi(const WATERMARK_API_S &api)
{
    std::lock_guard<std::mutex> lock(m_wmMutex);
    DestroyReaderLocked();
    m_wmApi = api;
}

OSAL_VOID PlayerCtrl::DestroyReaderLocked()
{
    if (m_pWmHandle != nullptr)
        m_wmApi.destroy(&m_pWmHandle);
    m_pWmHandle = nullptr;
}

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

OSAL_VOID PlayerCtrl::StopWaterMark()
{
    std::lock_guard<std::mutex> lock(m_wmMutex);
    m_u32WmFrameLimit = 0;
    m_u8WmComponent = 0;
    DestroyReaderLocked();
}

OSAL_VOID PlayerCtrl::ParseWaterMark(const VideoPicture *pstPicture)
{
    QString strText;
    bool bEmit = false;
    {
        std::lock_guard<std::mutex> lock(m_wmMutex);
        if (m_pWmHandle == nullptr || m_u32WmCount >= m_u32WmFrameLimit)
            return;
        ++m_u32WmCount;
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
    if (bEmit)
        emit PlayerCtrlWaterMarkRecieved(strText);
}

VideoPicture *PlayerCtrl::GetCurrentPicture()
{
    return m_pPictureSample != nullptr ? &m_pPictureSample->stPicture : nullptr;
}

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

OSAL_S32 PlayerCtrl::OpenFile(const QString &path, OSAL_S32 s32FrameRate)
{
    // A frame rate of 0 would divide the frame interval by zero.
    if (s32FrameRate <= 0)
        return MEDIA_ERR_ILLEGAL_PARAM;
    std::lock_guard<std::mutex> lock(m_fileMutex);
    m_strFilePath = path;
    m_s32FileFrameRate = s32FrameRate;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 PlayerCtrl::SendPlayCommand(OSAL_S32 s32Cmd)
{
    if (s32Cmd < PLAY_CMD_PAUSE || s32Cmd > PLAY_CMD_SPEED_QUARTER)
        return MEDIA_RET_SUCCESS;
    std::lock_guard<std::mutex> lock(m_fileMutex);
    m_commands.push_back(s32Cmd);
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex

/*
 * Builds and owns the decoder for the stream about to play. The setters for output layer and
 * hardware decoding only store values, which Create reads when it picks a wrapper by codec, so
 * they must be called before it. The sink may change later, since SetSink also passes it to an
 * existing decoder.
 */
#include "VDECModule.h"

#include <QDebug>

#include "DecoderBase.h"
#include "DecoderH264.h"
#include "DecoderH265.h"
#include "DecoderSVAC3.h"

namespace Corvanex {

VDECModule::VDECModule(QObject *parent) : QObject(parent) {}

VDECModule::~VDECModule()
{
    // Virtual dispatch in a destructor stops at this class, so an override of Destroy in a
    // subclass does not run here.
    Destroy();
}

OSAL_S32 VDECModule::SetSink(MediaPlayer *pSink)
{
    m_pSink = pSink;
    if (m_pDecoder != nullptr)
        m_pDecoder->SetSink(pSink);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VDECModule::SetOutLayer(OSAL_S32 s32Layer)
{
    m_s32OutLayer = s32Layer;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VDECModule::GetOutLayer(OSAL_S32 *ps32Layer) const
{
    if (ps32Layer == nullptr)
        return MEDIA_ERR_NULL_PTR;
    *ps32Layer = m_s32OutLayer;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VDECModule::SetHwDecodeType(OSAL_S32 s32Index)
{
    m_s32HwDecodeType = s32Index;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VDECModule::GetDecoder(DecoderBase **ppDecoder) const
{
    if (ppDecoder == nullptr || m_pDecoder == nullptr)
        return MEDIA_ERR_NULL_PTR;
    *ppDecoder = m_pDecoder;
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VDECModule::Create(const PLAYER_MEDIA_INFO_S *pstMediaInfo, OSAL_S32 s32PlayMode)
{
    if (pstMediaInfo == nullptr)
        return MEDIA_ERR_NULL_PTR;
    // The old decoder goes first, even if the codec then proves unknown; in that case GetDecoder
    // fails until a later Create makes a new one.
    Destroy();

    // Play mode 2 selects output order 1 in the H.265 and SVAC3 libraries.
    switch (pstMediaInfo->eCodec) {
    case CODEC_H264:
        m_pDecoder = new DecoderH264(m_s32HwDecodeType);
        break;
    case CODEC_H265:
        m_pDecoder = new DecoderH265(s32PlayMode, m_s32OutLayer);
        break;
    case CODEC_SVAC3:
        m_pDecoder = new DecoderSVAC3(s32PlayMode);
        break;
    default:
        return MEDIA_ERR_NULL_PTR;
    }

    const OSAL_S32 s32Ret = m_pDecoder->Create(pstMediaInfo);
    if (s32Ret != MEDIA_RET_SUCCESS)
        qDebug("VDECModule::Create: decoder of codec %d failed to create, ret = 0x%x",
               static_cast<int>(pstMediaInfo->eCodec), static_cast<unsigned>(s32Ret));
    // A wrapper that failed to create gets the sink as well, and stays owned until the next Create
    // or Destroy.
    m_pDecoder->SetSink(m_pSink);
    return MEDIA_RET_SUCCESS;
}

OSAL_S32 VDECModule::Destroy()
{
    if (m_pDecoder != nullptr) {
        m_pDecoder->Destroy();
        delete m_pDecoder;
        m_pDecoder = nullptr;
    }
    return MEDIA_RET_SUCCESS;
}

} // namespace Corvanex

// The H.265 wrapper over hevc_decoder: cuts each chunk of byte stream into
// decoding units and feeds them one at a time until the library hands out a
// picture; the rest of the chunk stays pending for the next call.
#ifndef CORVANEX_DECODER_H265_H
#define CORVANEX_DECODER_H265_H

#include "DecoderBase.h"
#include "ih265d.h"

namespace Corvanex {

// The library entry points the wrapper uses; tests may stand in their own.
struct H265D_API_S {
    uint32_t (*create)(V265UvuHandle **, V265UvuInitParam *);
    uint32_t (*decodeFrame)(V265UvuHandle *, V265UvuInArgs *, V265UvuOutArgs *);
    uint32_t (*destroy)(V265UvuHandle *);
};

class DecoderH265 : public DecoderBase {
    Q_OBJECT
public:
    DecoderH265(OSAL_S32 s32PlayMode, OSAL_S32 s32OutputLayer, QObject *parent = nullptr);
    ~DecoderH265() override;

    OSAL_S32 Create(const PLAYER_MEDIA_INFO_S *pstMediaInfo) override;
    OSAL_S32 Destroy() override;
    OSAL_S32 DecodeAu(CommSample *pstIn, CommSampleAdvance *pstOut) override;
    OSAL_S32 Decode(CommSample *pstIn, CommSampleAdvance *pstOut) override;
    OSAL_S32 Flush() override;
    OSAL_S32 WriteYuv(QIODevice *pDevice) override;

    // Length of the decoding unit at the start of pu8Data in *ps32UnitLen:
    // up to the start code of the next picture's first slice or of the next
    // parameter set, else all of it. Returns 0.
    static OSAL_S32 FindH265Unit(const OSAL_U8 *pu8Data, OSAL_S32 s32Len, OSAL_S32 *ps32UnitLen);

    // Only before Create.
    OSAL_VOID SetLibraryApi(const H265D_API_S &api) { m_api = api; }
    const V265UvuInitParam &GetInitParam() const { return m_stInit; }
    OSAL_S32 GetPendingLength() const { return m_s32PendingLen; }
    // Failed library calls of the last Flush.
    OSAL_U32 GetFlushFailures() const { return m_u32FlushFailures; }

private:
    static void *Malloc(uint32_t uiUserID, uint32_t uiSize);
    static void Free(uint32_t uiUserID, void *pMem);
    static void Log(uint32_t uiUserID, int32_t iLevel, const char *pszFormat, ...);
    OSAL_S32 CopyPicture(CommSampleAdvance *pstOut);
    OSAL_VOID Advance(OSAL_S64 s64Bytes);

    OSAL_S32 m_s32PlayMode;
    OSAL_S32 m_s32OutputLayer;
    H265D_API_S m_api;
    V265UvuInitParam m_stInit{};
    V265UvuInArgs m_stIn{};
    V265UvuOutArgs m_stOut{};
    V265UvuHandle *m_pHandle = nullptr;
    OSAL_U8 *m_pu8Pending = nullptr;
    OSAL_S32 m_s32PendingLen = 0;
    OSAL_U32 m_u32FlushFailures = 0;
};

} // namespace Corvanex

#endif

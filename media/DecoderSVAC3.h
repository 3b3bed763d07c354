// The SVAC3 wrapper over svac_decoder: cuts the pending bytes into units with
// the SVAC3 unit finder and hands them one at a time to the library's
// byte-stream entry (live, the file probe) or access-unit entry (file
// playback), counting every byte handed over in the picture's u32StreamBytes.
#ifndef CORVANEX_DECODER_SVAC3_H
#define CORVANEX_DECODER_SVAC3_H

#include "DecoderBase.h"
#include "svac3d.h"

namespace Corvanex {

// The longest run of stream bytes the library, made for 4096 x 4096 pictures,
// holds: its stream buffer of 3 x 4096 x 4096 bytes. A unit can be no longer.
constexpr OSAL_U32 SVAC3_MAX_UNIT_BYTES = 3u * 4096u * 4096u;

// The library entry points the wrapper uses; tests may stand in their own.
struct SVAC3D_API_S {
    uint32_t (*create)(void **, Rozo3RivInitParam *);
    uint32_t (*decodeStream)(void *, Rozo3RivInArgs *, Rozo3RivOutArgs *);
    uint32_t (*decodeAu)(void *, Rozo3RivInArgs *, Rozo3RivOutArgs *);
    uint32_t (*destroy)(void *);
};

class DecoderSVAC3 : public DecoderBase {
    Q_OBJECT
public:
    explicit DecoderSVAC3(OSAL_S32 s32PlayMode = 0, QObject *parent = nullptr);
    ~DecoderSVAC3() override;

    OSAL_S32 Create(const PLAYER_MEDIA_INFO_S *pstMediaInfo) override;
    OSAL_S32 Destroy() override;
    OSAL_S32 DecodeAu(CommSample *pstIn, CommSampleAdvance *pstOut) override;
    OSAL_S32 Decode(CommSample *pstIn, CommSampleAdvance *pstOut) override;
    OSAL_S32 Flush() override;
    // The end of a byte stream: the library decodes the unit it still holds
    // (the stream's last, which no start code follows) and hands out one
    // waiting picture: 0 with the picture, 0xA1888052 when none is left.
    OSAL_S32 DecodeEnd(CommSampleAdvance *pstOut);
    // The last picture as raw 8-bit 4:2:0 semi-planar rows, V before U;
    // 0xA1888053 (nothing written) for a picture the library found errors in.
    OSAL_S32 WriteYuv(QIODevice *pDevice) override;

    // The entry points every wrapper made from now on uses (tests only).
    static OSAL_VOID SetDefaultLibraryApi(const SVAC3D_API_S &api);
    static OSAL_VOID RestoreDefaultLibraryApi();

    const Rozo3RivInitParam &GetInitParam() const { return m_stInit; }
    OSAL_S32 GetPendingLength() const { return m_s32PendingLen; }

    static void *Malloc(uint32_t uiChannelId, uint32_t uiSize);
    static void Free(uint32_t uiChannelId, void *pMem);
    static void Log(uint32_t uiChannelId, int32_t iLevel, const char *pszFormat, ...);

private:
    enum Entry { kByteStream, kAccessUnit };
    OSAL_S32 DecodeUnits(CommSample *pstIn, CommSampleAdvance *pstOut, Entry eEntry);
    OSAL_S32 CopyPicture(CommSampleAdvance *pstOut);
    // One end-mode call of the byte-stream entry.
    uint32_t CallEnd();
    OSAL_VOID Advance(OSAL_S64 s64Bytes);

    OSAL_S32 m_s32PlayMode;
    SVAC3D_API_S m_api;
    void *m_pHandle = nullptr;
    Rozo3RivInitParam m_stInit{};
    Rozo3RivInArgs m_stIn{};
    Rozo3RivOutArgs m_stOut{};
    Rozo3RivOutArgs m_stPicture{}; // the output record of the last picture
    bool m_bHavePicture = false;
    const OSAL_U8 *m_pu8Pending = nullptr;
    OSAL_S32 m_s32PendingLen = 0;
};

} // namespace Corvanex

#endif

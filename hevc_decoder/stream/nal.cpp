// NAL layer, single-thread form: header checks, emulation-prevention removal
// and dispatch to the parameter-set, SEI and slice parsers.
#include "stream/nal.h"

#include "api/h265d_handle.h"
#include "stream/ps_parse.h"
#include "stream/slice_data.h"

const uint8_t *FindNalStart(const uint8_t *bytes, uint32_t length, int32_t *offset, int32_t *scLength)
{
    *offset = -1;
    *scLength = 0;
    if (bytes == nullptr || length <= 2) {
        return nullptr;
    }
    const uint32_t limit = length > 500000000u ? 499999996u : (length >= 4 ? length - 4 : 0);
    uint32_t i = 0;
    if (length >= 4) {
        for (; i <= limit; i++) {
            if (bytes[i] != 0 || bytes[i + 1] != 0) {
                continue;
            }
            if (bytes[i + 2] == 1) {
                *offset = (int32_t)i;
                *scLength = 3;
                break;
            }
            if (bytes[i + 2] == 0 && bytes[i + 3] == 1) {
                *offset = (int32_t)i;
                *scLength = 4;
                break;
            }
        }
    }
    if (*offset < 0) {
        // Past the limit only a 3-byte start code fits.
        i = length >= 4 ? limit + 1 : 0;
        if (i + 2 < length && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            *offset = (int32_t)i;
            *scLength = 3;
        }
    }
    if (*offset < 0 || *offset > 209715200) {
        return nullptr;
    }
    return bytes + *offset;
}

uint32_t ConvertNalUnitToRBSP(const uint8_t *unit, uint32_t length, uint8_t *dst)
{
    uint32_t zeros = 0, w = 0;
    for (uint32_t i = 2; i < length; i++) {
        const uint8_t b = unit[i];
        if (zeros == 2 && b == 0x03) {
            zeros = 0;
            continue;
        }
        dst[w++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return w;
}

uint32_t DecodeNalUnitHeader(const uint8_t *unit, NalHeader *hdr, uint32_t userId, IH265D_LOG_FXN log)
{
    const uint32_t w = (uint32_t)unit[0] << 8 | unit[1];
    hdr->forbidden_zero_bit = (int32_t)(w >> 15);
    if (hdr->forbidden_zero_bit) {
        log(userId, 1, "IH265D_Decode : The value of forbidden_zero_bit is %d, should be 0!\n", 1);
    }
    hdr->nal_unit_type = (int32_t)((w >> 9) & 0x3F);
    hdr->nuh_layer_id = (int32_t)((w >> 3) & 0x3F);
    hdr->TemporalId = (int32_t)(w & 7) - 1;
    if (hdr->nuh_layer_id > 1) {
        log(userId, 0, "IH265D_Decode : The value of nuh_layer_id is %d, should be equal to 0 or 1!\n",
            hdr->nuh_layer_id);
        return IH265D_ERR_NAL;
    }
    const int32_t t = hdr->nal_unit_type, tid = hdr->TemporalId;
    if (tid == -1) {
        log(userId, 1, "IH265D_Decode : The value of nuh_temporal_id is %d, should be in the range of 0~6!\n", tid);
    }
    if (tid != 0 && t >= 16 && t <= 23) {
        log(userId, 1, "IH265D_Decode : The value of nuh_temporal_id is %d,", tid);
        log(userId, 1, "it should be equal to 0 when nal_unit_type is in the range of BLA_W_LP~RSV_IRAP_VCL23!\n");
    }
    if (tid != 0 && (t == 32 || t == 33 || t == 36 || t == 37)) {
        log(userId, 1, "IH265D_Decode : The value of nuh_temporal_id is %d,", tid);
        log(userId, 1, "it can not be equal to 0 when nal_type is equal to VPS_NUT or SPS_NUT or EOS_NUT or EOB_NUT!\n");
    }
    if (tid == 0 && (t == 3 || t == 4)) {
        log(userId, 1, "IH265D_Decode : The value of nuh_temporal_id is %d,", 0);
        log(userId, 1, "it should not be equal to 0 when nal_unit_type is in the range of TSA_R~STSA_N!\n");
    }
    return 0;
}

// The test seams see each unit once, when it is consumed.
static void NoteUnit(V265UvuHandle *h, const NalHeader &hdr, uint32_t length)
{
    if (h->traceFxn) {
        H265D_Trace(h, "nal_unit_type", hdr.nal_unit_type);
        H265D_Trace(h, "nuh_layer_id", hdr.nuh_layer_id);
        H265D_Trace(h, "nuh_temporal_id_plus1", hdr.TemporalId + 1);
    }
    if (h->nalObserver) {
        h->nalObserver(h->nalObserverCtx, hdr.nal_unit_type, length);
    }
}

static void RecordError(V265UvuHandle *h)
{
    if (!h->picErrorRecorded) {
        h->picErrorFlag = 1;
        h->picErrorRecorded = 1;
    }
    if (h->frame.curPic != nullptr) {
        h->frame.curPic->errorFlag = 1;
    }
    h->frame.picErrorFlag = 1;
}

uint32_t DecodeNalUnit(V265UvuHandle *h, uint8_t *unit, uint32_t length, uint32_t scLength)
{
    if (h == nullptr || unit == nullptr || length > h->streamSize) {
        return IH265D_ERR_ARG;
    }
    while (length > 2 && unit[length - 1] == 0) {
        length--;
    }
    if (length < 2) {
        return 0;
    }
    NalHeader hdr;
    uint32_t ret = DecodeNalUnitHeader(unit, &hdr, h->userId, h->LogFxn);
    if (ret != 0) {
        RecordError(h);
        return ret;
    }
    // Layer-1 units are dropped unparsed unless that layer is decoded.
    if (hdr.nuh_layer_id == 1 && (h->mvcEnable != 1 || h->outputLayer == 0)) {
        NoteUnit(h, hdr, length);
        if (!h->auMode) {
            h->nal = hdr;
        }
        return 0;
    }
    const int32_t t = hdr.nal_unit_type;
    const bool vcl = t <= 31;
    if (vcl && length >= 3 && (unit[2] & 0x80)) {
        if (!h->boundaryReported) {
            h->boundaryReported = 1;
            return 2;
        }
        h->boundaryReported = 0;
    }
    NoteUnit(h, hdr, length);
    h->nal = hdr;
    if (vcl) {
        h->picBytes += length + scLength;
    }
    const uint32_t rbspLen = ConvertNalUnitToRBSP(unit, length, unit + 2);
    V265UvuBitStreamInit(&h->bs, unit + 2, (int32_t)rbspLen);
    H265BitReader *r = &h->bs;
    if ((t >= 0 && t <= 9) || (t >= 16 && t <= 21)) {
        ret = DecodeMultSliceHeader(h, r, &h->slice.sh, 0);
        // Every slice segment of a picture counts towards its bytes, not only the first.
        if (h->frame.curPic != nullptr && ret == 0) {
            h->frame.curPic->streamBytes += (int32_t)h->picBytes;
            h->picBytes = 0;
        }
        if (ret == 0) {
            DpbEntry *e = h->frame.curPic;
            if (e != nullptr && e->flags != 0 && h->frame.sliceDataFlag) {
                ret = SetFrameParam(h, &h->frame);
                if (ret == 0) {
                    ret = H265D_DecodeSliceData(h);
                }
            }
        }
        if (ret != 0) {
            RecordError(h);
        }
        return ret;
    }
    switch (t) {
    case 32:
        ret = DecodeVPS(h, r);
        break;
    case 33:
        ret = DecodeSPS(h, r);
        break;
    case 34:
        ret = DecodePPS(h, r);
        break;
    case 36:
    case 37:
        h->eosFlag = 1;
        return 0;
    case 39:
    case 40:
        return DecodeSEI(h, r);
    default:
        H265D_LOG(h, 0, "IH265D_Decode : The NAL type %d is not support !\n", t);
        return 0;
    }
    if (ret != 0) {
        RecordError(h);
    }
    return ret;
}

// What the stream layer and the stages above it share of one decoder: the
// configuration taken at creation, the unit being decoded, the parameter sets
// and headers, the DPB, the current picture's geometry and working arrays,
// the library picture state, the memory manager and the log. The entropy and
// reconstruction stages read it; their contexts and the handle extend it.
#ifndef CORVANEX_SVAC3_CONTEXT_H
#define CORVANEX_SVAC3_CONTEXT_H

#include <cstdint>

#include "common/svac3_mem.h"
#include "common/svac3d_ctu_records.h"
#include "common/svac3d_sbac.h"
#include "stream/svac3_bitreader.h"
#include "stream/svac3_dpb_entry.h"
#include "stream/svac3_headers.h"
#include "svac3d.h"

constexpr uint32_t SVAC3_MAX_BS_BUF_SIZE = 0x2000000u;    // library collection buffer
constexpr int SVAC3_MAX_BS_BUF_NUM = 266;                 // collected library units

// Per-picture geometry and the working arrays of InitFrame.
struct Svac3FrameState {
    int32_t width, height;            // luma samples
    int32_t width_c, height_c;
    int32_t luma_stride, chroma_stride;
    int32_t width_lcu_aligned, width_lcu_aligned_c;
    int32_t width_in_4x4, height_in_4x4, size_in_4x4;
    int32_t width_in_lcu, height_in_lcu;
    Svac3DpbEntry *cur;               // current picture's entry; null between pictures

    // Working arrays, in allocation order (sized for the handle's maximum).
    int32_t n4;                       // 4x4 blocks of the maximum picture
    Svac3MvInfo *mv_info;             // motion records, one CTU-row segment per row
    uint8_t *mode_map;                // intra luma mode per 4x4; 0xFF not intra / not decoded
    uint8_t *luma_coded_map;          // per 4x4 (reconstruction status)
    uint8_t *chroma_coded_map;        // per 8x8
    int8_t *qp_map;                   // luma QP per 4x4
    int32_t *mv_index_map;            // motion record index per 4x4
    int32_t *mv_row_count;            // motion records used per LCU row
    uint8_t *skip_map;                // skip flag per 4x4
    uint32_t *cu_order_map;           // decode-order CU index per 4x4; all ones before parse
    uint8_t *log2_width_map;          // CU split decisions per 4x4
    uint8_t *log2_height_map;
    uint8_t *bs_carry;                // one byte per luma row (deblocking carry-over)
    uint8_t *intra_line[3];           // Y, Cb, Cr lines kept per LCU row
    int32_t intra_line_stride[3];
    uint16_t *lcu_u16;                // one 16-bit value per LCU
    uint8_t *aux_map[2];              // two further per-4x4 byte maps
    Svac3SaoParam *sao;               // one per LCU, raster order
    int32_t *lcu_u32;                 // one 32-bit value per LCU
    uint8_t *lcu_db;                  // one byte per LCU (deblocking)
    uint8_t *patch_map;               // one byte per LCU: index of its patch
    uint8_t *scratch;                 // padded frame: Y, then Cb, then Cr
    uint8_t *scratch_base[3];
    uint8_t *scratch_origin[3];
};

struct Svac3LibraryState {
    int32_t cur_is_library;
    int32_t dpb_index;                // -1 none
    int32_t library_index;            // -1 none
    int32_t empty;                    // 1 while no library picture is stored
    int32_t buf_allocated;
    uint32_t bs_size;                 // collection buffer fill
    uint8_t *buf;
    int32_t nal_num;
    int32_t replay_index;
    uint32_t nal_len[SVAC3_MAX_BS_BUF_NUM];
    uint32_t nal_sc_len[SVAC3_MAX_BS_BUF_NUM];
    uint32_t nal_offset[SVAC3_MAX_BS_BUF_NUM];
};

struct Svac3StreamCtx {
    uint32_t uiChannelId;
    int32_t alignment;                // 64 for every managed block
    uint64_t user_value[4];           // slot 0: value a new picture takes; -1 empty
    uint32_t thread_type;             // read by the decode paths
    uint32_t output_order;
    uint32_t max_width, max_height;   // rounded up to 32
    int32_t max_ref_num;
    int32_t bit_depth;
    uint32_t au_mode;
    uint32_t pic_finished;
    Svac3BitReader bs;
    uint32_t error_flag;
    uint32_t error_flag_set;
    Svac3FrameState frame;
    SbacEngine *sbac;                 // the stream layer sets its window and per-picture counts
    Svac3MallocFxn MallocFxn;
    Svac3FreeFxn FreeFxn;
    Svac3LogFxn LogFxn;
    Svac3MemManager mm;
    Svac3NalHeader nal;
    int32_t collect_mode;
    int32_t collect_state;
    uint32_t seq_bit_depth;
    int32_t max_dpb;
    Svac3DpbEntry dpb[SVAC3_DPB_RECORDS];
    Svac3SeqHeader sqh;
    Svac3Pps pps;
    Svac3PicHeader ph;
    Svac3PatchHeader patch;
    Svac3SurveillanceExt surveillance;
    Svac3SeiStore sei;
    Svac3LibraryState lib;
    int32_t pic_open;                 // a picture is being decoded (frame.cur set)
    uint32_t post_counter;            // pictures posted so far
    int32_t grey_index;               // DPB record of the mid-grey stand-in reference
};

// The error flag: raised once per failing unit, moved into the next
// picture's entry when it is set up.
inline void svac3_raise_error(Svac3StreamCtx *h)
{
    if (!h->error_flag_set) {
        h->error_flag = 1;
        h->error_flag_set = 1;
    }
}

#define SVAC3_LOG(h, level, ...) (h)->LogFxn((h)->uiChannelId, (level), __VA_ARGS__)
#define SVAC3_ASSERT_MSG "[%s %d] Assert Warning: condition %s not match.\n"
#define SVAC3_SEC_FAIL_MSG "[%s %d] sec func failed!\n"

#endif

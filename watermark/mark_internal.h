/* Reader context and the steps shared by the reader's source files. */
#ifndef CORVANEX_WATERMARK_MARK_INTERNAL_H
#define CORVANEX_WATERMARK_MARK_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "gen_mark.h"

#define MARK_PAYLOAD_BYTES 84
#define MARK_PAYLOAD_BITS (MARK_PAYLOAD_BYTES * 8)
#define MARK_TEXT_BYTES 64 /* the repeated text at the start of the payload */
#define MARK_CHECK_BYTES 19 /* digest bytes kept after the length byte */
#define MARK_MASK_COUNT 10
#define MARK_MASK_TABLE (MARK_MASK_COUNT * MARK_PAYLOAD_BITS)
#define MARK_MAX_WIDTH 7680
#define MARK_MAX_HEIGHT 4320

/* "step[line]: text" on standard error. */
#define MARK_LOG(step, text) fprintf(stderr, "%s[%d]: %s", (step), __LINE__, (text))

struct watermark_handle {
    uint32_t chroma_width;
    uint32_t chroma_height;
    uint32_t block_cols;
    uint32_t block_rows;
    double threshold;
    uint32_t frame_limit;
    uint32_t parsed_frames;
    uint32_t valid_frames;
    uint8_t *entry_bits;    /* frame_limit x entries */
    float *entry_weights;   /* frame_limit x entries */
    double *entry_medians;  /* entries */
    char *result_text;      /* WATERMARK_TEXT_BUF bytes */
    uint8_t *payload_masks; /* P[k][b] at k * MARK_PAYLOAD_BITS + b */
    uint8_t *frame_masks;   /* F[k][b] likewise */
    /* What the last analysed picture gave: its mask index (-1 when it had
     * none) and its quality. Kept for diagnostics and tests. */
    int32_t last_mask_index;
    double last_quality;
    /* Which stage of the last decision settled the text (enum mark_stage). */
    int32_t decided_by;
};

enum mark_stage {
    MARK_STAGE_NONE = 0,     /* nothing verified, or no decision yet */
    MARK_STAGE_COPY = 5,     /* one copy as it stands */
    MARK_STAGE_MAJORITY = 6, /* the bitwise majority of the copies */
    MARK_STAGE_MAJORITY_REPAIRED = 7,
    MARK_STAGE_BYTE_VOTE = 8, /* the per-byte vote of the copies */
    MARK_STAGE_BYTE_VOTE_REPAIRED = 9
};

#ifdef __cplusplus
extern "C" {
#endif

/* The two constants that tie the reader to the embedder: the offset added to
 * the first digest word to seed the first frame mask, and the pattern rows
 * that derive frame masks 1..9 from it. */
extern const uint32_t kMarkFrameSeedOffset;
extern const uint8_t kMarkPatternRows[MARK_MASK_COUNT - 1][8];

static inline uint32_t mark_cells(const watermark_handle *h) { return (h->block_cols / 2) * (h->block_rows / 2); }
static inline uint32_t mark_entries(const watermark_handle *h) { return 4 * mark_cells(h); }

/* Fills the payload and frame mask tables from the seeds. */
void gen_masks(const uint32_t seeds[4], uint8_t *payload_masks, uint8_t *frame_masks);
/* The text length n (1..64) when the payload's length byte is in range and
 * its check bytes match; 0 otherwise. */
int mark_payload_valid(const uint8_t payload[MARK_PAYLOAD_BYTES]);
/* One picture's contribution; 0, or -1 when the analysis failed. */
int32_t dec_mark_frame(watermark_handle *h, const uint8_t *plane, unsigned pitch);
/* Decides the text into h->result_text; n for a verified text, else 0. */
int32_t get_result(watermark_handle *h);

#ifdef __cplusplus
}
#endif

#endif

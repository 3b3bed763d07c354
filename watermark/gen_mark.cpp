// Watermark reader: entry points, reader context, payload check and masks.
#include "gen_mark.h"

#include <stdlib.h>

#include "bounded.h"
#include "mark_digest.h"
#include "mark_internal.h"

extern "C" {

// Seed offset of the first frame mask and the rows that derive the other nine
// frame masks from it. The rows are distinct non-zero codewords of the [8,4,4]
// extended Hamming code, so any two frame masks differ in half of every
// eight-bit period and a picture's mask index is never ambiguous.
const uint32_t kMarkFrameSeedOffset = 0x2D1B5A37u;
// Row j - 1 is XORed onto frame mask 0, repeating every eight bits, to give mask j. The first row
// flips positions 0, 5, 6 and 7 of each eight, which is 336 of the 672 bits.
const uint8_t kMarkPatternRows[MARK_MASK_COUNT - 1][8] = {
    {1, 0, 0, 0, 0, 1, 1, 1}, {0, 1, 0, 0, 1, 0, 1, 1}, {0, 0, 1, 0, 1, 1, 0, 1},
    {0, 0, 0, 1, 1, 1, 1, 0}, {1, 1, 0, 0, 1, 1, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0},
    {1, 0, 0, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 1, 1, 0}, {0, 1, 0, 1, 0, 1, 0, 1},
};

}  // extern "C"

namespace {

const char kInvalid[] = "invalid parameter!\n";
const char kMallocFailed[] = "malloc failed!\n";
const char kValidFramesZero[] = "======= watermark parses valid frames are 0 !!! =======\n";

// One mask: 672 steps of the C library's sample generator, one bit (bit 16 of
// the new state) per step.
void FillMask(uint32_t seed, uint8_t *mask)
{
    uint32_t s = seed;
    for (int k = 0; k < MARK_PAYLOAD_BITS; ++k) {
        // The product wraps modulo 2^32 and the AND keeps 31 bits, so the seed's top bit has no
        // effect on the mask. Seed 0 steps to 12345 first, whose bit 16 is 0.
        s = (s * 1103515245u + 12345u) & 0x7FFFFFFFu;
        mask[k] = (uint8_t)((s >> 16) & 1u);
    }
}

// Also used after a partly failed allocation, as free accepts null. The pointers are cleared so
// that a second call would free nothing twice.
void FreeBuffers(watermark_handle *h)
{
    free(h->entry_bits);
    free(h->entry_weights);
    free(h->entry_medians);
    free(h->result_text);
    free(h->payload_masks);
    free(h->frame_masks);
    h->entry_bits = nullptr;
    h->entry_weights = nullptr;
    h->entry_medians = nullptr;
    h->result_text = nullptr;
    h->payload_masks = nullptr;
    h->frame_masks = nullptr;
}

// malloc that never confuses an empty request with a failure.
void *Take(size_t bytes) { return malloc(bytes != 0 ? bytes : 1); }

int32_t dec_data_alloc_mem(watermark_handle *h)
{
    const size_t entries = mark_entries(h);
    // frames x entries x 4 must not wrap: a short buffer would be overrun
    // picture after picture.
    if (entries != 0 && (size_t)h->frame_limit > SIZE_MAX / entries / sizeof(float)) {
        MARK_LOG("dec_data_alloc_mem", kMallocFailed);
        return -1;
    }
    // One slot of entries for each picture the reader may take. dec_mark_frame fills the slot
    // numbered valid_frames, which stays below frame_limit because watermark_parses stops at that
    // many pictures.
    const size_t stored = (size_t)h->frame_limit * entries;
    h->entry_bits = (uint8_t *)Take(stored);
    h->entry_weights = (float *)Take(stored * sizeof(float));
    h->entry_medians = (double *)calloc(entries != 0 ? entries : 1, sizeof(double));
    h->result_text = (char *)calloc(WATERMARK_TEXT_BUF, 1);
    h->payload_masks = (uint8_t *)Take(MARK_MASK_TABLE);
    h->frame_masks = (uint8_t *)Take(MARK_MASK_TABLE);
    if (h->entry_bits == nullptr || h->entry_weights == nullptr || h->entry_medians == nullptr ||
        h->result_text == nullptr || h->payload_masks == nullptr || h->frame_masks == nullptr) {
        MARK_LOG("dec_data_alloc_mem", kMallocFailed);
        FreeBuffers(h);
        return -1;
    }
    return 0;
}

int32_t dec_init(watermark_handle *h, const watermark_param *param)
{
    // Blocks are 4x4 chroma samples, each covering 8x8 luma samples, and partial blocks are
    // dropped. A 1920x1080 picture gives a 960x540 chroma plane and 240x135 blocks.
    h->chroma_width = param->width / 2u;
    h->chroma_height = param->height / 2u;
    h->block_cols = param->width / 8u;
    h->block_rows = param->height / 8u;
    // dec_mark_frame counts a picture as valid when the mismatched share of its cell confidence is
    // at most this; 0 would be a perfect match.
    h->threshold = 0.47;
    h->valid_frames = 0;
    h->parsed_frames = 0;
    // Set before dec_data_alloc_mem, which sizes the per-picture buffers from it.
    h->frame_limit = param->frames;
    h->last_mask_index = -1;
    h->last_quality = 0.0;
    if (dec_data_alloc_mem(h) != 0) {
        MARK_LOG("dec_init", kMallocFailed);
        return -1;
    }
    gen_masks(param->seeds, h->payload_masks, h->frame_masks);
    return 0;
}

}  // namespace

extern "C" {

// Hashes the seeds as 16 big-endian bytes, so the masks do not depend on the host's byte order,
// and starts the generator from the digest words.
void gen_masks(const uint32_t seeds[4], uint8_t *payload_masks, uint8_t *frame_masks)
{
    uint8_t message[16];
    for (int i = 0; i < 4; ++i) {
        message[4 * i] = (uint8_t)(seeds[i] >> 24);
        message[4 * i + 1] = (uint8_t)(seeds[i] >> 16);
        message[4 * i + 2] = (uint8_t)(seeds[i] >> 8);
        message[4 * i + 3] = (uint8_t)seeds[i];
    }
    uint32_t w[8];
    get_digest(message, sizeof message, w);

    FillMask(w[0] + kMarkFrameSeedOffset, frame_masks);
    for (int i = 0; i < MARK_MASK_COUNT; ++i) {
        // Eight digest words serve ten masks, so the quotient is added to tell reused words apart:
        // mask 0 starts from w[0], mask 8 from w[0] + 1 and mask 9 from w[1] + 1.
        FillMask(w[i % 8] + (uint32_t)(i / 8), payload_masks + i * MARK_PAYLOAD_BITS);
    }
    for (int j = 1; j < MARK_MASK_COUNT; ++j) {
        uint8_t *mask = frame_masks + j * MARK_PAYLOAD_BITS;
        for (int k = 0; k < MARK_PAYLOAD_BITS; ++k) {
            mask[k] = frame_masks[k] ^ kMarkPatternRows[j - 1][k % 8];
        }
    }
}

// Returns the text length when the payload verifies, else 0. The digest covers the whole text
// field and the length byte, so a changed bit in the unused tail of a short text also fails the
// check.
int mark_payload_valid(const uint8_t payload[MARK_PAYLOAD_BYTES])
{
    const int n = payload[MARK_TEXT_BYTES];
    if (n < 1 || n > MARK_TEXT_BYTES) {
        return 0;
    }
    uint8_t digest[MARK_SHA256_BYTES];
    get_digest_bytes(payload, MARK_TEXT_BYTES + 1, digest);
    for (int i = 0; i < MARK_CHECK_BYTES; ++i) {
        if (digest[i] != payload[MARK_TEXT_BYTES + 1 + i]) {
            return 0;
        }
    }
    return n;
}

int32_t watermark_create(const watermark_param *param, watermark_handle **handle)
{
    if (param == nullptr || handle == nullptr || param->frames == 0 || param->width < 1 ||
        param->width > MARK_MAX_WIDTH || param->height < 1 || param->height > MARK_MAX_HEIGHT) {
        MARK_LOG("watermark_create", kInvalid);
        return -1;
    }
    watermark_handle *h = (watermark_handle *)calloc(1, sizeof(watermark_handle));
    if (h == nullptr) {
        return -1;
    }
    // dec_init has already released its own buffers on failure, so only the context is left to
    // free, and *handle stays as the caller had it.
    if (dec_init(h, param) != 0) {
        free(h);
        return -1;
    }
    *handle = h;
    return 0;
}

int32_t watermark_parses(watermark_handle *handle, const unsigned char *plane, unsigned length, unsigned pitch)
{
    if (handle == nullptr || plane == nullptr) {
        MARK_LOG("watermark_parses", kInvalid);
        return -1;
    }
    // The analysis reads whole 4x4 blocks only, but at the caller's pitch:
    // the plane must reach the last block's last sample at that pitch.
    const uint64_t used_cols = 4ull * handle->block_cols;
    const uint64_t used_rows = 4ull * handle->block_rows;
    bool fits = (uint64_t)length >= (uint64_t)handle->chroma_width * handle->chroma_height;
    if (fits && used_rows > 0) {
        // The last row needs only its used columns, not a full pitch: 240x135 blocks at pitch 1024
        // need 539 * 1024 + 960 = 552896 bytes. Without the used_rows test the subtraction would
        // wrap at 0.
        fits = pitch >= used_cols && (uint64_t)length >= (used_rows - 1) * pitch + used_cols;
    }
    if (!fits) {
        MARK_LOG("watermark_parses", kInvalid);
        return -1;
    }
    if (handle->parsed_frames >= handle->frame_limit) {
        MARK_LOG("watermark_parses", "exceed the frames limit!\n");
        return -1;
    }
    const int32_t ret = dec_mark_frame(handle, plane, pitch);
    // Pictures without a mark and failed analyses count too; refused arguments return earlier and
    // use up nothing.
    handle->parsed_frames++;
    return ret;
}

int32_t watermark_extract(watermark_handle *handle, char *text, unsigned size)
{
    if (handle == nullptr || text == nullptr) {
        MARK_LOG("watermark_extract", kInvalid);
        return -1;
    }
    if (handle->valid_frames == 0) {
        fputs(kValidFramesZero, stdout);
        fflush(stdout);
        return -1;
    }
    const int32_t n = get_result(handle);
    // The terminator must fit as well, so a 64-character text needs size 65; otherwise the length
    // in n is dropped and -1 returned.
    if (strcpy_s(text, size, handle->result_text) != EOK) {
        MARK_LOG("watermark_extract", "strcpy_s failed!\n");
        return -1;
    }
    return n;
}

int32_t watermark_destroy(watermark_handle **handle)
{
    if (handle == nullptr || *handle == nullptr) {
        MARK_LOG("watermark_destroy", kInvalid);
        return -1;
    }
    // Buffers go first, since their pointers live in the context.
    FreeBuffers(*handle);
    free(*handle);
    *handle = nullptr;
    return 0;
}

int32_t zm_watermark_create(const watermark_param *param, watermark_handle **handle)
{
    return watermark_create(param, handle);
}

int32_t zm_watermark_parses(watermark_handle *handle, const unsigned char *plane, unsigned length, unsigned pitch)
{
    return watermark_parses(handle, plane, length, pitch);
}

int32_t zm_watermark_extract(watermark_handle *handle, char *text, unsigned size)
{
    return watermark_extract(handle, text, size);
}

int32_t zm_watermark_destroy(watermark_handle **handle)
{
    return watermark_destroy(handle);
}

}  // extern "C"

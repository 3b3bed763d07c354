/* Watermark reader: recovers the short text a board hides in the chroma of the
 * pictures it encodes. Plain functions, no global state; one reader is used by
 * one thread at a time. Errors are reported on standard error as
 * "<step>[<line>]: <text>". */
#ifndef CORVANEX_WATERMARK_GEN_MARK_H
#define CORVANEX_WATERMARK_GEN_MARK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creation record. */
typedef struct watermark_param {
    uint16_t width;    /* luma width of the pictures, 1..7680 */
    uint16_t height;   /* luma height of the pictures, 1..4320 */
    uint32_t frames;   /* how many pictures the reader will take, at least 1 */
    uint32_t seeds[4]; /* the four seed words that key the masks, as entered */
} watermark_param;

/* Opaque reader context. */
typedef struct watermark_handle watermark_handle;

/* Longest text the payload carries, and the buffer a caller passes to extract. */
#define WATERMARK_TEXT_MAX 64
#define WATERMARK_TEXT_BUF (WATERMARK_TEXT_MAX + 1)

/* 0 and *handle set to a new reader, or -1. */
int32_t zm_watermark_create(const watermark_param *param, watermark_handle **handle);
/* Analyses one 8-bit chroma plane (pitch bytes per row, length bytes readable).
 * 0 (also for a picture that carries no mark), or -1 for refused arguments,
 * a reader that already took its frames, or a failed analysis. */
int32_t zm_watermark_parses(watermark_handle *handle, const unsigned char *plane, unsigned length,
                            unsigned pitch);
/* Decides the text and copies it (zero-terminated) into text[0..size-1].
 * n (1..64) for a verified text; 0 with a best-effort text when nothing
 * verified; -1 for null arguments, no valid picture, or a text that does not
 * fit into size bytes. */
int32_t zm_watermark_extract(watermark_handle *handle, char *text, unsigned size);
/* Frees the reader and sets *handle to null; 0, or -1 when there is none. */
int32_t zm_watermark_destroy(watermark_handle **handle);

/* The module functions the entry points forward to. */
int32_t watermark_create(const watermark_param *param, watermark_handle **handle);
int32_t watermark_parses(watermark_handle *handle, const unsigned char *plane, unsigned length,
                         unsigned pitch);
int32_t watermark_extract(watermark_handle *handle, char *text, unsigned size);
int32_t watermark_destroy(watermark_handle **handle);

#ifdef __cplusplus
}
#endif

#endif

/* SHA-256 (FIPS 180-4) of the watermark reader: the payload check and the mask
 * keys. Streaming form plus the one-block compression, so a caller that tests
 * many messages sharing a first block can keep its midstate. */
#ifndef CORVANEX_WATERMARK_MARK_DIGEST_H
#define CORVANEX_WATERMARK_MARK_DIGEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MARK_SHA256_BLOCK 64
#define MARK_SHA256_BYTES 32

typedef struct mark_sha256 {
    uint32_t state[8];
    uint8_t block[MARK_SHA256_BLOCK];
    size_t fill;    /* bytes waiting in block */
    uint64_t total; /* message bytes so far */
} mark_sha256;

/* The initial hash value H(0). */
void mark_sha256_init(mark_sha256 *ctx);
void mark_sha256_update(mark_sha256 *ctx, const uint8_t *data, size_t len);
/* Pads, processes the last block(s), leaves the final words in ctx->state and
 * writes them out big-endian when digest is not null. */
void mark_sha256_final(mark_sha256 *ctx, uint8_t digest[MARK_SHA256_BYTES]);
/* One application of the compression function to a 64-byte block. */
void mark_sha256_compress(uint32_t state[8], const uint8_t block[MARK_SHA256_BLOCK]);

/* Packs count words from 4*count bytes, most significant byte first. */
void cvt_u8_to_u32(const uint8_t *bytes, uint32_t *words, size_t count);
/* The eight hash words of a message's digest. */
void get_digest(const uint8_t *msg, size_t len, uint32_t words[8]);
/* The digest in its standard byte form. */
void get_digest_bytes(const uint8_t *msg, size_t len, uint8_t digest[MARK_SHA256_BYTES]);

#ifdef __cplusplus
}
#endif

#endif

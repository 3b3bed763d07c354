/*
 * Computes SHA-256 by gathering message bytes into 64-byte blocks and folding each block into
 * eight state words. A context takes init, then updates of any size, then one final, which pads
 * and runs the last compression. get_digest and get_digest_bytes run that sequence on a context of
 * their own and differ only in returning words or bytes.
 */
#include "mark_digest.h"

#include "bounded.h"

namespace {

const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must stay within 1..31, since a shift by 32 is undefined; the callers use 2 to 25.
inline uint32_t Rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

extern "C" {

void cvt_u8_to_u32(const uint8_t *bytes, uint32_t *words, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *b = bytes + 4 * i;
        // The casts come before the shifts because a promoted byte of 0x80 or more would overflow
        // int when shifted by 24. Bytes 01 02 03 04 give 0x01020304.
        words[i] = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    }
}

void mark_sha256_compress(uint32_t state[8], const uint8_t block[MARK_SHA256_BLOCK])
{
    uint32_t w[64];
    cvt_u8_to_u32(block, w, 16);
    for (int t = 16; t < 64; ++t) {
        uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The words move along from h to a, so each takes its neighbour's old value; e needs d
        // before d is replaced.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the old state, not replacing it, chains each block to the ones before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void mark_sha256_init(mark_sha256 *ctx)
{
    for (int i = 0; i < 8; ++i) {
        ctx->state[i] = kInitial[i];
    }
    ctx->fill = 0;
    ctx->total = 0;
}

void mark_sha256_update(mark_sha256 *ctx, const uint8_t *data, size_t len)
{
    ctx->total += len;
    while (len > 0) {
        size_t take = MARK_SHA256_BLOCK - ctx->fill;
        if (take > len) {
            take = len;
        }
        // A whole block is compressed straight from the input, but only when nothing waits. With
        // fill 60, ten bytes instead add 4, which completes the block, then leave 6 waiting.
        if (ctx->fill == 0 && take == MARK_SHA256_BLOCK) {
            mark_sha256_compress(ctx->state, data);
        } else {
            (void)memcpy_s(ctx->block + ctx->fill, MARK_SHA256_BLOCK - ctx->fill, data, take);
            ctx->fill += take;
            if (ctx->fill == MARK_SHA256_BLOCK) {
                mark_sha256_compress(ctx->state, ctx->block);
                // fill is below 64 whenever update returns, which leaves mark_sha256_final room
                // for the 0x80 byte.
                ctx->fill = 0;
            }
        }
        data += take;
        len -= take;
    }
}

void mark_sha256_final(mark_sha256 *ctx, uint8_t digest[MARK_SHA256_BYTES])
{
    uint64_t bits = ctx->total * 8;
    ctx->block[ctx->fill++] = 0x80;
    // The length needs the last 8 bytes. A 55-byte message has fill 56 here and ends in this
    // block; 56 bytes make it 57, so the rest is zeroed and compressed, and the length goes into a
    // further block.
    if (ctx->fill > MARK_SHA256_BLOCK - 8) {
        (void)memset_s(ctx->block + ctx->fill, MARK_SHA256_BLOCK - ctx->fill, 0, MARK_SHA256_BLOCK - ctx->fill);
        mark_sha256_compress(ctx->state, ctx->block);
        ctx->fill = 0;
    }
    (void)memset_s(ctx->block + ctx->fill, MARK_SHA256_BLOCK - ctx->fill, 0, MARK_SHA256_BLOCK - 8 - ctx->fill);
    for (int i = 0; i < 8; ++i) {
        // Big-endian: i = 0 puts the lowest byte at index 63.
        ctx->block[MARK_SHA256_BLOCK - 1 - i] = (uint8_t)(bits >> (8 * i));
    }
    mark_sha256_compress(ctx->state, ctx->block);
    ctx->fill = 0;
    if (digest != nullptr) {
        for (int i = 0; i < 8; ++i) {
            digest[4 * i] = (uint8_t)(ctx->state[i] >> 24);
            digest[4 * i + 1] = (uint8_t)(ctx->state[i] >> 16);
            digest[4 * i + 2] = (uint8_t)(ctx->state[i] >> 8);
            digest[4 * i + 3] = (uint8_t)ctx->state[i];
        }
    }
}

void get_digest(const uint8_t *msg, size_t len, uint32_t words[8])
{
    mark_sha256 ctx;
    mark_sha256_init(&ctx);
    mark_sha256_update(&ctx, msg, len);
    // No byte form is needed here; the final words stay in ctx.state.
    mark_sha256_final(&ctx, nullptr);
    for (int i = 0; i < 8; ++i) {
        words[i] = ctx.state[i];
    }
}

void get_digest_bytes(const uint8_t *msg, size_t len, uint8_t digest[MARK_SHA256_BYTES])
{
    mark_sha256 ctx;
    mark_sha256_init(&ctx);
    mark_sha256_update(&ctx, msg, len);
    mark_sha256_final(&ctx, digest);
}

}  // extern "C"

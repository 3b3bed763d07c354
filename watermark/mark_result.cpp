// The decision over all valid pictures: weighted votes, payload copies,
// digest checks and the repair of up to two wrong bits.
#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "bounded.h"
#include "mark_digest.h"
#include "mark_internal.h"

namespace {

// Total vote weight below this counts as no vote at all; the test keeps get_result from dividing
// zero by zero.
const double kNoWeight = 1e-6;

// Keeps a weight and its bit together, so sorting by weight cannot separate them.
struct Entry {
    float weight;
    uint8_t bit;
};

// Per entry, orders the pictures' estimates by weight (bits move with their
// weights) and keeps the upper-middle weight as the entry's median.
bool SortEntries(watermark_handle *h, size_t entries, uint32_t frames)
{
    // One column buffer serves every entry in turn. If it cannot be allocated, the function
    // returns before any stored estimate has been changed.
    Entry *column = (Entry *)malloc(frames * sizeof(Entry));
    if (column == nullptr) {
        return false;
    }
    for (size_t j = 0; j < entries; ++j) {
        for (uint32_t f = 0; f < frames; ++f) {
            const size_t at = (size_t)f * entries + j;
            column[f].weight = h->entry_weights[at];
            column[f].bit = h->entry_bits[at];
        }
        // Breaking ties on the bit makes the order of equal weights repeatable. After the
        // write-back, row f holds the f-th smallest estimate of each entry and no longer the
        // estimates of one picture.
        std::sort(column, column + frames, [](const Entry &a, const Entry &b) {
            return a.weight < b.weight || (a.weight == b.weight && a.bit < b.bit);
        });
        for (uint32_t f = 0; f < frames; ++f) {
            const size_t at = (size_t)f * entries + j;
            h->entry_weights[at] = column[f].weight;
            h->entry_bits[at] = column[f].bit;
        }
        // With 5 pictures this takes index 2, the true middle; with 4 it also takes index 2, the
        // higher of the two middle weights.
        h->entry_medians[j] = column[frames / 2].weight;
    }
    free(column);
    return true;
}

// Only estimates weighted strictly above their entry's median vote.
void accumulate_bit_weights(const watermark_handle *h, size_t entries, double *total, double *ones)
{
    for (uint32_t f = 0; f < h->valid_frames; ++f) {
        const float *w = h->entry_weights + (size_t)f * entries;
        const uint8_t *b = h->entry_bits + (size_t)f * entries;
        for (size_t j = 0; j < entries; ++j) {
            const double x = w[j];
            // The median itself does not vote. With one or two pictures the median is the largest
            // weight, so nothing votes and both sums stay zero.
            if (x > h->entry_medians[j]) {
                // Four consecutive entries share one cell, matching mark_entries: entries 8 to 11
                // all add to cell 2.
                total[j / 4] += x;
                if (b[j] != 0) {
                    ones[j / 4] += x;
                }
            }
        }
    }
}

// Bit 0 is the top bit of byte 0, so bit 10 is mask 0x20 in byte 1. Flipping the same bit twice
// restores it, which correct_payload_bits uses to undo a trial.
inline void FlipBit(uint8_t *payload, int bit) { payload[bit / 8] ^= (uint8_t)(0x80u >> (bit % 8)); }

// Finishes the digest of a 65-byte candidate from the state after its first
// 64 bytes, and compares the check bytes.
bool CheckFromMidstate(const uint32_t mid[8], const uint8_t *cand)
{
    uint8_t block[MARK_SHA256_BLOCK] = {0};
    block[0] = cand[MARK_TEXT_BYTES];
    block[1] = 0x80;
    // The hashed message is the text plus its length byte: 65 * 8 = 520 bits, or 0x0208, so
    // block[62] is 2 and block[63] is 8. The higher length bytes stay zero.
    const uint32_t bits = (MARK_TEXT_BYTES + 1) * 8;
    block[62] = (uint8_t)(bits >> 8);
    block[63] = (uint8_t)bits;
    uint32_t state[8];
    // Compression updates the state in place, so it runs on a copy; the caller reuses the same mid
    // for many candidates.
    for (int i = 0; i < 8; ++i) {
        state[i] = mid[i];
    }
    mark_sha256_compress(state, block);
    const uint8_t *check = cand + MARK_TEXT_BYTES + 1;
    for (int i = 0; i < MARK_CHECK_BYTES; ++i) {
        // Digest words are read high byte first: check byte 5 is word 1 shifted right by 16.
        if ((uint8_t)(state[i / 4] >> (24 - 8 * (i % 4))) != check[i]) {
            return false;
        }
    }
    return true;
}

// Tested before hashing, because it rejects most damaged length bytes at almost no cost.
inline bool LengthInRange(const uint8_t *cand)
{
    return cand[MARK_TEXT_BYTES] >= 1 && cand[MARK_TEXT_BYTES] <= MARK_TEXT_BYTES;
}

void Midstate(const uint8_t *cand, uint32_t mid[8])
{
    // The context only supplies the initial state. The 64 text bytes form exactly one block, so
    // they are compressed directly without padding.
    mark_sha256 ctx;
    mark_sha256_init(&ctx);
    for (int i = 0; i < 8; ++i) {
        mid[i] = ctx.state[i];
    }
    mark_sha256_compress(mid, cand);
}

// Tries every single and double bit flip in payload order; on success the
// repaired payload is left in payload and its text length returned.
int correct_payload_bits(uint8_t payload[MARK_PAYLOAD_BYTES])
{
    // Trials run on a copy, so a failed search leaves the caller's payload as it was.
    uint8_t cand[MARK_PAYLOAD_BYTES];
    (void)memcpy_s(cand, sizeof cand, payload, MARK_PAYLOAD_BYTES);
    const int text_bits = MARK_TEXT_BYTES * 8;
    uint32_t base_mid[8];
    Midstate(cand, base_mid);
    // For each first bit a, the single flip is tried and then its pairs, up to 672 single flips
    // and 225,456 pairs. The first candidate that verifies wins. The unflipped payload is not
    // tried here; get_result checks it beforehand.
    for (int a = 0; a < MARK_PAYLOAD_BITS; ++a) {
        FlipBit(cand, a);
        // Flips beyond the first 64 bytes leave the first block's state alone.
        uint32_t mid_a[8];
        if (a < text_bits) {
            Midstate(cand, mid_a);
        } else {
            for (int i = 0; i < 8; ++i) {
                mid_a[i] = base_mid[i];
            }
        }
        bool found = LengthInRange(cand) && CheckFromMidstate(mid_a, cand);
        for (int b = a + 1; !found && b < MARK_PAYLOAD_BITS; ++b) {
            FlipBit(cand, b);
            if (LengthInRange(cand)) {
                // Since b is above a, a b outside the text leaves only flip a able to affect the
                // first block, and mid_a already includes it.
                if (b < text_bits) {
                    uint32_t mid_ab[8];
                    Midstate(cand, mid_ab);
                    found = CheckFromMidstate(mid_ab, cand);
                } else {
                    found = CheckFromMidstate(mid_a, cand);
                }
            }
            // On success the second flip must stay in cand, which is copied out below.
            if (!found) {
                FlipBit(cand, b);
            }
        }
        if (found) {
            (void)memcpy_s(payload, MARK_PAYLOAD_BYTES, cand, sizeof cand);
            return cand[MARK_TEXT_BYTES];
        }
        FlipBit(cand, a);
    }
    return 0;
}

inline int PopCount(unsigned v)
{
    int n = 0;
    // Each step clears the lowest set bit, so 1100 becomes 1000, then 0, and the count is 2.
    for (; v != 0; v &= v - 1) {
        ++n;
    }
    return n;
}

// Per byte position, the value nearest (in weighted bit distance) to the
// copies' other values; the first of equals wins, and no copies give 0.
void vote_payload_byte(const uint8_t *copies, size_t n_copies, uint8_t payload[MARK_PAYLOAD_BYTES])
{
    // A byte has 256 possible values, so these arrays cannot overflow however many copies there
    // are.
    uint8_t values[256];
    size_t counts[256];
    for (int i = 0; i < MARK_PAYLOAD_BYTES; ++i) {
        size_t distinct = 0;
        for (size_t k = 0; k < n_copies; ++k) {
            const uint8_t v = copies[k * MARK_PAYLOAD_BYTES + i];
            size_t d = 0;
            while (d < distinct && values[d] != v) {
                ++d;
            }
            if (d == distinct) {
                values[distinct] = v;
                counts[distinct] = 0;
                ++distinct;
            }
            counts[d]++;
        }
        uint8_t best = 0;
        size_t best_cost = 0;
        for (size_t u = 0; u < distinct; ++u) {
            size_t cost = 0;
            for (size_t v = 0; v < distinct; ++v) {
                if (v != u) {
                    // For copies 0x41, 0x41 and 0x43, choosing 0x41 costs 1 and choosing 0x43
                    // costs 2, so 0x41 wins. Unlike the bitwise majority, the result is always a
                    // value that some copy held.
                    cost += counts[v] * (size_t)PopCount((unsigned)(values[u] ^ values[v]));
                }
            }
            if (u == 0 || cost < best_cost) {
                best = values[u];
                best_cost = cost;
            }
        }
        payload[i] = best;
    }
}

int32_t StoreText(watermark_handle *h, const uint8_t *payload, int n, mark_stage stage)
{
    h->decided_by = stage;
    (void)memcpy_s(h->result_text, WATERMARK_TEXT_BUF, payload, (size_t)n);
    h->result_text[n] = '\0';
    return n;
}

// Releases the buffers on every return path; a null member is harmless to free, so a partly failed
// allocation needs no special handling.
struct WorkAreas {
    double *total = nullptr;
    double *ones = nullptr;
    uint8_t *packed = nullptr;
    ~WorkAreas()
    {
        free(total);
        free(ones);
        free(packed);
    }
};

}  // namespace

// Runs the checks from cheapest to most costly and stops at the first payload that verifies.
extern "C" int32_t get_result(watermark_handle *h)
{
    const uint32_t cells = mark_cells(h);
    const size_t entries = mark_entries(h);
    const size_t packed_bytes = cells / 8 + 1;
    h->decided_by = MARK_STAGE_NONE;
    WorkAreas work;
    // At least one element is requested because a zero-size calloc may return null, which would
    // look like a failure.
    work.total = (double *)calloc(cells != 0 ? cells : 1, sizeof(double));
    work.ones = (double *)calloc(cells != 0 ? cells : 1, sizeof(double));
    work.packed = (uint8_t *)calloc(packed_bytes, 1);
    if (work.total == nullptr || work.ones == nullptr || work.packed == nullptr ||
        !SortEntries(h, entries, h->valid_frames)) {
        MARK_LOG("get_result", "malloc failed!\n");
        return 0;
    }

    accumulate_bit_weights(h, entries, work.total, work.ones);
    for (uint32_t l = 0; l < cells; ++l) {
        // A cell without votes reads as 1, and so does an exact tie.
        const bool one = work.total[l] < kNoWeight || work.ones[l] / work.total[l] >= 0.5;
        if (one) {
            work.packed[l / 8] |= (uint8_t)(0x80u >> (l % 8));
        }
    }

    // Cells past the last whole copy are ignored: 1500 cells give 2 copies and leave 156 unused. A
    // copy fills whole bytes, so copy k starts at byte 84 * k.
    const size_t n_copies = cells / MARK_PAYLOAD_BITS;
    for (size_t k = 0; k < n_copies; ++k) {
        const uint8_t *copy = work.packed + k * MARK_PAYLOAD_BYTES;
        const int n = mark_payload_valid(copy);
        if (n > 0) {
            return StoreText(h, copy, n, MARK_STAGE_COPY);
        }
    }

    uint8_t payload[MARK_PAYLOAD_BYTES];
    // Half the copies, rounded up, so ties set the bit: 4 copies need 2 and 5 need 3.
    const size_t need = (n_copies + 1) / 2;
    for (int i = 0; i < MARK_PAYLOAD_BYTES; ++i) {
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t m = (uint8_t)(0x80u >> bit);
            size_t set = 0;
            for (size_t k = 0; k < n_copies; ++k) {
                set += (work.packed[k * MARK_PAYLOAD_BYTES + i] & m) != 0;
            }
            if (set >= need) {
                byte |= m;
            }
        }
        payload[i] = byte;
    }
    int n = mark_payload_valid(payload);
    if (n > 0) {
        return StoreText(h, payload, n, MARK_STAGE_MAJORITY);
    }
    n = correct_payload_bits(payload);
    if (n > 0) {
        return StoreText(h, payload, n, MARK_STAGE_MAJORITY_REPAIRED);
    }

    // Overwrites every payload byte, so nothing of the majority attempt carries over.
    vote_payload_byte(work.packed, n_copies, payload);
    n = mark_payload_valid(payload);
    if (n > 0) {
        return StoreText(h, payload, n, MARK_STAGE_BYTE_VOTE);
    }
    n = correct_payload_bits(payload);
    if (n > 0) {
        return StoreText(h, payload, n, MARK_STAGE_BYTE_VOTE_REPAIRED);
    }

    // Nothing verified: hand out the byte vote's text bytes as they stand.
    payload[MARK_TEXT_BYTES] = 0;
    (void)strcpy_s(h->result_text, WATERMARK_TEXT_BUF, (const char *)payload);
    // The text is unverified here, and only the zero return and MARK_STAGE_NONE tell the caller
    // so.
    return 0;
}

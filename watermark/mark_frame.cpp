// One picture's contribution: the block responses, the picture's frame mask
// and quality, and, for a valid picture, four weighted bit estimates per cell.
#include <math.h>
#include <stdlib.h>

#include "bounded.h"
#include "mark_internal.h"

namespace {

const double kSampleGain = 1.3;
// Per-sample weights inside a 4x4 block, top row first; they sum to 26.2.
const double kBlockWeight[4][4] = {
    {1.8, 1.8, 1.8, 1.8}, {1.8, 1.2, 1.2, 1.8}, {1.8, 1.2, 1.0, 1.8}, {1.8, 1.8, 1.8, 1.8}};
const float kBlockWeightSum = 26.2f;
const double kSpreadFactor = 0.11;
const double kSpreadLimit = 5.0;
const double kSpreadDivisor = 3.0;
const float kHighPass[7] = {0.0107142897f, -0.0535714291f, -0.2607142925f, 0.6071428657f,
                            -0.2607142925f, -0.0535714291f, 0.0107142897f};
const float kSmooth[7] = {0.0f, -0.05f, 0.25f, 0.6f, 0.25f, -0.05f, 0.0f};
const double kFlatLimit = 1e-6;
const float kFlatWeight = 100000.0f;
const double kWeightScale = 10.0;
const double kNoQuality = 99999.9;
// The filters reach three blocks beyond each side, the spread three blocks
// to the right and down: smaller maps are not analysed.
const uint32_t kMinBlocks = 6;

struct Maps {
    float *block = nullptr;
    float *spread = nullptr;
    float *f1 = nullptr;
    float *f2 = nullptr;
    float *f3 = nullptr;
    float *scratch = nullptr;
    uint8_t *sign = nullptr;

    ~Maps()
    {
        free(block);
        free(spread);
        free(f1);
        free(f2);
        free(f3);
        free(scratch);
        free(sign);
    }
};

void BuildBlockMap(const uint8_t *plane, unsigned pitch, uint32_t bw, uint32_t bh, float *block)
{
    // Every product single(v x 1.3) x weight, exactly as computed per sample.
    double product[4][4][256];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            for (int v = 0; v < 256; ++v) {
                product[r][c][v] = (double)(float)(v * kSampleGain) * kBlockWeight[r][c];
            }
        }
    }
    for (uint32_t by = 0; by < bh; ++by) {
        float *out = block + (size_t)by * bw;
        for (uint32_t bx = 0; bx < bw; ++bx) {
            out[bx] = 0.0f;
        }
        for (uint32_t r = 0; r < 4; ++r) {
            const uint8_t *row = plane + (size_t)(4 * by + r) * pitch;
            const double(*prod)[256] = product[r];
            for (uint32_t bx = 0; bx < bw; ++bx) {
                const uint8_t *s = row + 4 * bx;
                // Sample order and single-precision rounding after every
                // sample, as the block sum is defined.
                float b = out[bx];
                b = (float)(prod[0][s[0]] + (double)b);
                b = (float)(prod[1][s[1]] + (double)b);
                b = (float)(prod[2][s[2]] + (double)b);
                b = (float)(prod[3][s[3]] + (double)b);
                out[bx] = b;
            }
        }
        for (uint32_t bx = 0; bx < bw; ++bx) {
            out[bx] = out[bx] / kBlockWeightSum;
        }
    }
}

// Spread of the block map over the 3x3 blocks whose top-left block is the
// block itself; the last two columns and rows repeat the last computed one.
int32_t cal_mean_and_std(const float *block, uint32_t bw, uint32_t bh, float *spread)
{
    for (uint32_t by = 0; by + 2 < bh; ++by) {
        float *out = spread + (size_t)by * bw;
        for (uint32_t bx = 0; bx + 2 < bw; ++bx) {
            float sum = 0.0f;
            for (uint32_t dy = 0; dy < 3; ++dy) {
                for (uint32_t dx = 0; dx < 3; ++dx) {
                    sum += block[(size_t)(by + dy) * bw + bx + dx];
                }
            }
            const float mean = (float)(sum * kSpreadFactor);
            float q = 0.0f;
            for (uint32_t dy = 0; dy < 3; ++dy) {
                for (uint32_t dx = 0; dx < 3; ++dx) {
                    const float d = block[(size_t)(by + dy) * bw + bx + dx] - mean;
                    q += d * d;
                }
            }
            const float d = (float)sqrt(q * kSpreadFactor);
            out[bx] = d <= kSpreadLimit ? (float)(d / kSpreadDivisor) : d;
        }
        out[bw - 2] = out[bw - 3];
        out[bw - 1] = out[bw - 3];
    }
    const size_t row_bytes = (size_t)bw * sizeof(float);
    for (uint32_t by = bh - 2; by < bh; ++by) {
        if (memcpy_s(spread + (size_t)by * bw, row_bytes, spread + (size_t)(bh - 3) * bw, row_bytes) != EOK) {
            MARK_LOG("cal_mean_and_std", "memcpy_s error!");
            return -1;
        }
    }
    return 0;
}

// Mirror an index into 0..n-1 without repeating the edge element.
inline uint32_t Mirror(int64_t i, uint32_t n)
{
    if (i < 0) {
        return (uint32_t)-i;
    }
    if (i >= (int64_t)n) {
        return (uint32_t)(2 * ((int64_t)n - 1) - i);
    }
    return (uint32_t)i;
}

// One 7-tap output: sum of kernel[t] x input(i - 3 + t) in single precision,
// taps in order.
inline float Tap7(const float *k, float a, float b, float c, float d, float e, float f, float g)
{
    float acc = 0.0f;
    acc += k[0] * a;
    acc += k[1] * b;
    acc += k[2] * c;
    acc += k[3] * d;
    acc += k[4] * e;
    acc += k[5] * f;
    acc += k[6] * g;
    return acc;
}

// Separable 7-tap filter: along the rows with kh, then down the columns of
// that result with kv.
void filter_7tap(const float *in, uint32_t bw, uint32_t bh, const float *kh, const float *kv, float *scratch,
                 float *out)
{
    for (uint32_t y = 0; y < bh; ++y) {
        const float *row = in + (size_t)y * bw;
        float *dst = scratch + (size_t)y * bw;
        for (uint32_t x = 0; x < bw; ++x) {
            if (x >= 3 && x + 3 < bw) {
                const float *p = row + x - 3;
                dst[x] = Tap7(kh, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
            } else {
                float v[7];
                for (int t = 0; t < 7; ++t) {
                    v[t] = row[Mirror((int64_t)x - 3 + t, bw)];
                }
                dst[x] = Tap7(kh, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
            }
        }
    }
    for (uint32_t y = 0; y < bh; ++y) {
        const float *src[7];
        for (int t = 0; t < 7; ++t) {
            src[t] = scratch + (size_t)Mirror((int64_t)y - 3 + t, bh) * bw;
        }
        float *dst = out + (size_t)y * bw;
        for (uint32_t x = 0; x < bw; ++x) {
            dst[x] = Tap7(kv, src[0][x], src[1][x], src[2][x], src[3][x], src[4][x], src[5][x], src[6][x]);
        }
    }
}

// Cell decisions, then the first frame mask with the smallest weighted
// mismatch. Returns the mask index (-1 when out of memory) and the quality.
int32_t find_mask_idx(const watermark_handle *h, const uint8_t *sign, const float *weight, double *quality)
{
    const uint32_t bw = h->block_cols;
    const uint32_t cw = bw / 2;
    const uint32_t ch = h->block_rows / 2;
    const uint32_t cells = cw * ch;
    uint8_t *bits = (uint8_t *)malloc(cells != 0 ? cells : 1);
    double *conf = (double *)malloc((cells != 0 ? cells : 1) * sizeof(double));
    if (bits == nullptr || conf == nullptr) {
        MARK_LOG("find_mask_idx", "malloc failed!\n");
        free(bits);
        free(conf);
        return -1;
    }
    double total = 0.0;
    for (uint32_t cy = 0; cy < ch; ++cy) {
        for (uint32_t cx = 0; cx < cw; ++cx) {
            const size_t tl = (size_t)cy * bw + cx;
            const size_t tr = tl + cw;
            const size_t bl = tl + (size_t)ch * bw;
            const size_t br = bl + cw;
            const float wtl = weight[tl], wtr = weight[tr], wbl = weight[bl], wbr = weight[br];
            const int stl = sign[tl], str = sign[tr], sbl = sign[bl], sbr = sign[br];
            const float m = ((wtl + wtr) * (float)(stl ^ str) + (wbl + wbr) * (float)(sbl ^ sbr) +
                             (wtl + wbl) * (float)(stl ^ sbl) + (wtr + wbr) * (float)(str ^ sbr)) /
                            (2.0f * (wtl + wtr + wbl + wbr));
            const size_t l = (size_t)cy * cw + cx;
            conf[l] = 2.0 * fabs((double)m - 0.5);
            bits[l] = m >= 0.5f ? 1 : 0;
            total += conf[l];
        }
    }
    int32_t best = 0;
    double best_mismatch = 0.0;
    for (int32_t j = 0; j < MARK_MASK_COUNT; ++j) {
        const uint8_t *mask = h->frame_masks + j * MARK_PAYLOAD_BITS;
        double mismatch = 0.0;
        uint32_t b = 0; // l mod 672
        for (uint32_t l = 0; l < cells; ++l) {
            // Branch-free: adding 0.0 for a matching cell leaves the sum as is.
            mismatch += conf[l] * (double)(bits[l] ^ mask[b]);
            if (++b == MARK_PAYLOAD_BITS) {
                b = 0;
            }
        }
        if (j == 0 || mismatch < best_mismatch) {
            best = j;
            best_mismatch = mismatch;
        }
    }
    *quality = total >= kFlatLimit ? (double)(float)(best_mismatch / total) : (double)(float)kNoQuality;
    free(bits);
    free(conf);
    return best;
}

}  // namespace

extern "C" int32_t dec_mark_frame(watermark_handle *h, const uint8_t *plane, unsigned pitch)
{
    const uint32_t bw = h->block_cols;
    const uint32_t bh = h->block_rows;
    h->last_mask_index = -1;
    h->last_quality = kNoQuality;
    if (bw == 0 && bh >= 3) {
        // No block columns: there is no deviation row to repeat.
        MARK_LOG("cal_mean_and_std", "memcpy_s error!");
        MARK_LOG("dec_mark_frame", "cal_mean_and_std failed!\n");
        return -1;
    }
    if (bw < kMinBlocks || bh < kMinBlocks) {
        return 0;
    }

    const size_t count = (size_t)bw * bh;
    Maps maps;
    float **floats[] = {&maps.block, &maps.spread, &maps.f1, &maps.f2, &maps.f3, &maps.scratch};
    for (float **map : floats) {
        *map = (float *)malloc(count * sizeof(float));
        if (*map == nullptr) {
            MARK_LOG("dec_mark_frame", "malloc failed!!!\n");
            return -1;
        }
    }
    maps.sign = (uint8_t *)malloc(count);
    if (maps.sign == nullptr) {
        MARK_LOG("dec_mark_frame", "malloc failed!!!\n");
        return -1;
    }

    BuildBlockMap(plane, pitch, bw, bh, maps.block);
    if (cal_mean_and_std(maps.block, bw, bh, maps.spread) != 0) {
        MARK_LOG("dec_mark_frame", "cal_mean_and_std failed!\n");
        return -1;
    }
    filter_7tap(maps.block, bw, bh, kSmooth, kHighPass, maps.scratch, maps.f1);
    filter_7tap(maps.block, bw, bh, kHighPass, kSmooth, maps.scratch, maps.f2);
    filter_7tap(maps.block, bw, bh, kHighPass, kHighPass, maps.scratch, maps.f3);

    // The weights overwrite the first filtered map once it is used.
    float *weight = maps.f1;
    for (size_t i = 0; i < count; ++i) {
        const float s = maps.spread[i];
        if (s < kFlatLimit) {
            // A flat neighbourhood: response 9999, so sign 0 and a large weight.
            maps.sign[i] = 0;
            weight[i] = kFlatWeight;
        } else {
            const float r = ((maps.f1[i] + maps.f2[i]) + maps.f3[i]) / 3.0f / s;
            maps.sign[i] = r <= 0.0f ? 1 : 0;
            weight[i] = (float)((fabs((double)r) + 1.0) * kWeightScale);
        }
    }

    double quality = kNoQuality;
    const int32_t j = find_mask_idx(h, maps.sign, weight, &quality);
    if (j < 0) {
        return -1;
    }
    h->last_mask_index = j;
    h->last_quality = quality;
    if (!(quality <= h->threshold)) {
        return 0;
    }

    const uint32_t cw = bw / 2;
    const uint32_t ch = bh / 2;
    const size_t entries = mark_entries(h);
    uint8_t *bits = h->entry_bits + (size_t)h->valid_frames * entries;
    float *weights = h->entry_weights + (size_t)h->valid_frames * entries;
    const uint8_t *pmask = h->payload_masks + j * MARK_PAYLOAD_BITS;
    const uint8_t *fmask = h->frame_masks + j * MARK_PAYLOAD_BITS;
    size_t b = 0; // l mod 672
    for (uint32_t cy = 0; cy < ch; ++cy) {
        for (uint32_t cx = 0; cx < cw; ++cx, b = b + 1 == MARK_PAYLOAD_BITS ? 0 : b + 1) {
            const size_t l = (size_t)cy * cw + cx;
            const uint8_t p = pmask[b];
            const uint8_t f = fmask[b];
            const size_t tl = (size_t)cy * bw + cx;
            const size_t quad[4] = {tl, tl + cw, tl + (size_t)ch * bw, tl + (size_t)ch * bw + cw};
            const uint8_t flip[4] = {p, (uint8_t)(p ^ f), (uint8_t)(p ^ f), p};
            for (int t = 0; t < 4; ++t) {
                weights[4 * l + t] = weight[quad[t]];
                bits[4 * l + t] = (uint8_t)(maps.sign[quad[t]] ^ flip[t]);
            }
        }
    }
    h->valid_frames++;
    return 0;
}

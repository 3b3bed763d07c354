// SSE4.1 twins of the PCM, vertical, horizontal and bilinear intra
// predictors. Unaligned loads and stores; each writes only its n x n block.
#include <smmintrin.h>

#include <cstring>

#include "simd/recon_sse4.h"

namespace {

// Stores the low four bytes as they are, with no packing, so callers must have narrowed the lanes
// to bytes already.
inline void Store4(uint8_t *p, __m128i v)
{
    const int32_t w = _mm_cvtsi128_si32(v);
    std::memcpy(p, &w, 4);
}

template <int N> void Pcm(int32_t stride, const int16_t *pcm, uint8_t *dst)
{
    // Keeps the low byte of each value, as a cast to uint8_t would. Without the mask the
    // saturating pack would turn 256 into 255 instead of 0, and -1 into 0 instead of 255.
    const __m128i mask = _mm_set1_epi16(0xff);
    for (int v = 0; v < N; ++v) {
        uint8_t *row = dst + static_cast<intptr_t>(v) * stride;
        // PCM rows lie back to back, N values each, independent of the picture stride.
        const int16_t *src = pcm + v * N;
        if constexpr (N == 4) {
            const __m128i s = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src)), mask);
            Store4(row, _mm_packus_epi16(s, s));
        } else if constexpr (N == 8) {
            const __m128i s = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)), mask);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row), _mm_packus_epi16(s, s));
        } else {
            for (int x = 0; x < N; x += 16) {
                const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)), mask);
                const __m128i b =
                    _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x + 8)), mask);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x), _mm_packus_epi16(a, b));
            }
        }
    }
}

template <int N> void Ver(const uint8_t *top, int32_t stride, uint8_t *dst)
{
    if constexpr (N == 4) {
        int32_t w;
        std::memcpy(&w, top, 4);
        for (int v = 0; v < 4; ++v) std::memcpy(dst + static_cast<intptr_t>(v) * stride, &w, 4);
    } else if constexpr (N == 8) {
        const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(top));
        for (int v = 0; v < 8; ++v) _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + intptr_t(v) * stride), t);
    } else {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(top));
        // The second half is loaded only for N = 32; for N = 16 the reference is not read beyond
        // its 16 bytes.
        const __m128i t1 = N == 32 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(top + 16)) : t0;
        for (int v = 0; v < N; ++v) {
            uint8_t *row = dst + static_cast<intptr_t>(v) * stride;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row), t0);
            if (N == 32) _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 16), t1);
        }
    }
}

template <int N> void Hor(const uint8_t *left, int32_t stride, uint8_t *dst)
{
    for (int v = 0; v < N; ++v) {
        uint8_t *row = dst + static_cast<intptr_t>(v) * stride;
        // One left sample fills the whole row, so left must hold N samples, one per row.
        const __m128i s = _mm_set1_epi8(static_cast<char>(left[v]));
        if constexpr (N == 4) {
            Store4(row, s);
        } else if constexpr (N == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row), s);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row), s);
            if (N == 32) _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 16), s);
        }
    }
}

// Every size other than 4, 8 and 16 yields 5, so this holds only for the four square sizes.
template <int N> constexpr int Log2() { return N == 4 ? 2 : N == 8 ? 3 : N == 16 ? 4 : 5; }

// Four columns per vector in 32-bit lanes:
// ((X + Y) << k) + u v w + 2^(2k) >> (2k + 1), with Y grown row by row.
template <int N> void Bil(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst)
{
    constexpr int k = Log2<N>();
    constexpr int G = N / 4;
    // a ends the top reference and b ends the left one; they act as the targets for horizontal and
    // vertical interpolation. w is twice their rounded mean minus their sum, so it is 0 when a + b
    // is even and 1 when it is odd.
    const int32_t a = top[N - 1];
    const int32_t b = left[N - 1];
    const int32_t w = 2 * ((a + b + 1) >> 1) - a - b;
    __m128i y[G], dy[G], col1[G], col0[G];
    for (int g = 0; g < G; ++g) {
        const __m128i t = _mm_cvtepu8_epi32(_mm_cvtsi32_si128([&] {
            int32_t v;
            std::memcpy(&v, top + 4 * g, 4);
            return v;
        }()));
        // Y for row v is (t << k) + (b - t) * (v + 1). The start value already contains one step,
        // and adding dy after each row replaces a multiplication.
        dy[g] = _mm_sub_epi32(_mm_set1_epi32(b), t);
        y[g] = _mm_add_epi32(_mm_slli_epi32(t, k), dy[g]); // row 0
        // col0 holds the column number u for the u v w term; col1 holds u + 1, the weight of the
        // step from the left sample towards a.
        col0[g] = _mm_setr_epi32(4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3);
        col1[g] = _mm_add_epi32(col0[g], _mm_set1_epi32(1));
    }
    const __m128i round = _mm_set1_epi32(1 << (2 * k));
    const __m128i zero = _mm_setzero_si128();
    const __m128i max = _mm_set1_epi32(255);
    for (int v = 0; v < N; ++v) {
        const int32_t l = left[v];
        const __m128i lk = _mm_set1_epi32(l << k);
        const __m128i al = _mm_set1_epi32(a - l);
        const __m128i vw = _mm_set1_epi32(v * w);
        alignas(16) uint8_t out[N < 16 ? 16 : N];
        for (int g = 0; g < G; ++g) {
            // X is (l << k) + (a - l) * (u + 1). For N = 4 with top all 100 and left all 50, the
            // first sample has X = 250, Y = 350 and w = 0, giving (600 * 4 + 16) >> 5 = 75.
            const __m128i x = _mm_add_epi32(lk, _mm_mullo_epi32(al, col1[g]));
            __m128i s = _mm_slli_epi32(_mm_add_epi32(x, y[g]), k);
            s = _mm_add_epi32(_mm_add_epi32(s, _mm_mullo_epi32(col0[g], vw)), round);
            // X and Y each carry a factor 2^k and the shift adds another. Their sum doubles the
            // value, so the total shift is 2k + 1, and half of that divisor, 2^(2k), was added for
            // rounding.
            s = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(s, 2 * k + 1), zero), max);
            const __m128i p = _mm_packs_epi32(s, s);
            Store4(out + 4 * g, _mm_packus_epi16(p, p));
            // Must follow the use of y[g] above: the vector already belongs to the current row and
            // is now moved on to the next.
            y[g] = _mm_add_epi32(y[g], dy[g]);
        }
        // The row is assembled in a local buffer and exactly N bytes are copied, so nothing to the
        // right of the block is touched.
        std::memcpy(dst + static_cast<intptr_t>(v) * stride, out, N);
    }
}

} // namespace

// As with the interpolation bindings, extern gives these constants external linkage so that other
// translation units can refer to them.
#define SVAC3_DEFINE_INTRA_SSE4(n)                                                                             \
    extern const Svac3PcmFxn svac3_intra_pcm##n##_sse4 = Pcm<n>;                                               \
    extern const Svac3IntraOneRefFxn svac3_intra_verpred##n##_sse4 = Ver<n>;                                   \
    extern const Svac3IntraOneRefFxn svac3_intra_horpred##n##_sse4 = Hor<n>;                                   \
    extern const Svac3IntraTwoRefFxn svac3_intra_bilpred##n##_sse4 = Bil<n>;
SVAC3_SQUARE_SIZES(SVAC3_DEFINE_INTRA_SSE4)

// ---- Blocks of w x h (sides 4..32) ----
namespace {

inline void StoreRow(uint8_t *row, const uint8_t *src, int32_t w)
{
    std::memcpy(row, src, static_cast<size_t>(w));
}

// Returns the smallest k with 2^k >= n, which is the exact logarithm only for powers of two. The
// bilinear predictor relies on that for its shifts.
inline int Log2Of(int n)
{
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

} // namespace

void svac3_intra_pcm_rect_sse4(int32_t stride, const int16_t *pcm, uint8_t *dst, int32_t w, int32_t h)
{
    const __m128i mask = _mm_set1_epi16(0xff);
    for (int v = 0; v < h; ++v) {
        uint8_t *row = dst + static_cast<intptr_t>(v) * stride;
        // Rows are w values apart here, so the PCM buffer is packed to the block width.
        const int16_t *src = pcm + v * w;
        if (w == 4) {
            const __m128i s = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src)), mask);
            Store4(row, _mm_packus_epi16(s, s));
        } else if (w == 8) {
            const __m128i s = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src)), mask);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row), _mm_packus_epi16(s, s));
        } else {
            // Reached for widths other than 4 and 8. Each step writes 16 bytes, so w has to be a
            // multiple of 16 or the last step would run past the block.
            for (int x = 0; x < w; x += 16) {
                const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)), mask);
                const __m128i b =
                    _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x + 8)), mask);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x), _mm_packus_epi16(a, b));
            }
        }
    }
}

void svac3_intra_verpred_rect_sse4(const uint8_t *top, int32_t stride, uint8_t *dst, int32_t w, int32_t h)
{
    // Copying w bytes first lets the full 16-byte loads run without reading past the end of top.
    // For narrow blocks the rest of t is never set, and the stores below, chosen by w, leave it
    // out.
    alignas(16) uint8_t t[32];
    std::memcpy(t, top, static_cast<size_t>(w));
    const __m128i t0 = _mm_load_si128(reinterpret_cast<const __m128i *>(t));
    const __m128i t1 = _mm_load_si128(reinterpret_cast<const __m128i *>(t + 16));
    for (int v = 0; v < h; ++v) {
        uint8_t *row = dst + static_cast<intptr_t>(v) * stride;
        if (w == 4) {
            Store4(row, t0);
        } else if (w == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row), t0);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row), t0);
            if (w == 32) _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 16), t1);
        }
    }
}

void svac3_intra_horpred_rect_sse4(const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w, int32_t h)
{
    for (int v = 0; v < h; ++v) {
        uint8_t *row = dst + static_cast<intptr_t>(v) * stride;
        const __m128i s = _mm_set1_epi8(static_cast<char>(left[v]));
        if (w == 4) {
            Store4(row, s);
        } else if (w == 8) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row), s);
        } else {
            // Widths 16 and 32 share this store; 32 adds a second one for the right half.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row), s);
            if (w == 32) _mm_storeu_si128(reinterpret_cast<__m128i *>(row + 16), s);
        }
    }
}

// Four columns per vector in 32-bit lanes:
// ((X << kh) + (Y << kw) + u v wt + 2^(kw + kh)) >> (kw + kh + 1), Y grown row by row.
void svac3_intra_bilpred_rect_sse4(const uint8_t *top, const uint8_t *left, int32_t stride, uint8_t *dst, int32_t w,
                                   int32_t h)
{
    // Indexed by the difference of the side logarithms. Each weight approximates 64 / (2^d + 1),
    // replacing a division: 21 stands for a third and 13 for a fifth, in units of 1/64. Entry 0 is
    // a filler, as equal sides take the plain mean.
    static const int kWeight[6] = {-1, 21, 13, 7, 4, 2};
    const int kw = Log2Of(w), kh = Log2Of(h);
    const int m = kw < kh ? kw : kh;
    const int d = kw > kh ? kw - kh : kh - kw;
    const int32_t a = top[w - 1];
    const int32_t b = left[h - 1];
    // Corner estimate from the two reference ends, weighted by the side lengths. For 8 x 4 with a
    // = 90 and b = 60, it is ((720 + 240) * 21 + 128) >> 8 = 79, where an exact division would
    // give 80; wt is then 158 - 150 = 8.
    const int32_t c = kw == kh ? (a + b + 1) >> 1 : (((a << kw) + (b << kh)) * kWeight[d] + (1 << (m + 5))) >> (m + 6);
    const int32_t wt = 2 * c - a - b;
    // Four columns per vector, so the arrays of eight cover widths up to 32 and w must be a
    // multiple of 4.
    const int G = w / 4;
    __m128i y[8], dy[8], col1[8], col0[8];
    for (int g = 0; g < G; ++g) {
        int32_t v4;
        std::memcpy(&v4, top + 4 * g, 4);
        const __m128i t = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v4));
        dy[g] = _mm_sub_epi32(_mm_set1_epi32(b), t);
        // Y is scaled by the height and X further down by the width, because each runs along its
        // own side.
        y[g] = _mm_add_epi32(_mm_sll_epi32(t, _mm_cvtsi32_si128(kh)), dy[g]); // row 0
        col0[g] = _mm_setr_epi32(4 * g, 4 * g + 1, 4 * g + 2, 4 * g + 3);
        col1[g] = _mm_add_epi32(col0[g], _mm_set1_epi32(1));
    }
    const __m128i round = _mm_set1_epi32(1 << (kw + kh));
    // The shift counts are known only at run time and are kept in vector registers for the sll and
    // sra forms.
    const __m128i shW = _mm_cvtsi32_si128(kw), shH = _mm_cvtsi32_si128(kh), shOut = _mm_cvtsi32_si128(kw + kh + 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i max = _mm_set1_epi32(255);
    for (int v = 0; v < h; ++v) {
        const int32_t l = left[v];
        const __m128i lk = _mm_set1_epi32(l << kw);
        const __m128i al = _mm_set1_epi32(a - l);
        const __m128i vw = _mm_set1_epi32(v * wt);
        alignas(16) uint8_t out[32];
        for (int g = 0; g < G; ++g) {
            const __m128i x = _mm_add_epi32(lk, _mm_mullo_epi32(al, col1[g]));
            // X carries 2^kw and Y carries 2^kh, so each is shifted by the other's logarithm to
            // reach the common scale 2^(kw + kh) before they are added. For 8 x 4, X moves by 2, Y
            // by 3 and the sum is shifted down by 6 after adding 32. With equal sides this matches
            // the square predictor.
            __m128i s = _mm_add_epi32(_mm_sll_epi32(x, shH), _mm_sll_epi32(y[g], shW));
            s = _mm_add_epi32(_mm_add_epi32(s, _mm_mullo_epi32(col0[g], vw)), round);
            s = _mm_min_epi32(_mm_max_epi32(_mm_sra_epi32(s, shOut), zero), max);
            const __m128i p = _mm_packs_epi32(s, s);
            Store4(out + 4 * g, _mm_packus_epi16(p, p));
            y[g] = _mm_add_epi32(y[g], dy[g]);
        }
        // Copies only the w bytes filled above, leaving the unused tail of the buffer out of the
        // picture.
        StoreRow(dst + static_cast<intptr_t>(v) * stride, out, w);
    }
}

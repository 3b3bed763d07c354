// SSE4.1 twins of the luma deblocking slots: the four lines of a segment in
// four 16-bit lanes, every strength's results computed for all lanes and
// chosen per lane by masks from the same tests as the portable filter.
// The vertical twin reads and writes 8 bytes per row (columns -4 .. +3, the
// outer ones unchanged); the horizontal twin touches rows -4 .. +3, 4 bytes each.
#include <smmintrin.h>

#include <cstring>

#include "simd/recon_sse4.h"

namespace {

// Eight samples across the edge, p3 and q3 farthest from it. After the vertical twin's transpose,
// lanes 4 to 7 hold leftovers of a neighbouring column; they go through the arithmetic too and are
// dropped when the rows are rebuilt, so only lanes 0 to 3 mean anything.
struct Lines {
    __m128i p3, p2, p1, p0, q0, q1, q2, q3; // 16-bit lanes 0..3 = lines
};

// Takes a where the mask is set and b elsewhere, the reverse of the blendv operand order. Masks
// come from 16-bit compares, so both bytes of a lane agree and a byte blend moves whole lanes.
inline __m128i Sel(__m128i mask, __m128i a, __m128i b) { return _mm_blendv_epi8(b, a, mask); }
inline __m128i K(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Mul(__m128i a, int k) { return _mm_mullo_epi16(a, K(k)); }
inline __m128i AbsDiff(__m128i a, __m128i b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }

void Filter(Lines &l, int beta, int alpha)
{
    const __m128i vb = K(beta), vb2 = K(beta >> 2), va = K(alpha);
    const __m128i ap1 = AbsDiff(l.p1, l.p0), ap2 = AbsDiff(l.p2, l.p0);
    const __m128i aq1 = AbsDiff(l.q1, l.q0), aq2 = AbsDiff(l.q2, l.q0);
    // Flatness of the p side, 0 to 3: 2 when p1 is within beta of p0, plus 1 when p2 is. The tests
    // are strict, so beta 0 scores 0 on both sides and leaves the samples as they were.
    const __m128i flp =
        Add(_mm_and_si128(_mm_cmpgt_epi16(vb, ap1), K(2)), _mm_and_si128(_mm_cmpgt_epi16(vb, ap2), K(1)));
    const __m128i flq =
        Add(_mm_and_si128(_mm_cmpgt_epi16(vb, aq1), K(2)), _mm_and_si128(_mm_cmpgt_epi16(vb, aq2), K(1)));
    const __m128i fl = Add(flp, flq);
    const __m128i fl6 = _mm_cmpeq_epi16(fl, K(6)), fl5 = _mm_cmpeq_epi16(fl, K(5));
    const __m128i fl4 = _mm_cmpeq_epi16(fl, K(4)), fl3 = _mm_cmpeq_epi16(fl, K(3));
    // Smooth needs both inner steps at most beta >> 2 and the step over the edge below alpha;
    // andnot inverts its first operand, the "too steep" mask.
    const __m128i smooth = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(ap1, vb2), _mm_cmpgt_epi16(aq1, vb2)),
                                            _mm_cmpgt_epi16(va, AbsDiff(l.p0, l.q0)));
    const __m128i equal = _mm_and_si128(_mm_cmpeq_epi16(l.p0, l.p1), _mm_cmpeq_epi16(l.q0, l.q1));
    const __m128i flp2 = _mm_cmpeq_epi16(flp, K(2));
    // The four strength masks exclude one another. A total of 6 gives strength 4 or, if not
    // smooth, 3; 5 gives 3 or 2; 4 gives 2 when split 2 + 2 and 1 when split 3 + 1; 3 gives 1 only
    // if p1 and q1 are also within beta. Lower totals change nothing.
    const __m128i fs4 = _mm_and_si128(fl6, smooth);
    const __m128i fs3 = _mm_or_si128(_mm_andnot_si128(smooth, fl6), _mm_and_si128(fl5, equal));
    const __m128i fs2 = _mm_or_si128(_mm_andnot_si128(equal, fl5), _mm_and_si128(fl4, flp2));
    const __m128i fs1 =
        _mm_or_si128(_mm_andnot_si128(flp2, fl4), _mm_and_si128(fl3, _mm_cmpgt_epi16(vb, AbsDiff(l.p1, l.q1))));
    // Filters one side, x0 being nearest the edge and y the opposite side. With p all 100, q all
    // 108 and strength 4, p0, p1, p2 become 103, 102, 101 and q0, q1, q2 become 105, 107, 107.
    const auto side = [&](__m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i y0, __m128i y1, __m128i *n0,
                          __m128i *n1, __m128i *n2) {
        // In each formula the weights add up to the divisor, so results stay within 0..255 without
        // a clamp. The largest sum, 32 * 255 + 16 = 8176, fits a signed 16-bit lane.
        const __m128i v1 = _mm_srai_epi16(Add(Add(Mul(x0, 3), y0), K(2)), 2);
        const __m128i v2 = _mm_srai_epi16(Add(Add(Add(Mul(x1, 3), Mul(x0, 10)), Mul(y0, 3)), K(8)), 4);
        const __m128i v3a =
            _mm_srai_epi16(Add(Add(Add(Add(Add(x2, Mul(x1, 4)), Mul(x0, 6)), Mul(y0, 4)), y1), K(8)), 4);
        const __m128i v3b = _mm_srai_epi16(Add(Add(Add(Add(Mul(x2, 3), Mul(x1, 8)), Mul(x0, 4)), y0), K(8)), 4);
        const __m128i v4a = _mm_srai_epi16(
            Add(Add(Add(Add(Add(Mul(x2, 3), Mul(x1, 8)), Mul(x0, 10)), Mul(y0, 8)), Mul(y1, 3)), K(16)), 5);
        const __m128i v4b = _mm_srai_epi16(Add(Add(Add(Add(Mul(x2, 4), Mul(x1, 5)), Mul(x0, 4)), Mul(y0, 3)), K(8)), 4);
        const __m128i v4c =
            _mm_srai_epi16(Add(Add(Add(Add(Add(Mul(x3, 2), Mul(x2, 2)), Mul(x1, 2)), x0), y0), K(4)), 3);
        *n0 = Sel(fs4, v4a, Sel(fs3, v3a, Sel(fs2, v2, Sel(fs1, v1, x0))));
        *n1 = Sel(fs4, v4b, Sel(fs3, v3b, x1));
        *n2 = Sel(fs4, v4c, x2);
    };
    // Both sides are computed from the unfiltered samples before anything is written back;
    // updating p first would feed filtered values into q.
    __m128i np0, np1, np2, nq0, nq1, nq2;
    side(l.p0, l.p1, l.p2, l.p3, l.q0, l.q1, &np0, &np1, &np2);
    side(l.q0, l.q1, l.q2, l.q3, l.p0, l.p1, &nq0, &nq1, &nq2);
    l.p0 = np0, l.p1 = np1, l.p2 = np2, l.q0 = nq0, l.q1 = nq1, l.q2 = nq2;
}

inline __m128i Load4(const uint8_t *p)
{
    // Going through memcpy reads exactly four bytes at any alignment.
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(v));
}

inline void Store4(uint8_t *p, __m128i v)
{
    const int32_t w = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    std::memcpy(p, &w, 4);
}

} // namespace

void svac3_db_hor_luma_sse4(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha)
{
    const intptr_t s = stride;
    Lines l{Load4(q0 - 4 * s), Load4(q0 - 3 * s), Load4(q0 - 2 * s), Load4(q0 - s),
            Load4(q0),         Load4(q0 + s),     Load4(q0 + 2 * s), Load4(q0 + 3 * s)};
    Filter(l, beta, alpha);
    Store4(q0 - 3 * s, l.p2);
    Store4(q0 - 2 * s, l.p1);
    Store4(q0 - s, l.p0);
    Store4(q0, l.q0);
    Store4(q0 + s, l.q1);
    Store4(q0 + 2 * s, l.q2);
}

void svac3_db_ver_luma_sse4(uint8_t *q0, int32_t stride, int32_t beta, int32_t alpha)
{
    const intptr_t s = stride;
    __m128i r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(q0 + i * s - 4)));
    // 4 rows x 8 columns -> columns in lanes 0..3.
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i t2 = _mm_unpackhi_epi16(r[0], r[1]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t1), u1 = _mm_unpackhi_epi32(t0, t1);
    const __m128i u2 = _mm_unpacklo_epi32(t2, t3), u3 = _mm_unpackhi_epi32(t2, t3);
    // Each u vector holds two columns; the byte shift brings the second one down to lanes 0 to 3.
    Lines l{u0, _mm_srli_si128(u0, 8), u1, _mm_srli_si128(u1, 8), u2, _mm_srli_si128(u2, 8), u3, _mm_srli_si128(u3, 8)};
    Filter(l, beta, alpha);
    // Transposes back using only the low four lanes, which is where the leftovers drop out.
    const __m128i a0 = _mm_unpacklo_epi16(l.p3, l.p2), a1 = _mm_unpacklo_epi16(l.p1, l.p0);
    const __m128i a2 = _mm_unpacklo_epi16(l.q0, l.q1), a3 = _mm_unpacklo_epi16(l.q2, l.q3);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a1), b1 = _mm_unpackhi_epi32(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi32(a2, a3), b3 = _mm_unpackhi_epi32(a2, a3);
    const __m128i rows[4] = {_mm_unpacklo_epi64(b0, b2), _mm_unpackhi_epi64(b0, b2), _mm_unpacklo_epi64(b1, b3),
                             _mm_unpackhi_epi64(b1, b3)};
    for (int i = 0; i < 4; ++i)
        _mm_storel_epi64(reinterpret_cast<__m128i *>(q0 + i * s - 4), _mm_packus_epi16(rows[i], rows[i]));
}

// Constant tables of the reconstruction: transform matrix, intra angles and
// smoothing rule, interpolation taps, deblocking thresholds and the chroma QP map.
#include "recon/dsp_kernels.h"

// AI_LEVEL_SCALE is defined with the PPS factor tables that also use it.
const int32_t ETTABLE[4] = {0, 3, 1, 2};

namespace {

// Magnitudes of the 32-point basis at angle index m (cos(m * pi / 64) * 64 * sqrt 2).
constexpr int8_t kCos[33] = {90, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                             61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9, 4, 0};

// Gives entry (k, n) of the 32-point matrix by folding the angle k * (2n + 1) into the first
// quadrant and restoring the sign. For k = 3, n = 15 the index is 93, in the third quadrant, so
// the result is -kCos[29] = -13.
constexpr int8_t BasisValue(int k, int n)
{
    // The DC row is scaled to 64, not to the 90 that angle 0 would give.
    if (k == 0) {
        return 64;
    }
    // 128 steps make a full turn. For k in 1..31 the odd factor keeps m off multiples of 32, so
    // the quadrant borders are not hit.
    const int m = (k * (2 * n + 1)) % 128;
    if (m <= 32) return kCos[m];
    if (m <= 64) return static_cast<int8_t>(-kCos[64 - m]);
    if (m <= 96) return static_cast<int8_t>(-kCos[m - 64]);
    return kCos[128 - m];
}

// Rows are frequencies and columns sample positions. The v() initialiser lets the constructor be
// constexpr before C++20, which requires every member to be initialised.
struct TransformMatrix {
    int8_t v[32][32];
    constexpr TransformMatrix() : v()
    {
        for (int k = 0; k < 32; ++k) {
            for (int n = 0; n < 32; ++n) {
                v[k][n] = BasisValue(k, n);
            }
        }
    }
};
constexpr TransformMatrix kMatrix;

} // namespace

// An array cannot be initialised from another array, so the macro spells out each row element by
// element. All values are constant expressions, so the table is ready before any dynamic
// initialiser runs.
const int8_t AC_TRANSFORM[32][32] = {
#define H265_ROW(k)                                                                                           \
    {kMatrix.v[k][0], kMatrix.v[k][1], kMatrix.v[k][2], kMatrix.v[k][3], kMatrix.v[k][4], kMatrix.v[k][5],     \
     kMatrix.v[k][6], kMatrix.v[k][7], kMatrix.v[k][8], kMatrix.v[k][9], kMatrix.v[k][10], kMatrix.v[k][11],   \
     kMatrix.v[k][12], kMatrix.v[k][13], kMatrix.v[k][14], kMatrix.v[k][15], kMatrix.v[k][16], kMatrix.v[k][17], \
     kMatrix.v[k][18], kMatrix.v[k][19], kMatrix.v[k][20], kMatrix.v[k][21], kMatrix.v[k][22], kMatrix.v[k][23], \
     kMatrix.v[k][24], kMatrix.v[k][25], kMatrix.v[k][26], kMatrix.v[k][27], kMatrix.v[k][28], kMatrix.v[k][29], \
     kMatrix.v[k][30], kMatrix.v[k][31]}
    H265_ROW(0),  H265_ROW(1),  H265_ROW(2),  H265_ROW(3),  H265_ROW(4),  H265_ROW(5),  H265_ROW(6),  H265_ROW(7),
    H265_ROW(8),  H265_ROW(9),  H265_ROW(10), H265_ROW(11), H265_ROW(12), H265_ROW(13), H265_ROW(14), H265_ROW(15),
    H265_ROW(16), H265_ROW(17), H265_ROW(18), H265_ROW(19), H265_ROW(20), H265_ROW(21), H265_ROW(22), H265_ROW(23),
    H265_ROW(24), H265_ROW(25), H265_ROW(26), H265_ROW(27), H265_ROW(28), H265_ROW(29), H265_ROW(30), H265_ROW(31),
#undef H265_ROW
};

// One bit set per intra mode 0..34. DC (1), pure horizontal (10) and pure vertical (26) are 0, and
// the modes next to those two directions keep only the highest bit.
const uint8_t AUC_INTRA_PRED_FILTER[35] = {14, 0,  14, 12, 12, 12, 12, 12, 12, 8,  0,  8,
                                           12, 12, 12, 12, 12, 12, 14, 12, 12, 12, 12, 12,
                                           12, 8,  0,  8,  12, 12, 12, 12, 12, 12, 14};
// Indexed by mode - 2 for angular modes 2..34; modes 10 and 26 have angle 0.
const int32_t I_INTRA_PRED_ANGLE[33] = {32,  26,  21,  17,  13,  9,  5,  2,  0,  -2, -5, -9, -13, -17, -21, -26, -32,
                                        -26, -21, -17, -13, -9, -5, -2, 0,  2,  5,  9,  13, 17,  21,  26,  32};
// Covers modes 11..25, the ones with a negative angle, at index mode - 11. Each entry is 8192 /
// angle rounded: mode 12 has angle -5, giving -1638.
const int32_t I_INV_ANGLE[15] = {-4096, -1638, -910, -630, -482, -390, -315, -256,
                                 -315,  -390,  -482, -630, -910, -1638, -4096};

// Row is the quarter-sample fraction minus 1, so whole-sample positions have no row. Each row sums
// to 64, and the third mirrors the first.
const int32_t I_QPEL_COEFF[3][8] = {
    {-1, 4, -10, 58, 17, -5, 1, 0}, {-1, 4, -11, 40, 40, -11, 4, -1}, {0, 1, -5, 17, 58, -10, 4, -1}};
// Row is the eighth-sample fraction minus 1. The seven used rows sum to 64; the last is zero
// padding.
const int32_t I_EPEL_COEFF[8][4] = {{-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4}, {-4, 36, 36, -4},
                                    {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2}, {0, 0, 0, 0}};

// Index is Q + 12, so Q from -12 to 63 can be looked up without clamping: Q = 30 reads entry 42,
// which is 22. The initialisers stop at 76 entries and the last four are zero.
const int32_t I_EXTEND_BETA_TABLE[80] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,                      // below Q = 0
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,      // Q 0..15
    6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,                  // Q 16..28
    20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, // Q 29..45
    54, 56, 58, 60, 62, 64,                                              // Q 46..51
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};                     // above
const int32_t I_TC_TABLE[56] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  1,  1,  1,  1,  1,  1,  1, 1, 2,
                                2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24, 0, 0};
// Index is Q + 14, covering Q from -14 to 65 with the end values repeated. Q = 40 reads entry 54,
// which is 6.
const int32_t I_EXTEND_TC_TABLE[80] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                              // below Q = 0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2, 2, 3, // Q 0..31
    3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24,                                 // Q 32..53
    24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24};
// Index is the chroma QP index plus 12. Values follow the index up to 29, flatten in between, and
// from 43 on are the index minus 6: index 35 reads entry 47 and gives 33. Entries past index 63
// are zero.
const int32_t AI_CHROMA_QP[80] = {
    -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0,  1,  2,  3,  4,  5,  6,  7,
    8,   9,   10,  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
    28,  29,  29,  30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37, 38, 39, 40, 41,
    42,  43,  44,  45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 0,  0,  0,  0};

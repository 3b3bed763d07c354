// The long constant tables of the reconstruction against the rules that
// generate them, so a typing error in one entry shows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "recon/recon_tables.h"

namespace {

// Rebuilds or cross-checks the constant tables of the reconstruction from formulas, sums,
// symmetries and literal rows. For the transform matrices, this function derives the entry in row
// k, column n of the N-point matrix from one table of cosine magnitudes, and Entry fetches the
// stored value to compare. The magnitudes are themselves checked against the cosine, and some rows
// against literals, so the matrix check does not rest on the rule alone. The other tests read
// their tables directly and share no state.
int RuleEntry(int N, int k, int n)
{
    if (k == 0) return 32;
    // The angle is m * pi / 64, so 128 is a full turn. For N = 4, k = 1, n = 2, m is 5 * 1 * 8 =
    // 40.
    int m = ((2 * n + 1) * k * (32 / N)) % 128;
    // Cosine is symmetric about half a turn, which folds m into the range up to 64. For N = 4, k =
    // 3, n = 1, 72 becomes 56.
    if (m > 64) m = 128 - m;
    // 32 would be a quarter turn, where the cosine is zero. It cannot occur for 0 < k < N, since
    // 2n + 1 is odd and k would have to be a multiple of N.
    EXPECT_NE(m, 32);
    // Past a quarter turn the cosine is negative: m = 40 gives -ITRANS_COEF_TAB[24], which is -17.
    return m < 32 ? ITRANS_COEF_TAB[m] : -ITRANS_COEF_TAB[64 - m];
}

int Entry(int N, int k, int n)
{
    switch (N) {
    case 4:
        return SVAC3_ITRANS_M4[k][n];
    case 8:
        return SVAC3_ITRANS_M8[k][n];
    case 16:
        return SVAC3_ITRANS_M16[k][n];
    default:
        return SVAC3_ITRANS_M32[k][n];
    }
}

TEST(SvacReconTables, BasisMagnitudesAreRoundedScaledCosines)
{
    // Index 0 is left out because RuleEntry never reads it for these sizes. As an example, m = 16
    // gives 45.25 * 0.7071, which is 32.
    for (int m = 1; m < 32; ++m) {
        EXPECT_EQ(ITRANS_COEF_TAB[m], std::lround(32.0 * std::sqrt(2.0) * std::cos(m * M_PI / 64.0))) << m;
    }
}

TEST(SvacReconTables, MatricesFollowTheirRuleAndNest)
{
    for (int N : {4, 8, 16, 32}) {
        for (int k = 0; k < N; ++k) {
            for (int n = 0; n < N; ++n) {
                ASSERT_EQ(Entry(N, k, n), RuleEntry(N, k, n)) << N << " " << k << " " << n;
                if (N < 32) {
                    // Doubling both N and k leaves the product in the rule unchanged, so the
                    // smaller matrix is the even rows of the next one, cut to its first N columns.
                    ASSERT_EQ(Entry(N, k, n), Entry(2 * N, 2 * k, n));
                }
            }
        }
    }
}

TEST(SvacReconTables, MatricesHoldTheListedRows)
{
    const std::vector<std::vector<int>> m4 = {
        {32, 32, 32, 32}, {42, 17, -17, -42}, {32, -32, -32, 32}, {17, -42, 42, -17}};
    for (int k = 0; k < 4; ++k)
        for (int n = 0; n < 4; ++n) EXPECT_EQ(SVAC3_ITRANS_M4[k][n], m4[k][n]);
    const int m8[8] = {44, 38, 25, 9, -9, -25, -38, -44};
    for (int n = 0; n < 8; ++n) EXPECT_EQ(SVAC3_ITRANS_M8[1][n], m8[n]);
    const int m16[8] = {45, 43, 40, 35, 29, 21, 13, 4};
    const int m32[16] = {45, 45, 44, 43, 41, 39, 36, 34, 30, 27, 23, 19, 15, 11, 7, 2};
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(SVAC3_ITRANS_M16[1][n], m16[n]);
        // Row 1 is antisymmetric, so the listed half fixes the other: column 0 holds 45 and column
        // 15 holds -45.
        EXPECT_EQ(SVAC3_ITRANS_M16[1][15 - n], -m16[n]);
    }
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(SVAC3_ITRANS_M32[1][n], m32[n]);
        EXPECT_EQ(SVAC3_ITRANS_M32[1][31 - n], -m32[n]);
    }
}

TEST(SvacReconTables, DequantisationRunsAndScales)
{
    // Shift runs: 8 x 14, 9 x 13, 7 x 12, 9 x 11, 8 x 10, 8 x 9, 7 x 8, 8 x 7.
    const int runs[8][2] = {{14, 8}, {13, 9}, {12, 7}, {11, 9}, {10, 8}, {9, 8}, {8, 7}, {7, 8}};
    int qp = 0;
    for (auto &r : runs) {
        for (int i = 0; i < r[1]; ++i, ++qp) EXPECT_EQ(DEQUANT_SHIFT_TAB[qp], r[0]) << qp;
    }
    // The run lengths add up to 64, so every QP has been compared once.
    EXPECT_EQ(qp, 64);
    // Eight QPs double the step: scale / 2^shift grows by about 2^(1/8) per QP.
    for (int q = 1; q < 64; ++q) {
        const double prev = DEQUANT_SCALE_TAB[q - 1] / std::ldexp(1.0, DEQUANT_SHIFT_TAB[q - 1]);
        const double cur = DEQUANT_SCALE_TAB[q] / std::ldexp(1.0, DEQUANT_SHIFT_TAB[q]);
        // The ratio is about 1.0905 even where the shift drops by one. There the scale itself has
        // to fall to about 0.545 of the previous one.
        EXPECT_NEAR(cur / prev, std::pow(2.0, 1.0 / 8.0), 0.01) << q;
    }
    for (int n : {4, 8, 16, 32}) EXPECT_EQ(1 << LOG2_TAB[n], n);
}

TEST(SvacReconTables, IntraFilterSetsSumAsTheyMust)
{
    for (int p = 0; p < 32; ++p) {
        int add = 0;
        for (int k = 0; k < 4; ++k) add += s_intra_pred_adi_add[p][k];
        EXPECT_EQ(add, 64) << p;
        for (int set = 0; set < 3; ++set) {
            int sum = 0;
            for (int k = 0; k < 4; ++k) sum += s_intra_pred_adi[set][p][k];
            EXPECT_EQ(sum, 128) << set << " " << p;
        }
        // For p = 8 the taps are 24, 56, 40 and 8, which sum to 128. This formula already implies
        // the mirror property, so set 0 is not tested for it below.
        const int set0[4] = {32 - p, 64 - p, 32 + p, p};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s_intra_pred_adi[0][p][k], set0[k]);
        // Phase p of each set mirrors phase 32 - p (the filters are symmetric in time).
        if (p > 0) {
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(s_intra_pred_adi[1][p][k], s_intra_pred_adi[1][32 - p][3 - k]) << p;
                EXPECT_EQ(s_intra_pred_adi[2][p][k], s_intra_pred_adi[2][32 - p][3 - k]) << p;
                EXPECT_EQ(s_intra_pred_adi_add[p][k], s_intra_pred_adi_add[32 - p][3 - k]) << p;
            }
        }
    }
}

TEST(SvacReconTables, AngularStepsAreReciprocal)
{
    for (int m : {0, 1, 2, 12, 24, 33, 66, 67}) {
        EXPECT_EQ(I_INTRA_PRED_DX_DY[m][0], 0);
        EXPECT_EQ(I_INTRA_PRED_DX_DY[m][1], 0);
    }
    for (int m = 3; m < 66; ++m) {
        // These modes have zero steps, as checked above, and their product could not be near 1.
        if (m == 12 || m == 24 || m == 33) continue;
        const double prod = double(I_INTRA_PRED_DX_DY[m][0]) * I_INTRA_PRED_DX_DY[m][1];
        // 2^20 is 1024 squared: steps of 2048 and 512 would give exactly 1. The tolerance leaves
        // room for rounding to integers.
        EXPECT_NEAR(prod / (1 << 20), 1.0, 0.01) << m;
    }
    // Mode groups mirror each other around vertical and horizontal.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(I_INTRA_PRED_DX_DY[3 + i][0], I_INTRA_PRED_DX_DY[13 + 10 - i - 2][0]);
    // The second index is 53 - i, so the pairs run from 34 with 53 inwards to 43 with 44.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(I_INTRA_PRED_DX_DY[34 + i][0], I_INTRA_PRED_DX_DY[57 - 4 - i][0]);
}

TEST(SvacReconTables, DeblockingTablesGrowAndChromaMapSaturates)
{
    for (int i = 1; i < 64; ++i) {
        EXPECT_GE(beta_table[i], beta_table[i - 1]);
        EXPECT_GE(alpha_table[i], alpha_table[i - 1]);
        EXPECT_GE(chroma_qp_map[i], chroma_qp_map[i - 1]);
        EXPECT_LE(chroma_qp_map[i] - chroma_qp_map[i - 1], 1);
    }
    for (int i = 0; i < 42; ++i) EXPECT_EQ(chroma_qp_map[i], i);
    // The map is the identity up to 41 and then gains only 10 over the last 22 entries, in steps
    // of 0 or 1.
    EXPECT_EQ(chroma_qp_map[63], 51);
    EXPECT_EQ(beta_table[8], 0);
    EXPECT_EQ(beta_table[9], 1);
    EXPECT_EQ(alpha_table[63], 59);
    EXPECT_EQ(beta_table[63], 27);
}

} // namespace

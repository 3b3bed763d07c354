// The kernel registry: the portable default of every slot and the twins each
// installer may put over it. Slots whose kernels are not built yet stay null.
// Reconstruction, interpolation and loop-filter kernels join their lists here.
#include <cstring>

#include "codec_common/cpu_probe.h"
#include "recon/dsp_table.h"
#include "interp/interp_kernels.h"
#include "recon/plane_kernels.h"
#include "recon/recon_kernels.h"
#include "simd/recon_sse4.h"

namespace {

// Holds lists of kernels, each row pairing a table slot with a function, the CPU flag it needs and
// a name, and copies them into a caller's dispatch table. Building a table starts with the
// portable list, which has a row for every one of the 117 slots, and then runs seven installers
// that overwrite slots whose flag the caller passed. Order matters in two places: the portable
// fill must come first because it clears the table, and within a list the later row wins. The only
// state written is the caller's table; the lists are constant and also serve to turn a function
// pointer back into its name.
constexpr uint32_t kSse2 = CVX_CPU_SSE2;
// This flag appears only in the border and memory lists, next to SSE2 rows for the same slots, so
// those lists are the ones where row order decides the result.
constexpr uint32_t kAvx = CVX_CPU_AVX;
// The deblocking, SAO, intra, inter and inverse quantisation and transform lists test this flag
// alone. SSE2 or AVX without it leaves all of their slots portable.
constexpr uint32_t kSse41 = CVX_CPU_SSE41;

// One row per slot, 117 in total, so no slot is left null after the portable fill. The rows need
// not follow slot order because each carries its own slot number, but a new slot needs a row here
// or it stays null on a CPU without a matching twin. The flag is 0 in every row, which the flag
// test in install can never match, so this list has to go through svac3_fill_portable_table.
// MemCopy2d2d serves both copy slots, as the portable code has no separate unaligned version.
const Svac3KernelEntry kPortable[] = {
    svac3_kernel<SVAC3_DSP_EXTEND_BORDER>(PixExtendBorder, 0, "PixExtendBorder"),
    svac3_kernel<SVAC3_DSP_MEMCOPY>(MemCopy2d2d, 0, "MemCopy2d2d"),
    svac3_kernel<SVAC3_DSP_MEMCOPY_UNALIGNED>(MemCopy2d2d, 0, "MemCopy2d2d"),
    svac3_kernel<SVAC3_DSP_MEMSET_ZERO>(memset_zero, 0, "memset_zero"),
    // Reconstruction, interpolation and loop filters.
    svac3_kernel<SVAC3_DSP_SAO_BAND>(sao_band_filter_curr_blk, 0, "sao_band_filter_curr_blk"),
    svac3_kernel<SVAC3_DSP_SAO_EDGE>(sao_edge_filter_curr_blk, 0, "sao_edge_filter_curr_blk"),
    svac3_kernel<SVAC3_DSP_DB_LUMA_VER>(deblock_filter_luma_ver, 0, "deblock_filter_luma_ver"),
    svac3_kernel<SVAC3_DSP_DB_LUMA_HOR>(deblock_filter_luma_hor, 0, "deblock_filter_luma_hor"),
    svac3_kernel<SVAC3_DSP_DB_CHROMA_VER>(deblock_filter_chroma_ver, 0, "deblock_filter_chroma_ver"),
    svac3_kernel<SVAC3_DSP_DB_CHROMA_HOR>(deblock_filter_chroma_hor, 0, "deblock_filter_chroma_hor"),
    svac3_kernel<SVAC3_DSP_INV_QUANT>(inv_quant_common, 0, "inv_quant_common"),
    svac3_kernel<SVAC3_DSP_INV_QUANT_REF>(inv_quant_ref_common, 0, "inv_quant_ref_common"),
    svac3_kernel<SVAC3_DSP_ITRANS + 0>(svac3_itrans4, 0, "svac3_itrans4"),
    svac3_kernel<SVAC3_DSP_ITRANS + 1>(svac3_itrans8, 0, "svac3_itrans8"),
    svac3_kernel<SVAC3_DSP_ITRANS + 2>(svac3_itrans16, 0, "svac3_itrans16"),
    svac3_kernel<SVAC3_DSP_ITRANS + 3>(svac3_itrans32, 0, "svac3_itrans32"),
    svac3_kernel<SVAC3_DSP_PCM + 0>(GetRecFromPcm4x4, 0, "GetRecFromPcm4x4"),
    svac3_kernel<SVAC3_DSP_PCM + 1>(GetRecFromPcm8x8, 0, "GetRecFromPcm8x8"),
    svac3_kernel<SVAC3_DSP_PCM + 2>(GetRecFromPcm16x16, 0, "GetRecFromPcm16x16"),
    svac3_kernel<SVAC3_DSP_PCM + 3>(GetRecFromPcm32x32, 0, "GetRecFromPcm32x32"),
    svac3_kernel<SVAC3_DSP_INTRA_VER + 0>(svac3_intra_verpred4, 0, "svac3_intra_verpred4"),
    svac3_kernel<SVAC3_DSP_INTRA_VER + 1>(svac3_intra_verpred8, 0, "svac3_intra_verpred8"),
    svac3_kernel<SVAC3_DSP_INTRA_VER + 2>(svac3_intra_verpred16, 0, "svac3_intra_verpred16"),
    svac3_kernel<SVAC3_DSP_INTRA_VER + 3>(svac3_intra_verpred32, 0, "svac3_intra_verpred32"),
    svac3_kernel<SVAC3_DSP_INTRA_HOR + 0>(svac3_intra_horpred4, 0, "svac3_intra_horpred4"),
    svac3_kernel<SVAC3_DSP_INTRA_HOR + 1>(svac3_intra_horpred8, 0, "svac3_intra_horpred8"),
    svac3_kernel<SVAC3_DSP_INTRA_HOR + 2>(svac3_intra_horpred16, 0, "svac3_intra_horpred16"),
    svac3_kernel<SVAC3_DSP_INTRA_HOR + 3>(svac3_intra_horpred32, 0, "svac3_intra_horpred32"),
    svac3_kernel<SVAC3_DSP_INTRA_BIL + 0>(svac3_intra_bilpred4, 0, "svac3_intra_bilpred4"),
    svac3_kernel<SVAC3_DSP_INTRA_BIL + 1>(svac3_intra_bilpred8, 0, "svac3_intra_bilpred8"),
    svac3_kernel<SVAC3_DSP_INTRA_BIL + 2>(svac3_intra_bilpred16, 0, "svac3_intra_bilpred16"),
    svac3_kernel<SVAC3_DSP_INTRA_BIL + 3>(svac3_intra_bilpred32, 0, "svac3_intra_bilpred32"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG3 + 0>(svac3_intra_ang3pred4, 0, "svac3_intra_ang3pred4"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG3 + 1>(svac3_intra_ang3pred8, 0, "svac3_intra_ang3pred8"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG3 + 2>(svac3_intra_ang3pred16, 0, "svac3_intra_ang3pred16"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG3 + 3>(svac3_intra_ang3pred32, 0, "svac3_intra_ang3pred32"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG25 + 0>(svac3_intra_ang25pred4, 0, "svac3_intra_ang25pred4"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG25 + 1>(svac3_intra_ang25pred8, 0, "svac3_intra_ang25pred8"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG25 + 2>(svac3_intra_ang25pred16, 0, "svac3_intra_ang25pred16"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG25 + 3>(svac3_intra_ang25pred32, 0, "svac3_intra_ang25pred32"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG13 + 0>(svac3_intra_ang13pred4, 0, "svac3_intra_ang13pred4"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG13 + 1>(svac3_intra_ang13pred8, 0, "svac3_intra_ang13pred8"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG13 + 2>(svac3_intra_ang13pred16, 0, "svac3_intra_ang13pred16"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG13 + 3>(svac3_intra_ang13pred32, 0, "svac3_intra_ang13pred32"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG18 + 0>(svac3_intra_ang18pred4, 0, "svac3_intra_ang18pred4"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG18 + 1>(svac3_intra_ang18pred8, 0, "svac3_intra_ang18pred8"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG18 + 2>(svac3_intra_ang18pred16, 0, "svac3_intra_ang18pred16"),
    svac3_kernel<SVAC3_DSP_INTRA_ANG18 + 3>(svac3_intra_ang18pred32, 0, "svac3_intra_ang18pred32"),
    svac3_kernel<SVAC3_DSP_ITRANS_RECT>(svac3_itrans_rect, 0, "svac3_itrans_rect"),
    svac3_kernel<SVAC3_DSP_PCM_RECT>(GetRecFromPcmRect, 0, "GetRecFromPcmRect"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_VER>(svac3_intra_verpred_rect, 0, "svac3_intra_verpred_rect"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_HOR>(svac3_intra_horpred_rect, 0, "svac3_intra_horpred_rect"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_BIL>(svac3_intra_bilpred_rect, 0, "svac3_intra_bilpred_rect"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_ANG3>(svac3_intra_ang3pred_rect, 0, "svac3_intra_ang3pred_rect"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_ANG25>(svac3_intra_ang25pred_rect, 0, "svac3_intra_ang25pred_rect"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_ANG13>(svac3_intra_ang13pred_rect, 0, "svac3_intra_ang13pred_rect"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_ANG18>(svac3_intra_ang18pred_rect, 0, "svac3_intra_ang18pred_rect"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 0>(QuarterPelUnWp00, 0, "QuarterPelUnWp00"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 1>(QuarterPelUnWp01, 0, "QuarterPelUnWp01"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 2>(QuarterPelUnWp02, 0, "QuarterPelUnWp02"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 3>(QuarterPelUnWp03, 0, "QuarterPelUnWp03"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 4>(QuarterPelUnWp10, 0, "QuarterPelUnWp10"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 5>(QuarterPelUnWp11, 0, "QuarterPelUnWp11"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 6>(QuarterPelUnWp12, 0, "QuarterPelUnWp12"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 7>(QuarterPelUnWp13, 0, "QuarterPelUnWp13"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 8>(QuarterPelUnWp20, 0, "QuarterPelUnWp20"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 9>(QuarterPelUnWp21, 0, "QuarterPelUnWp21"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 10>(QuarterPelUnWp22, 0, "QuarterPelUnWp22"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 11>(QuarterPelUnWp23, 0, "QuarterPelUnWp23"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 12>(QuarterPelUnWp30, 0, "QuarterPelUnWp30"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 13>(QuarterPelUnWp31, 0, "QuarterPelUnWp31"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 14>(QuarterPelUnWp32, 0, "QuarterPelUnWp32"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 15>(QuarterPelUnWp33, 0, "QuarterPelUnWp33"),
    svac3_kernel<SVAC3_DSP_EPEL_UNWP + 0>(EighthPelUnWp00, 0, "EighthPelUnWp00"),
    svac3_kernel<SVAC3_DSP_EPEL_UNWP + 1>(EighthPelUnWpX0, 0, "EighthPelUnWpX0"),
    svac3_kernel<SVAC3_DSP_EPEL_UNWP + 2>(EighthPelUnWp0y, 0, "EighthPelUnWp0y"),
    svac3_kernel<SVAC3_DSP_EPEL_UNWP + 3>(EighthPelUnWPXy, 0, "EighthPelUnWPXy"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 0>(QuarterPelWp00, 0, "QuarterPelWp00"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 1>(QuarterPelWp01, 0, "QuarterPelWp01"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 2>(QuarterPelWp02, 0, "QuarterPelWp02"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 3>(QuarterPelWp03, 0, "QuarterPelWp03"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 4>(QuarterPelWp10, 0, "QuarterPelWp10"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 5>(QuarterPelwp11, 0, "QuarterPelwp11"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 6>(QuarterPelwp12, 0, "QuarterPelwp12"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 7>(QuarterPelwp13, 0, "QuarterPelwp13"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 8>(QuarterPelWp20, 0, "QuarterPelWp20"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 9>(QuarterPelWp21, 0, "QuarterPelWp21"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 10>(QuarterPelWp22, 0, "QuarterPelWp22"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 11>(QuarterPelWp23, 0, "QuarterPelWp23"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 12>(QuarterPelwp30, 0, "QuarterPelwp30"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 13>(QuarterPelwp31, 0, "QuarterPelwp31"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 14>(QuarterPelwp32, 0, "QuarterPelwp32"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 15>(QuarterPelwp33, 0, "QuarterPelwp33"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 0>(QuarterPelWpAvg00, 0, "QuarterPelWpAvg00"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 1>(QuarterPelWpAvg01, 0, "QuarterPelWpAvg01"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 2>(QuarterPelWpAvg02, 0, "QuarterPelWpAvg02"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 3>(QuarterPelWpAvg03, 0, "QuarterPelWpAvg03"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 4>(QuarterPelWpAvg10, 0, "QuarterPelWpAvg10"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 5>(QuarterPelWpAvg11, 0, "QuarterPelWpAvg11"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 6>(QuarterPelWpAvg12, 0, "QuarterPelWpAvg12"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 7>(QuarterPelWpAvg13, 0, "QuarterPelWpAvg13"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 8>(QuarterPelWpAvg20, 0, "QuarterPelWpAvg20"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 9>(QuarterPelWpAvg21, 0, "QuarterPelWpAvg21"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 10>(QuarterPelWpAvg22, 0, "QuarterPelWpAvg22"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 11>(QuarterPelWpAvg23, 0, "QuarterPelWpAvg23"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 12>(QuarterPelWpAvg30, 0, "QuarterPelWpAvg30"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 13>(QuarterPelWpAvg31, 0, "QuarterPelWpAvg31"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 14>(QuarterPelWpAvg32, 0, "QuarterPelWpAvg32"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 15>(QuarterPelWpAvg33, 0, "QuarterPelWpAvg33"),
    svac3_kernel<SVAC3_DSP_EPEL_WP + 0>(EighthPelWp00, 0, "EighthPelWp00"),
    svac3_kernel<SVAC3_DSP_EPEL_WP + 1>(EighthPelWPX0, 0, "EighthPelWPX0"),
    svac3_kernel<SVAC3_DSP_EPEL_WP + 2>(EighthPelWp0y, 0, "EighthPelWp0y"),
    svac3_kernel<SVAC3_DSP_EPEL_WP + 3>(EighthPelWPXy, 0, "EighthPelWPXy"),
    svac3_kernel<SVAC3_DSP_EPEL_WPAVG + 0>(EighthPelWpAvg00, 0, "EighthPelWpAvg00"),
    svac3_kernel<SVAC3_DSP_EPEL_WPAVG + 1>(EighthPelWpAvgX0, 0, "EighthPelWpAvgX0"),
    svac3_kernel<SVAC3_DSP_EPEL_WPAVG + 2>(EighthPelWpAvg0y, 0, "EighthPelWpAvg0y"),
    svac3_kernel<SVAC3_DSP_EPEL_WPAVG + 3>(EighthPelWpAvgXy, 0, "EighthPelWpAvgXy"),
};

// Installer lists, in installer order. Within a list later entries win, so
// the AVX twin overwrites the SSE2 one when both flags are present.
const Svac3KernelEntry kBorderExtend[] = {
    svac3_kernel<SVAC3_DSP_EXTEND_BORDER>(PixExtendBorderSse2, kSse2, "PixExtendBorderSse2"),
    svac3_kernel<SVAC3_DSP_EXTEND_BORDER>(PixExtendBorderAvx, kAvx, "PixExtendBorderAvx"),
};
// The SSE2 rows must stay ahead of the AVX rows. With both flags set, slots 105 and 107 are
// written twice and end on AVX, while slot 106 has no AVX row and keeps the SSE2 unaligned copy.
// With the AVX flag alone, slot 106 keeps the portable MemCopy2d2d.
const Svac3KernelEntry kMem[] = {
    svac3_kernel<SVAC3_DSP_MEMCOPY>(MemCopy2d2dSse2, kSse2, "MemCopy2d2dSse2"),
    svac3_kernel<SVAC3_DSP_MEMCOPY_UNALIGNED>(MemCopy2d2dUnAlignedSse2, kSse2,
                                              "MemCopy2d2dUnAlignedSse2"),
    svac3_kernel<SVAC3_DSP_MEMSET_ZERO>(memset_zero_align_sse2, kSse2, "memset_zero_align_sse2"),
    svac3_kernel<SVAC3_DSP_MEMCOPY>(MemCopy2d2dAvx, kAvx, "MemCopy2d2dAvx"),
    svac3_kernel<SVAC3_DSP_MEMSET_ZERO>(memset_zero_align_avx, kAvx, "memset_zero_align_avx"),
};

// The SSE4.1 installers' lists.
const Svac3KernelEntry kDb[] = {
    svac3_kernel<SVAC3_DSP_DB_LUMA_VER>(svac3_db_ver_luma_sse4, kSse41, "svac3_db_ver_luma_sse4"),
    svac3_kernel<SVAC3_DSP_DB_LUMA_HOR>(svac3_db_hor_luma_sse4, kSse41, "svac3_db_hor_luma_sse4"),
};
// Both SAO slots have a twin, so with SSE4.1 no portable SAO kernel remains in the table. The
// deblocking list above differs: it covers luma only, and chroma slots 102 and 103 keep their
// portable kernels under any flags.
const Svac3KernelEntry kSao[] = {
    svac3_kernel<SVAC3_DSP_SAO_BAND>(SaoBandFilterCurrBlkSse4, kSse41, "SaoBandFilterCurrBlkSse4"),
    svac3_kernel<SVAC3_DSP_SAO_EDGE>(SaoEdgeFilterCurrBlkSse4, kSse41, "SaoEdgeFilterCurrBlkSse4"),
};
// Covers PCM and the vertical, horizontal and bilinear predictors, both for the four square sizes
// and for the w x h blocks. The angular predictors have no twins, so slots 24 to 39 and 113 to 116
// stay portable under any flags. The offset is log2 of the size less 2: a 32 wide block gives 5 -
// 2 = 3, the row ending in 32. A kernel put at the wrong offset within a group may still have the
// right signature, so the types alone do not catch a mix-up of sizes.
const Svac3KernelEntry kIntra[] = {
    svac3_kernel<SVAC3_DSP_PCM + 0>(svac3_intra_pcm4_sse4, kSse41, "svac3_intra_pcm4_sse4"),
    svac3_kernel<SVAC3_DSP_PCM + 1>(svac3_intra_pcm8_sse4, kSse41, "svac3_intra_pcm8_sse4"),
    svac3_kernel<SVAC3_DSP_PCM + 2>(svac3_intra_pcm16_sse4, kSse41, "svac3_intra_pcm16_sse4"),
    svac3_kernel<SVAC3_DSP_PCM + 3>(svac3_intra_pcm32_sse4, kSse41, "svac3_intra_pcm32_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_VER + 0>(svac3_intra_verpred4_sse4, kSse41, "svac3_intra_verpred4_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_VER + 1>(svac3_intra_verpred8_sse4, kSse41, "svac3_intra_verpred8_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_VER + 2>(svac3_intra_verpred16_sse4, kSse41, "svac3_intra_verpred16_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_VER + 3>(svac3_intra_verpred32_sse4, kSse41, "svac3_intra_verpred32_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_HOR + 0>(svac3_intra_horpred4_sse4, kSse41, "svac3_intra_horpred4_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_HOR + 1>(svac3_intra_horpred8_sse4, kSse41, "svac3_intra_horpred8_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_HOR + 2>(svac3_intra_horpred16_sse4, kSse41, "svac3_intra_horpred16_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_HOR + 3>(svac3_intra_horpred32_sse4, kSse41, "svac3_intra_horpred32_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_BIL + 0>(svac3_intra_bilpred4_sse4, kSse41, "svac3_intra_bilpred4_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_BIL + 1>(svac3_intra_bilpred8_sse4, kSse41, "svac3_intra_bilpred8_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_BIL + 2>(svac3_intra_bilpred16_sse4, kSse41, "svac3_intra_bilpred16_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_BIL + 3>(svac3_intra_bilpred32_sse4, kSse41, "svac3_intra_bilpred32_sse4"),
    svac3_kernel<SVAC3_DSP_PCM_RECT>(svac3_intra_pcm_rect_sse4, kSse41, "svac3_intra_pcm_rect_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_VER>(svac3_intra_verpred_rect_sse4, kSse41, "svac3_intra_verpred_rect_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_HOR>(svac3_intra_horpred_rect_sse4, kSse41, "svac3_intra_horpred_rect_sse4"),
    svac3_kernel<SVAC3_DSP_INTRA_RECT_BIL>(svac3_intra_bilpred_rect_sse4, kSse41, "svac3_intra_bilpred_rect_sse4"),
};
// Replaces the whole run of slots 40 to 99, 60 rows in all, so with SSE4.1 every interpolation
// slot changes over together. For the quarter-pel groups the offset is 4x + y and the two digits
// in the kernel name are x and y: offset 13 is 4 * 3 + 1, hence the kernel marked 31. The
// eighth-pel groups use just four offsets, in the order 00, x0, 0y, xy. The names end in Sse, but
// the flag required is SSE4.1, and an SSE2 flag alone installs none of them.
const Svac3KernelEntry kInter[] = {
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 0>(QuarterPelUnWP00Sse, kSse41, "QuarterPelUnWP00Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 1>(QuarterPelUnWP01Sse, kSse41, "QuarterPelUnWP01Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 2>(QuarterPelUnWP02Sse, kSse41, "QuarterPelUnWP02Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 3>(QuarterPelUnWP03Sse, kSse41, "QuarterPelUnWP03Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 4>(QuarterPelUnWP10Sse, kSse41, "QuarterPelUnWP10Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 5>(QuarterPelUnWP11Sse, kSse41, "QuarterPelUnWP11Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 6>(QuarterPelUnWP12Sse, kSse41, "QuarterPelUnWP12Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 7>(QuarterPelUnWP13Sse, kSse41, "QuarterPelUnWP13Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 8>(QuarterPelUnWP20Sse, kSse41, "QuarterPelUnWP20Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 9>(QuarterPelUnWP21Sse, kSse41, "QuarterPelUnWP21Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 10>(QuarterPelUnWP22Sse, kSse41, "QuarterPelUnWP22Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 11>(QuarterPelUnWP23Sse, kSse41, "QuarterPelUnWP23Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 12>(QuarterPelUnWP30Sse, kSse41, "QuarterPelUnWP30Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 13>(QuarterPelUnWP31Sse, kSse41, "QuarterPelUnWP31Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 14>(QuarterPelUnWP32Sse, kSse41, "QuarterPelUnWP32Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_UNWP + 15>(QuarterPelUnWP33Sse, kSse41, "QuarterPelUnWP33Sse"),
    svac3_kernel<SVAC3_DSP_EPEL_UNWP + 0>(EighthPelUnWP00Sse, kSse41, "EighthPelUnWP00Sse"),
    svac3_kernel<SVAC3_DSP_EPEL_UNWP + 1>(EighthPelUnWPx0Sse, kSse41, "EighthPelUnWPx0Sse"),
    svac3_kernel<SVAC3_DSP_EPEL_UNWP + 2>(EighthPelUnWP0ySse, kSse41, "EighthPelUnWP0ySse"),
    svac3_kernel<SVAC3_DSP_EPEL_UNWP + 3>(EighthPelUnWPxySse, kSse41, "EighthPelUnWPxySse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 0>(QuarterPelWP00Sse, kSse41, "QuarterPelWP00Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 1>(QuarterPelWP01Sse, kSse41, "QuarterPelWP01Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 2>(QuarterPelWP02Sse, kSse41, "QuarterPelWP02Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 3>(QuarterPelWP03Sse, kSse41, "QuarterPelWP03Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 4>(QuarterPelWP10Sse, kSse41, "QuarterPelWP10Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 5>(QuarterPelWP11Sse, kSse41, "QuarterPelWP11Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 6>(QuarterPelWP12Sse, kSse41, "QuarterPelWP12Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 7>(QuarterPelWP13Sse, kSse41, "QuarterPelWP13Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 8>(QuarterPelWP20Sse, kSse41, "QuarterPelWP20Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 9>(QuarterPelWP21Sse, kSse41, "QuarterPelWP21Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 10>(QuarterPelWP22Sse, kSse41, "QuarterPelWP22Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 11>(QuarterPelWP23Sse, kSse41, "QuarterPelWP23Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 12>(QuarterPelWP30Sse, kSse41, "QuarterPelWP30Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 13>(QuarterPelWP31Sse, kSse41, "QuarterPelWP31Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 14>(QuarterPelWP32Sse, kSse41, "QuarterPelWP32Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WP + 15>(QuarterPelWP33Sse, kSse41, "QuarterPelWP33Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 0>(QuarterPelWpAvg00Sse, kSse41, "QuarterPelWpAvg00Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 1>(QuarterPelWpAvg01Sse, kSse41, "QuarterPelWpAvg01Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 2>(QuarterPelWpAvg02Sse, kSse41, "QuarterPelWpAvg02Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 3>(QuarterPelWpAvg03Sse, kSse41, "QuarterPelWpAvg03Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 4>(QuarterPelWpAvg10Sse, kSse41, "QuarterPelWpAvg10Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 5>(QuarterPelWpAvg11Sse, kSse41, "QuarterPelWpAvg11Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 6>(QuarterPelWpAvg12Sse, kSse41, "QuarterPelWpAvg12Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 7>(QuarterPelWpAvg13Sse, kSse41, "QuarterPelWpAvg13Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 8>(QuarterPelWpAvg20Sse, kSse41, "QuarterPelWpAvg20Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 9>(QuarterPelWpAvg21Sse, kSse41, "QuarterPelWpAvg21Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 10>(QuarterPelWpAvg22Sse, kSse41, "QuarterPelWpAvg22Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 11>(QuarterPelWpAvg23Sse, kSse41, "QuarterPelWpAvg23Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 12>(QuarterPelWpAvg30Sse, kSse41, "QuarterPelWpAvg30Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 13>(QuarterPelWpAvg31Sse, kSse41, "QuarterPelWpAvg31Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 14>(QuarterPelWpAvg32Sse, kSse41, "QuarterPelWpAvg32Sse"),
    svac3_kernel<SVAC3_DSP_QPEL_WPAVG + 15>(QuarterPelWpAvg33Sse, kSse41, "QuarterPelWpAvg33Sse"),
    svac3_kernel<SVAC3_DSP_EPEL_WP + 0>(EighthPelWP00Sse, kSse41, "EighthPelWP00Sse"),
    svac3_kernel<SVAC3_DSP_EPEL_WP + 1>(EighthPelWPx0Sse, kSse41, "EighthPelWPx0Sse"),
    svac3_kernel<SVAC3_DSP_EPEL_WP + 2>(EighthPelWP0ySse, kSse41, "EighthPelWP0ySse"),
    svac3_kernel<SVAC3_DSP_EPEL_WP + 3>(EighthPelWPxySse, kSse41, "EighthPelWPxySse"),
    svac3_kernel<SVAC3_DSP_EPEL_WPAVG + 0>(EighthPelWpAvg00Sse, kSse41, "EighthPelWpAvg00Sse"),
    svac3_kernel<SVAC3_DSP_EPEL_WPAVG + 1>(EighthPelWpAvgx0Sse, kSse41, "EighthPelWpAvgx0Sse"),
    svac3_kernel<SVAC3_DSP_EPEL_WPAVG + 2>(EighthPelWpAvg0ySse, kSse41, "EighthPelWpAvg0ySse"),
    svac3_kernel<SVAC3_DSP_EPEL_WPAVG + 3>(EighthPelWpAvgxySse, kSse41, "EighthPelWpAvgxySse"),
};
// Covers slots 2 to 7 and the w x h transform in slot 108, which is every inverse quantisation and
// transform slot, so with SSE4.1 none of these stays portable.
const Svac3KernelEntry kIqIt[] = {
    svac3_kernel<SVAC3_DSP_INV_QUANT>(svac3_inv_quant_sse4, kSse41, "svac3_inv_quant_sse4"),
    svac3_kernel<SVAC3_DSP_INV_QUANT_REF>(svac3_inv_quant_ref_sse4, kSse41, "svac3_inv_quant_ref_sse4"),
    svac3_kernel<SVAC3_DSP_ITRANS + 0>(svac3_itrans4_sse4, kSse41, "svac3_itrans4_sse4"),
    svac3_kernel<SVAC3_DSP_ITRANS + 1>(svac3_itrans8_sse4, kSse41, "svac3_itrans8_sse4"),
    svac3_kernel<SVAC3_DSP_ITRANS + 2>(svac3_itrans16_sse4, kSse41, "svac3_itrans16_sse4"),
    svac3_kernel<SVAC3_DSP_ITRANS + 3>(svac3_itrans32_sse4, kSse41, "svac3_itrans32_sse4"),
    svac3_kernel<SVAC3_DSP_ITRANS_RECT>(svac3_itrans_rect_sse4, kSse41, "svac3_itrans_rect_sse4"),
};
// Stands in for an empty list, since C++ has no zero-length arrays for list_of to take. It is
// paired with a count of 0, so loops over the list end before the pointer is read.
const Svac3KernelEntry *const kEmpty = nullptr;

// Takes the array by reference so that the compiler deduces N from its type. A plain pointer
// parameter would lose the length, and each list would then need a count kept in step by hand.
template <size_t N>
Svac3KernelList list_of(const Svac3KernelEntry (&a)[N])
{
    // The result only points at the array and copies no rows. That holds up because the arrays
    // passed in have static storage and outlive any list made from them; a local array would leave
    // the pointer dangling. For kDb the count comes out as 2.
    return Svac3KernelList{a, static_cast<int>(N)};
}

// Overwrites just the slots whose row shares a bit with the given flags and leaves the others as
// they were, so the table must already hold its portable kernels. Passing flags of 0 changes
// nothing. The slot number is used as an index without a range check, so each row must carry a
// slot from 0 to 116.
void install(Svac3DspFxnTable *t, Svac3KernelList l, uint32_t flags)
{
    // Walking forward is what makes the later row win. For the border list with both SSE2 and AVX
    // set, slot 104 first receives the SSE2 kernel and then the AVX one; a backward walk would
    // leave SSE2 in place.
    for (int i = 0; i < l.count; ++i)
        if (l.entries[i].flag & flags)
            t->slot[l.entries[i].slot] = l.entries[i].fn;
}

} // namespace

// Hands out the full portable list, for filling a table as well as for looking up names. The rows
// belong to the registry and the caller must not free them.
Svac3KernelList svac3_portable_kernels() { return list_of(kPortable); }

// Maps an installer number to its list. This one switch feeds both the installers and the name
// lookup, so a kernel that gets installed can also be named.
Svac3KernelList svac3_installer_kernels(int installer)
{
    // The case numbers match the values of Svac3Installer, from SVAC3_INSTALL_DB as 0 to
    // SVAC3_INSTALL_MEM as 6. Reordering that enum means reordering these cases and the numbers
    // passed by the SVAC3D_Init functions below.
    switch (installer) {
    case 0: return list_of(kDb);
    case 1: return list_of(kSao);
    case 2: return list_of(kIntra);
    case 3: return list_of(kInter);
    case 4: return list_of(kIqIt);
    case 5: return list_of(kBorderExtend);
    case 6: return list_of(kMem);
    // A number outside 0 to 6, negative ones included, gives an empty list instead of an error, so
    // a caller looping over the count does no work.
    default: return Svac3KernelList{kEmpty, 0};
    }
}

// Finds the name by comparing the pointer with every registered row, portable ones first. The scan
// is linear over some two hundred rows, which suits tests and diagnostics but not per-block code.
// The returned string belongs to the registry row.
const char *svac3_kernel_name(Svac3Fxn fn)
{
    // Null is what a cleared slot holds, and it is answered here without scanning the lists.
    if (!fn)
        return nullptr;
    // Pass -1 stands for the portable list and passes 0 to 6 for the installers. The bound has to
    // grow with the switch in svac3_installer_kernels, or kernels of an added list would be
    // reported as unknown.
    for (int k = -1; k < 7; ++k) {
        Svac3KernelList l = k < 0 ? svac3_portable_kernels() : svac3_installer_kernels(k);
        // The first match ends the search. MemCopy2d2d is registered for two slots, but both rows
        // carry the same name, so it makes no difference which one is found.
        for (int i = 0; i < l.count; ++i)
            if (l.entries[i].fn == fn)
                return l.entries[i].name;
    }
    // Reached when the pointer is in none of the lists, so callers have to be ready for null
    // before they print the result.
    return nullptr;
}

// Resets the table to the portable kernels whatever it held before. Calling it after an installer
// throws away the twins that installer had put in.
void svac3_fill_portable_table(Svac3DspFxnTable *t)
{
    // Clears all 117 slots first, so a slot without a portable row would read as null and not as
    // leftover memory. The table may therefore arrive uninitialised, but the pointer itself must
    // be valid.
    std::memset(t, 0, sizeof(*t));
    Svac3KernelList l = svac3_portable_kernels();
    // Stores each row without looking at its flag. Going through install would copy nothing here,
    // because a flag of 0 shares no bit with any mask.
    for (int i = 0; i < l.count; ++i)
        t->slot[l.entries[i].slot] = l.entries[i].fn;
}

// Each of these seven functions ties one list number to install and expects a table that already
// has its portable kernels. No slot appears in two installer lists, so the installers can run in
// any order among themselves with the same result. This one can change only slots 100 and 101.
void SVAC3D_InitDbFxn(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(0), f); }
// Changes slots 0 and 1, and only when the SSE4.1 bit is set in f.
void SVAC3D_InitSaoFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(1), f); }
// Changes slots 8 to 23 and 109 to 112; the angular slots in between are left alone.
void SVAC3D_InitIntraFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(2), f); }
// Changes slots 40 to 99, all or none of them, since every row asks for the same flag.
void SVAC3D_InitInterFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(3), f); }
// Changes slots 2 to 7 and 108 under the SSE4.1 flag.
void SVAC3D_InitIqItFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(4), f); }
// Changes slot 104 alone, the one extend_frame calls through, and picks AVX over SSE2 when both
// are allowed.
void SVAC3D_InitBorderExtendFxn_X86(Svac3DspFxnTable *t, uint32_t f)
{
    install(t, svac3_installer_kernels(5), f);
}
// Changes slots 105 to 107, where SSE2 and AVX are tested row by row, so the three slots can end
// up with kernels of different levels.
void SVAC3D_InitMemFxn_X86(Svac3DspFxnTable *t, uint32_t f) { install(t, svac3_installer_kernels(6), f); }

// Leaves a complete table whatever the flags are: 0 gives a purely portable one, and each flag
// adds its twins on top. The flags are taken as given and not checked against the running CPU
// here, so the caller must pass only what that CPU supports. Calling it again on the same table
// rebuilds it from the start.
void svac3_build_dsp_table(Svac3DspFxnTable *t, uint32_t flags)
{
    // Has to stay first, because it clears the table and would wipe out the kernels of any
    // installer run before it.
    svac3_fill_portable_table(t);
    // From here on each call only replaces entries. Even with all flags set, 22 slots keep their
    // portable kernel: the two chroma deblocking slots and the twenty angular predictors.
    SVAC3D_InitDbFxn(t, flags);
    SVAC3D_InitSaoFxn_X86(t, flags);
    SVAC3D_InitIntraFxn_X86(t, flags);
    SVAC3D_InitInterFxn_X86(t, flags);
    SVAC3D_InitIqItFxn_X86(t, flags);
    SVAC3D_InitBorderExtendFxn_X86(t, flags);
    SVAC3D_InitMemFxn_X86(t, flags);
}

// Test-only H.265 header writer: an MSB-first bit writer with Exp-Golomb
// codes and NAL wrapping (emulation prevention), and small records for VPS
// (with the two-layer extension), SPS (base and layer-1 forms), PPS and slice
// segment headers. It writes what the decoder reads; it is not an oracle for
// real encoders' two-layer streams.
#ifndef CORVANEX_TESTS_HEVC_BITWRITER_H
#define CORVANEX_TESTS_HEVC_BITWRITER_H

#include <cstdint>
#include <vector>

namespace hevctest {

// Collects a raw payload MSB first; escaping is left to Nal. The write methods all end in Bit, so
// bits_ is the exact position that the alignment methods test.
class BitWriter {
public:
    // n is at most 64, and 0 writes nothing, which Ue relies on for the value 0. Bits of v above
    // the lowest n are dropped silently.
    void U(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            Bit((v >> i) & 1);
        }
    }
    void Flag(bool b) { Bit(b ? 1 : 0); }
    void Ue(uint32_t v)
    {
        // len is the position of the top set bit of v + 1; len zeros announce the len + 1 bits
        // that follow. For v = 4, x is 5 and len is 2, giving 00101. The 64-bit sum keeps the
        // largest v from wrapping to 0.
        const uint64_t x = (uint64_t)v + 1;
        int len = 0;
        while ((x >> len) > 1) {
            len++;
        }
        U(0, len);
        U(x, len + 1);
    }
    // Positive values take the odd codes and the others the even ones: 0, 1, -1, 2, -2 become 0,
    // 1, 2, 3, 4.
    void Se(int32_t v) { Ue(v > 0 ? (uint32_t)(2 * v - 1) : (uint32_t)(-2 * (int64_t)v)); }
    void Trailing()
    {
        // The 1 is written even at an aligned position, which then adds a whole 0x80 byte. The
        // last payload byte is therefore never zero.
        Bit(1);
        while (bits_ % 8) {
            Bit(0);
        }
    }
    void AlignZero()
    {
        while (bits_ % 8) {
            Bit(0);
        }
    }
    void AlignOne()
    {
        while (bits_ % 8) {
            Bit(1);
        }
    }
    bool Aligned() const { return bits_ % 8 == 0; }
    const std::vector<uint8_t> &Bytes() const { return bytes_; }

private:
    void Bit(int b)
    {
        // Each new byte starts as zero, so a 0 bit only advances bits_, and an unfinished last
        // byte reads as padded with zeros.
        if (bits_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if (b) {
            bytes_.back() |= (uint8_t)(0x80 >> (bits_ % 8));
        }
        bits_++;
    }
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// Start code, NAL header, payload with emulation prevention.
inline std::vector<uint8_t> Nal(int type, int layer, int tidPlus1, const std::vector<uint8_t> &rbsp)
{
    std::vector<uint8_t> out = {0, 0, 0, 1};
    // The six layer bits are split, one here and five in the next byte. Type 33 on layer 1 with
    // tidPlus1 1 gives 0x42 0x09. tidPlus1 must be 1 to 7, which also keeps the second header byte
    // nonzero, so counting zeros can begin with the payload.
    out.push_back((uint8_t)((type << 1) | (layer >> 5)));
    out.push_back((uint8_t)(((layer & 31) << 3) | tidPlus1));
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // Two zeros and then a byte of 0 to 3 could be taken for a start code or an escape, so 00
        // 00 01 becomes 00 00 03 01. The count restarts at the inserted 3 and then includes b
        // itself: five zero bytes become 00 00 03 00 00 03 00.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

inline void Append(std::vector<uint8_t> &dst, const std::vector<uint8_t> &src)
{
    // The two vectors must be different objects, because insert may not read from the vector it is
    // growing.
    dst.insert(dst.end(), src.begin(), src.end());
}

inline void WritePtl(BitWriter &w, bool profilePresent, int maxSubLayersMinus1, int level = 93)
{
    // This part is 88 bits long; with the level byte after it the structure fills 12 whole bytes.
    // Without it only the level and the sub-layer flags are written.
    if (profilePresent) {
        w.U(0, 2);       // general_profile_space
        w.Flag(false);   // tier
        w.U(1, 5);       // Main
        w.U(0x60000000u, 32);
        w.Flag(true);    // progressive
        w.Flag(false);
        w.Flag(false);
        w.Flag(true);    // frame only
        w.U(0, 43);
        w.U(0, 1);
    }
    w.U((uint64_t)level, 8);
    // Both presence flags are off, so no sub-layer profile or level has to follow.
    for (int i = 0; i < maxSubLayersMinus1; i++) {
        w.Flag(false);
        w.Flag(false);
    }
    // The padding completes eight two-bit pairs. For maxSubLayersMinus1 = 2 that is two pairs of
    // flags and six of zeros; for 0 the syntax has neither.
    if (maxSubLayersMinus1 > 0) {
        for (int i = maxSubLayersMinus1; i < 8; i++) {
            w.U(0, 2);
        }
    }
}

// Write takes the values as they are, without range checks. For two layers maxLayersMinus1 is not
// enough by itself: maxLayerId and numLayerSetsMinus1 are separate fields and must be set to
// match.
struct VpsSpec {
    int id = 0;
    int maxLayersMinus1 = 0;
    int maxSubLayersMinus1 = 0;
    int temporalIdNesting = 1;
    int maxDecPicBufferingMinus1 = 4;
    int maxNumReorder = 2;
    int maxLatencyPlus1 = 0;
    int maxLayerId = 0;
    int numLayerSetsMinus1 = 0;
    // Two-layer extension (written when maxLayersMinus1 is 1).
    int viewIdLen = 4;
    int viewId[2] = {0, 1};
    int directDependency = 1;      // layer 1 references layer 0
    int defaultRefLayersActive = 0;
    int maxOneActiveRefLayer = 1;
    int pocLsbNotPresent = 0;      // for layer 1 without reference layers
    int repWidth = 64, repHeight = 64, repBitDepthMinus8 = 0;

    std::vector<uint8_t> Write() const
    {
        BitWriter w;
        w.U((uint64_t)id, 4);
        w.Flag(true);  // base layer internal
        w.Flag(true);  // base layer available
        w.U((uint64_t)maxLayersMinus1, 6);
        w.U((uint64_t)maxSubLayersMinus1, 3);
        w.Flag(temporalIdNesting != 0);
        w.U(0xFFFF, 16);
        WritePtl(w, true, maxSubLayersMinus1);
        w.Flag(true);  // sub-layer ordering info present
        // The flag above promises values for each sub-layer, so the same three are repeated.
        for (int i = 0; i <= maxSubLayersMinus1; i++) {
            w.Ue((uint32_t)maxDecPicBufferingMinus1);
            w.Ue((uint32_t)maxNumReorder);
            w.Ue((uint32_t)maxLatencyPlus1);
        }
        w.U((uint64_t)maxLayerId, 6);
        w.Ue((uint32_t)numLayerSetsMinus1);
        // Set 0 is implied to be the base layer alone, hence the start at 1. The coded sets
        // include every layer from 0 to maxLayerId.
        for (int i = 1; i <= numLayerSetsMinus1; i++) {
            for (int j = 0; j <= maxLayerId; j++) {
                w.Flag(true);
            }
        }
        w.Flag(false);  // timing info
        // Only the value 1 selects the extension, since the fields below are laid out for exactly
        // two layers.
        const bool ext = maxLayersMinus1 == 1;
        w.Flag(ext);
        if (ext) {
            w.AlignOne();
            WritePtl(w, false, maxSubLayersMinus1);  // base-layer PTL without profile
            w.Flag(false);                           // splitting_flag
            // A single mask bit declares a single dimension, which is why one length and one
            // dimension id follow.
            for (int j = 0; j < 16; j++) {
                w.Flag(j == 1);                      // multiview
            }
            w.U(0, 3);                               // dimension_id_len_minus1[0] = 0: 1 bit
            w.Flag(false);                           // vps_nuh_layer_id_present_flag
            w.U(1, 1);                               // dimension_id[1][0]: view order index 1
            w.U((uint64_t)viewIdLen, 4);
            if (viewIdLen) {
                w.U((uint64_t)viewId[0], viewIdLen);
                w.U((uint64_t)viewId[1], viewIdLen);
            }
            w.Flag(directDependency != 0);
            // Without the dependency layer 1 is independent as well, and the syntax gains this
            // field. The same switch decides further down about alt_output_layer_flag,
            // poc_lsb_not_present_flag, the buffer counts and the dependency type, so these places
            // must change together.
            if (!directDependency) {
                w.Ue(0);                             // num_add_layer_sets
            }
            w.Flag(false);                           // vps_sub_layers_max_minus1_present_flag
            w.Flag(false);                           // max_tid_ref_present_flag
            w.Flag(defaultRefLayersActive != 0);
            w.Ue(0);                                 // vps_num_profile_tier_level_minus1
            // With one layer set there is no output choice to code, and both loops over the sets
            // below run zero times.
            const int numLayerSets = numLayerSetsMinus1 + 1;
            int defaultOutputLayerIdc = 1;
            if (numLayerSets > 1) {
                w.Ue(0);                             // num_add_olss
                w.U((uint64_t)defaultOutputLayerIdc, 2);
            }
            for (int i = 1; i < numLayerSets; i++) {
                // Output layer set 1: layer 1 is output; it is alone, so alt_output_layer_flag
                // follows when it has reference layers.
                if (directDependency) {
                    w.Flag(false);
                }
            }
            w.Ue(0);                                 // vps_num_rep_formats_minus1
            // This format serves a layer-1 SPS with multiLayerExt, which carries no size or bit
            // depth of its own. Luma and chroma share repBitDepthMinus8.
            w.U((uint64_t)repWidth, 16);
            w.U((uint64_t)repHeight, 16);
            w.Flag(true);
            w.U(1, 2);
            w.U((uint64_t)repBitDepthMinus8, 4);
            w.U((uint64_t)repBitDepthMinus8, 4);
            w.Flag(false);                           // conformance_window_vps_flag
            w.Flag(maxOneActiveRefLayer != 0);
            w.Flag(false);                           // vps_poc_lsb_aligned_flag
            if (!directDependency) {
                w.Flag(pocLsbNotPresent != 0);
            }
            for (int i = 1; i < numLayerSets; i++) {  // dpb_size()
                w.Flag(false);                       // sub_layer_flag_info_present_flag
                // When layer 1 is predicted from layer 0 both layers need buffers, so two counts
                // are coded; otherwise only layer 1 is needed.
                const int necessary = directDependency ? 2 : 1;
                for (int k = 0; k < necessary; k++) {
                    w.Ue(4);
                }
                w.Ue(2);
                w.Ue(0);
            }
            // The 0 stands for a length of 2 bits, and the dependency type below must be written
            // with that width.
            w.Ue(0);                                 // direct_dep_type_len_minus2
            w.Flag(false);                           // direct_dependency_all_layers_flag
            if (directDependency) {
                w.U(0, 2);                           // direct_dependency_type[1][0]
            }
            w.Ue(0);                                 // vps_non_vui_extension_length
            w.Flag(false);                           // vps_vui_present_flag
        }
        w.Trailing();
        return Nal(32, 0, 1, w.Bytes());
    }
};

// Write has three forms: the base layer, a complete layer-1 SPS, and the short layer-1 SPS chosen
// by multiLayerExt. The short form requires a nonzero layer.
struct SpsSpec {
    int layer = 0;
    int multiLayerExt = 0;  // layer 1: sps_ext_or_max_sub_layers_minus1 = 7
    int vpsId = 0;
    int id = 0;
    int maxSubLayersMinus1 = 0;
    // Keep this below 3: the value 3 adds a separate_colour_plane_flag to the syntax.
    int chromaFormat = 1;
    int width = 64, height = 64;
    // Left, right, top and bottom, in chroma units. In 4:2:0 one unit is two luma samples, so a
    // height of 1088 with a bottom value of 4 shows 1080 rows.
    int confWin[4] = {0, 0, 0, 0};
    int bitDepthLumaMinus8 = 0, bitDepthChromaMinus8 = 0;
    int log2MaxPocLsbMinus4 = 4;
    int maxDecPicBufferingMinus1 = 4, maxNumReorder = 2, maxLatencyPlus1 = 0;
    int log2MinCbMinus3 = 0, log2DiffMaxMinCb = 1;  // CTB 16
    int log2MinTbMinus2 = 0, log2DiffMaxMinTb = 2;
    int sao = 0;
    // Slices that refer to this SPS must carry the same number in SliceSpec::numSpsSets, or their
    // reference set syntax no longer matches.
    int numShortTermSets = 0;
    // SliceSpec writes no temporal motion vector flag, so its non-IDR slices go with the value 0.
    int temporalMvp = 0;
    int vui = 0;
    int videoFormat = 5, colourPrimaries = 1, transfer = 1;

    std::vector<uint8_t> Write() const
    {
        BitWriter w;
        w.U((uint64_t)vpsId, 4);
        if (layer == 0) {
            w.U((uint64_t)maxSubLayersMinus1, 3);
            w.Flag(true);
            WritePtl(w, true, maxSubLayersMinus1);
        } else {
            // Here 7 is no sub-layer count but the mark of the short form. The 0 means one
            // sub-layer, which is why the ordering loop below runs once for a layer-1 SPS whatever
            // maxSubLayersMinus1 says.
            w.U(multiLayerExt ? 7 : 0, 3);
            if (!multiLayerExt) {
                w.Flag(true);
                WritePtl(w, true, 0);
            }
        }
        w.Ue((uint32_t)id);
        if (multiLayerExt) {
            w.Flag(false);  // update_rep_format_flag
        } else {
            w.Ue((uint32_t)chromaFormat);
            w.Ue((uint32_t)width);
            w.Ue((uint32_t)height);
            // One nonzero offset is enough to code all four; with none the flag alone is written.
            const bool win = confWin[0] || confWin[1] || confWin[2] || confWin[3];
            w.Flag(win);
            if (win) {
                for (int k = 0; k < 4; k++) {
                    w.Ue((uint32_t)confWin[k]);
                }
            }
            w.Ue((uint32_t)bitDepthLumaMinus8);
            w.Ue((uint32_t)bitDepthChromaMinus8);
        }
        w.Ue((uint32_t)log2MaxPocLsbMinus4);
        if (!multiLayerExt) {
            w.Flag(true);
            for (int i = 0; i <= (layer ? 0 : maxSubLayersMinus1); i++) {
                w.Ue((uint32_t)maxDecPicBufferingMinus1);
                w.Ue((uint32_t)maxNumReorder);
                w.Ue((uint32_t)maxLatencyPlus1);
            }
        }
        w.Ue((uint32_t)log2MinCbMinus3);
        w.Ue((uint32_t)log2DiffMaxMinCb);
        w.Ue((uint32_t)log2MinTbMinus2);
        w.Ue((uint32_t)log2DiffMaxMinTb);
        w.Ue(1);  // max_transform_hierarchy_depth_inter
        w.Ue(1);  // max_transform_hierarchy_depth_intra
        w.Flag(false);  // scaling lists
        w.Flag(false);  // amp
        w.Flag(sao != 0);
        w.Flag(false);  // pcm
        w.Ue((uint32_t)numShortTermSets);
        for (int i = 0; i < numShortTermSets; i++) {
            // The prediction flag exists only from the second set on. All sets come out alike: one
            // used picture, directly before the current one.
            if (i > 0) {
                w.Flag(false);
            }
            w.Ue(1);  // one negative picture
            w.Ue(0);
            w.Ue(0);  // delta -1
            w.Flag(true);
        }
        w.Flag(false);  // long-term
        w.Flag(temporalMvp != 0);
        w.Flag(false);  // strong intra smoothing
        w.Flag(vui != 0);
        // Apart from the video signal description every optional group is switched off, so none of
        // their fields follow.
        if (vui) {
            w.Flag(false);  // aspect ratio
            w.Flag(false);  // overscan
            w.Flag(true);   // video signal type
            w.U((uint64_t)videoFormat, 3);
            w.Flag(false);
            w.Flag(true);
            w.U((uint64_t)colourPrimaries, 8);
            w.U((uint64_t)transfer, 8);
            w.U(1, 8);
            w.Flag(false);  // chroma loc
            w.Flag(false);
            w.Flag(false);
            w.Flag(false);
            w.Flag(false);  // default display window
            w.Flag(false);  // timing
            w.Flag(false);  // bitstream restriction
        }
        w.Flag(false);  // extensions
        w.Trailing();
        return Nal(33, layer, 1, w.Bytes());
    }
};

// Several fields here change the slice header syntax. tiles or wpp needs SliceSpec::wppOrTiles,
// while the flags fixed at false for output, cabac_init, list modification and weighting keep
// their slice fields absent.
struct PpsSpec {
    int layer = 0;
    int id = 0, spsId = 0;
    int dependentSlices = 0;
    int initQpMinus26 = 0;
    int cuQpDelta = 0;
    int tiles = 0, wpp = 0;
    // Both are at least 1, since Write codes them less one; they are ignored while tiles is 0.
    int tileCols = 2, tileRows = 1;
    int deblockControl = 0, betaDiv2 = 0, tcDiv2 = 0;
    int multilayerExt = 0;
    int numRefIdxDefaultMinus1 = 0;

    std::vector<uint8_t> Write() const
    {
        BitWriter w;
        w.Ue((uint32_t)id);
        w.Ue((uint32_t)spsId);
        w.Flag(dependentSlices != 0);
        w.Flag(false);  // output_flag_present
        w.U(0, 3);
        w.Flag(false);  // sign hiding
        w.Flag(false);  // cabac_init_present
        w.Ue((uint32_t)numRefIdxDefaultMinus1);
        w.Ue((uint32_t)numRefIdxDefaultMinus1);
        w.Se(initQpMinus26);
        w.Flag(false);
        w.Flag(false);
        w.Flag(cuQpDelta != 0);
        // Depth 0 allows one QP delta group per coding tree block.
        if (cuQpDelta) {
            w.Ue(0);
        }
        w.Se(0);
        w.Se(0);
        w.Flag(false);
        w.Flag(false);  // weighted pred
        w.Flag(false);
        w.Flag(false);  // transquant bypass
        w.Flag(tiles != 0);
        w.Flag(wpp != 0);
        if (tiles) {
            w.Ue((uint32_t)(tileCols - 1));
            w.Ue((uint32_t)(tileRows - 1));
            w.Flag(true);  // uniform
            w.Flag(true);
        }
        w.Flag(true);  // loop filter across slices
        w.Flag(deblockControl != 0);
        // The first flag denies slices an override and the second leaves deblocking on, which is
        // why the two offsets follow. Both are coded as half of the offset that applies.
        if (deblockControl) {
            w.Flag(false);
            w.Flag(false);
            w.Se(betaDiv2);
            w.Se(tcDiv2);
        }
        w.Flag(false);  // pps scaling list
        w.Flag(false);  // lists modification
        w.Ue(0);
        w.Flag(false);
        w.Flag(multilayerExt != 0);
        if (multilayerExt) {
            w.Flag(false);  // range
            w.Flag(true);   // multilayer
            w.Flag(false);  // 3d
            w.U(0, 5);
            w.Flag(false);  // poc_reset_info_present_flag
            w.Flag(false);  // pps_infer_scaling_list_flag
            w.Ue(1);        // num_ref_loc_offsets
            w.U(0, 6);
            w.Flag(true);
            // Writes -1, 0, 1 and 2, coded as 2, 0, 1 and 3, so the four offsets all differ.
            for (int k = 0; k < 4; k++) {
                w.Se(k - 1);
            }
            w.Flag(false);
            w.Flag(false);
            w.Flag(false);  // colour mapping
        }
        w.Trailing();
        return Nal(34, layer, 1, w.Bytes());
    }
};

// Slice segment header of a picture coded as one slice; slice data is a few filler bytes
// (the tests skip slice data).
struct SliceSpec {
    int nalType = 19;  // IDR_W_RADL
    int layer = 0;
    int tidPlus1 = 1;
    int ppsId = 0;
    int sliceType = 2;
    int pocLsb = 0;
    // Must equal log2MaxPocLsbMinus4 + 4 of the SPS; the defaults agree at 8. A different width
    // shifts every later field.
    int log2MaxPocLsb = 8;
    int sao = 0;
    int qpDelta = 0;
    int stRps = -1;          // -1: the slice codes its own set from deltaPocs
    std::vector<int> deltaPocs;  // negative pictures, all used (e.g. {-1, -2})
    int numSpsSets = 0;
    // numRefL0 is read only with overrideRefs set and must then be at least 1. A B slice uses it
    // for both lists.
    int overrideRefs = 0, numRefL0 = 1;
    int maxMergeMinus = 0;   // five_minus_max_num_merge_cand
    // Two-layer: layer-1 slice with inter-layer prediction syntax.
    int writeInterLayer = 0, interLayerPredEnabled = 1;
    int pocLsbAlways = 0;    // IDR of layer 1 with poc_lsb_not_present_flag 0
    int wppOrTiles = 0;

    std::vector<uint8_t> Write() const
    {
        BitWriter w;
        w.Flag(true);  // first_slice_segment_in_pic_flag
        // Types 16 to 23 are the random access pictures, whose header has one extra flag,
        // no_output_of_prior_pics_flag.
        if (nalType >= 16 && nalType <= 23) {
            w.Flag(false);
        }
        w.Ue((uint32_t)ppsId);
        w.Ue((uint32_t)sliceType);
        const bool idr = nalType == 19 || nalType == 20;
        // An IDR picture has POC 0 by definition and normally omits the field; layer 1 codes it
        // unless the VPS says it is absent.
        if (!idr || pocLsbAlways) {
            w.U((uint64_t)pocLsb, log2MaxPocLsb);
        }
        if (!idr) {
            if (stRps >= 0) {
                w.Flag(true);
                if (numSpsSets > 1) {
                    // The index takes just enough bits for the number of sets: 3 sets need 2 bits,
                    // and a single set needs none.
                    int bits = 0;
                    while ((1 << bits) < numSpsSets) {
                        bits++;
                    }
                    w.U((uint64_t)stRps, bits);
                }
            } else {
                w.Flag(false);
                // The slice's own set comes after those of the SPS, so the prediction flag is
                // present as soon as the SPS has one.
                if (numSpsSets > 0) {
                    w.Flag(false);  // inter_ref_pic_set_prediction_flag
                }
                w.Ue((uint32_t)deltaPocs.size());
                w.Ue(0);
                int prev = 0;
                for (int d : deltaPocs) {
                    // Each distance is coded less one from the previous entry, so deltaPocs must
                    // be negative and strictly falling. {-2, -5} gives 1 and 2; a repeated or
                    // rising entry would wrap to a huge number.
                    w.Ue((uint32_t)(prev - d - 1));
                    w.Flag(true);
                    prev = d;
                }
            }
        }
        // The flag belongs in a layer-1 slice when the VPS has directDependency 1 and
        // defaultRefLayersActive 0.
        if (writeInterLayer) {
            w.Flag(interLayerPredEnabled != 0);
        }
        // Set this together with SpsSpec::sao: the two flags, luma and chroma, are present only
        // then. Both turn the filter off for the slice.
        if (sao) {
            w.Flag(false);
            w.Flag(false);
        }
        if (sliceType != 2) {
            w.Flag(overrideRefs != 0);
            if (overrideRefs) {
                w.Ue((uint32_t)(numRefL0 - 1));
                if (sliceType == 0) {
                    w.Ue((uint32_t)(numRefL0 - 1));
                }
            }
            if (sliceType == 0) {
                w.Flag(false);  // mvd_l1_zero_flag
            }
            w.Ue((uint32_t)maxMergeMinus);
        }
        w.Se(qpDelta);
        w.Flag(false);  // slice_loop_filter_across_slices_enabled_flag (PPS enables it)
        // Zero entry points: the slice data is announced as one piece even with tiles or
        // wavefronts.
        if (wppOrTiles) {
            w.Ue(0);
        }
        // This 1 is written even at an aligned position, so the filler always starts on a new
        // byte.
        w.Flag(true);  // alignment_bit_equal_to_one
        w.AlignZero();
        for (int i = 0; i < 4; i++) {
            w.U(0xA5, 8);
        }
        return Nal(nalType, layer, tidPlus1, w.Bytes());
    }
};

}  // namespace hevctest

#endif

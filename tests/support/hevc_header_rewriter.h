// Test-only rewriter for the parameter sets of real H.265 streams: splits an
// Annex B stream into NAL units, removes emulation prevention, lets a test
// rewrite one kind of unit bit by bit, and puts the stream back together.
// Units that are not rewritten (slice data above all) are copied byte for
// byte. Encoders such as x265 end their SPS and PPS with a zero extension
// flag, so an extension can be appended in its place without parsing the
// whole unit.
#ifndef CORVANEX_TESTS_SUPPORT_HEVC_HEADER_REWRITER_H
#define CORVANEX_TESTS_SUPPORT_HEVC_HEADER_REWRITER_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace hevcrw {

// RBSP bits as a vector of 0/1 values: simple to cut, flip and splice.
using Bits = std::vector<uint8_t>;

// Prefix, header and payload written in this order give back the unit's original bytes.
struct NalUnit {
    std::vector<uint8_t> prefix;  // start code and any leading zero bytes
    uint8_t header[2] = {0, 0};
    std::vector<uint8_t> payload;  // escaped bytes after the NAL header
    int Type() const { return (header[0] >> 1) & 0x3F; }
};

// Finds all start codes first, then cuts between them. Input without a start code gives an empty
// list, and zero bytes after the last unit stay in its payload.
inline std::vector<NalUnit> SplitNals(const std::vector<uint8_t> &d)
{
    std::vector<size_t> starts;  // position of the first byte after 00 00 01
    for (size_t i = 0; i + 2 < d.size(); i++) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            starts.push_back(i + 3);
            // Together with the loop's own step this moves past the whole start code.
            i += 2;
        }
    }
    std::vector<NalUnit> out;
    size_t prevEnd = 0;
    for (size_t k = 0; k < starts.size(); k++) {
        // This is where the next 00 00 01 begins. With a four-byte start code, the loop below
        // steps back over the extra zero, which then opens the next unit's prefix.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : d.size();
        // Zero bytes before the next start code belong to its prefix.
        while (k + 1 < starts.size() && end > starts[k] && d[end - 1] == 0) {
            end--;
        }
        NalUnit n;
        // Starting at the previous unit's end leaves no gap, so no byte of the stream is lost
        // between units.
        n.prefix.assign(d.begin() + (long)prevEnd, d.begin() + (long)starts[k]);
        if (end < starts[k] + 2) {
            throw std::runtime_error("NAL unit shorter than its header");
        }
        n.header[0] = d[starts[k]];
        n.header[1] = d[starts[k] + 1];
        n.payload.assign(d.begin() + (long)starts[k] + 2, d.begin() + (long)end);
        out.push_back(n);
        prevEnd = end;
    }
    return out;
}

// Inverse of SplitNals: if no unit was changed, a stream with at least one start code comes back
// byte for byte.
inline std::vector<uint8_t> JoinNals(const std::vector<NalUnit> &nals)
{
    std::vector<uint8_t> out;
    for (const auto &n : nals) {
        out.insert(out.end(), n.prefix.begin(), n.prefix.end());
        out.push_back(n.header[0]);
        out.push_back(n.header[1]);
        out.insert(out.end(), n.payload.begin(), n.payload.end());
    }
    return out;
}

// Drops each 03 that follows two zero bytes, so 00 00 03 01 becomes the bits of 00 00 01, most
// significant bit first.
inline Bits Unescape(const std::vector<uint8_t> &payload)
{
    Bits bits;
    int zeros = 0;
    for (uint8_t b : payload) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        for (int i = 7; i >= 0; i--) {
            bits.push_back((b >> i) & 1);
        }
    }
    return bits;
}

// Inverse of Unescape: a byte of 0 to 3 after two zeros gets a 03 in front, otherwise it could be
// taken for a start code or an escape.
inline std::vector<uint8_t> Escape(const Bits &bits)
{
    if (bits.size() % 8) {
        throw std::runtime_error("RBSP not byte aligned");
    }
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = 0;
        for (int k = 0; k < 8; k++) {
            b = (uint8_t)((b << 1) | bits[i + k]);
        }
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            // Counting restarts after the inserted byte, so four zero bytes become 00 00 03 00 00.
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Bit appender and reader over Bits.
struct Writer {
    // Held by reference: writes append to the caller's vector, which must outlive the Writer.
    Bits &b;
    void U(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            b.push_back((v >> i) & 1);
        }
    }
    void Flag(bool f) { b.push_back(f ? 1 : 0); }
    // Exp-Golomb code: v + 1 in binary, preceded by one zero fewer than it has digits. For v = 3,
    // x is 4 and the bits are 00100. The 64-bit x keeps the largest v from wrapping to zero.
    void Ue(uint32_t v)
    {
        const uint64_t x = (uint64_t)v + 1;
        int len = 0;
        while ((x >> len) > 1) {
            len++;
        }
        U(0, len);
        U(x, len + 1);
    }
    // Positive values map to odd codes and the others to even ones: 1, -1, 2, -2 become 1, 2, 3,
    // 4.
    void Se(int32_t v) { Ue(v > 0 ? (uint32_t)(2 * v - 1) : (uint32_t)(-2 * (int64_t)v)); }
    // The stop bit is added even when the bits are already aligned, which then costs a whole byte,
    // 0x80.
    void Trailing()
    {
        b.push_back(1);
        while (b.size() % 8) {
            b.push_back(0);
        }
    }
};

// Every read goes through U, which throws at the end of the bits, so a parse that has lost its
// place cannot run past the vector.
struct Reader {
    const Bits &b;
    size_t pos = 0;
    uint32_t U(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            if (pos >= b.size()) {
                throw std::runtime_error("read past the RBSP");
            }
            v = (v << 1) | b[pos++];
        }
        return v;
    }
    bool Flag() { return U(1) != 0; }
    uint32_t Ue()
    {
        // The loop also consumes the leading one bit. For 00100, lz is 2 and the result is 3 plus
        // the two remaining bits, 3 + 0 = 3.
        int lz = 0;
        while (U(1) == 0) {
            lz++;
        }
        return lz ? ((1u << lz) - 1 + U(lz)) : 0;
    }
    int32_t Se()
    {
        const uint32_t k = Ue();
        // Undoes Writer::Se: code 3 gives 2 and code 4 gives -2.
        return (k & 1) ? (int32_t)((k + 1) / 2) : -(int32_t)(k / 2);
    }
};

// The RBSP without its trailing bits (stop bit and alignment zeros).
inline Bits StripTrailing(const Bits &rbsp)
{
    size_t n = rbsp.size();
    // This also discards zero bytes that SplitNals left at the end of the last unit.
    while (n > 0 && rbsp[n - 1] == 0) {
        n--;
    }
    if (n == 0) {
        throw std::runtime_error("RBSP without stop bit");
    }
    return Bits(rbsp.begin(), rbsp.begin() + (long)(n - 1));
}

// Rewrites every NAL unit of `type`: `edit` receives the RBSP and returns the new one
// (byte aligned, trailing bits included).
inline std::vector<uint8_t> RewriteUnits(const std::vector<uint8_t> &stream, int type,
                                         const std::function<Bits(const Bits &)> &edit)
{
    auto nals = SplitNals(stream);
    for (auto &n : nals) {
        // Only the type is compared, so units of all layers are edited, unlike in RewriteHeaders.
        if (n.Type() == type) {
            n.payload = Escape(edit(Unescape(n.payload)));
        }
    }
    return JoinNals(nals);
}

// Replaces the final zero extension flag of an SPS (type 33) or PPS (type 34) with
// extension_present_flag 1, the given extension syntax and new trailing bits.
inline std::vector<uint8_t> AppendExtension(const std::vector<uint8_t> &stream, int type,
                                            const std::function<void(Writer &, const Bits &)> &ext)
{
    return RewriteUnits(stream, type, [&](const Bits &rbsp) {
        Bits body = StripTrailing(rbsp);
        // The last bit before the stop bit is taken to be the extension flag. Only this bit is
        // looked at, so the unit has to end with that flag.
        if (body.empty() || body.back() != 0) {
            throw std::runtime_error("parameter set already carries an extension");
        }
        body.pop_back();
        // ext gets its own copy because body grows while ext writes to it. The copy ends just
        // before the extension flag, which is enough for ParsePpsHead.
        const Bits original = body;
        Writer w{body};
        w.Flag(true);
        ext(w, original);
        w.Trailing();
        return body;
    });
}

// The PPS fields up to transform_skip_enabled_flag, enough to know which range-extension
// syntax follows.
struct PpsHead {
    uint32_t ppsId = 0, spsId = 0;
    bool transformSkip = false;
    size_t transformSkipBit = 0;  // bit position of transform_skip_enabled_flag
};

inline PpsHead ParsePpsHead(const Bits &rbsp)
{
    Reader r{rbsp};
    PpsHead p;
    p.ppsId = r.Ue();
    p.spsId = r.Ue();
    r.U(1);  // dependent_slice_segments_enabled_flag
    r.U(1);  // output_flag_present_flag
    r.U(3);  // num_extra_slice_header_bits
    r.U(1);  // sign_data_hiding_enabled_flag
    r.U(1);  // cabac_init_present_flag
    // The two default reference index counts; they are read only to reach the fields behind them.
    r.Ue();
    r.Ue();
    r.Se();  // init_qp_minus26
    r.U(1);  // constrained_intra_pred_flag
    // Taken before the flag is read, so it points at the flag itself and a caller can flip that
    // bit in place.
    p.transformSkipBit = r.pos;
    p.transformSkip = r.Flag();
    return p;
}

// Bits copied from one RBSP to another, with the values returned for parsing.
struct Copier {
    // Calls on the Copier pass a value through unchanged. Using r alone drops a field from the
    // output and w alone adds one, which is how the rewriters below change single fields.
    Reader r;
    Writer w;
    uint32_t U(int n)
    {
        const uint32_t v = r.U(n);
        w.U(v, n);
        return v;
    }
    bool Flag() { return U(1) != 0; }
    uint32_t Ue()
    {
        const uint32_t v = r.Ue();
        w.Ue(v);
        return v;
    }
    int32_t Se()
    {
        const int32_t v = r.Se();
        w.Se(v);
        return v;
    }
};

// Number of bits that can index v values: 5 gives 3, while 1 and 0 give 0, so nothing is read.
inline int CeilLog2(uint32_t v)
{
    int n = 0;
    while ((1u << n) < v) {
        n++;
    }
    return n;
}

// What the slice header syntax needs of an SPS.
struct SpsInfo {
    uint32_t chromaFormat = 1, separateColourPlane = 0;
    // Width and height are the coded size in luma samples; the cropping window is skipped by
    // ParseSps and not applied.
    uint32_t width = 0, height = 0, log2MaxPocLsb = 4, log2Ctb = 4;
    bool sao = false, longTerm = false, temporalMvp = false;
    uint32_t numLtSps = 0;
    std::vector<uint32_t> numDeltaPocs;  // per short-term set
};

inline void SkipScalingListData(Reader &r)
{
    for (int sizeId = 0; sizeId < 4; sizeId++) {
        // The largest size has only matrices 0 and 3, hence the step of 3.
        for (int m = 0; m < 6; m += sizeId == 3 ? 3 : 1) {
            if (!r.Flag()) {
                // A matrix that is not coded explicitly carries just one value, its reference to
                // another matrix.
                r.Ue();
            } else {
                // Gives 16 coefficients for size 0 and 64 for the others; sizes 2 and 3 code a
                // separate DC value first.
                const int n = std::min(64, 1 << (4 + (sizeId << 1)));
                if (sizeId > 1) {
                    r.Se();
                }
                for (int i = 0; i < n; i++) {
                    r.Se();
                }
            }
        }
    }
}

// st_ref_pic_set(idx) read through `rd` (Reader or Copier); returns NumDeltaPocs.
template <class R>
uint32_t StRefPicSet(R &rd, uint32_t idx, uint32_t num, const std::vector<uint32_t> &numDeltaPocs)
{
    // Set 0 has nothing before it to predict from, so the prediction flag is absent there.
    if (idx != 0 && rd.Flag()) {
        uint32_t deltaIdxMinus1 = 0;
        // An index equal to num means the set coded in a slice header. Only that one says how far
        // back its reference lies; sets in the SPS use the one just before.
        if (idx == num) {
            deltaIdxMinus1 = rd.Ue();
        }
        rd.U(1);
        rd.Ue();
        // Without this check the subtraction below would wrap around and index far outside the
        // vector.
        if (deltaIdxMinus1 + 1 > idx) {
            throw std::runtime_error("bad delta_idx_minus1");
        }
        const uint32_t ref = idx - (deltaIdxMinus1 + 1);
        uint32_t n = 0;
        // The bound is inclusive because the reference set itself adds one entry: a reference with
        // 2 deltas has 3 entries here.
        for (uint32_t j = 0; j <= numDeltaPocs[ref]; j++) {
            const bool used = rd.Flag();
            // The second flag is coded only when the first is 0; otherwise it counts as 1. Entries
            // with it set make up the new set's size.
            const bool useDelta = used ? true : rd.Flag();
            n += useDelta ? 1 : 0;
        }
        return n;
    }
    // The two reads happen in the order written, first the negative count, then the positive one.
    const uint32_t neg = rd.Ue(), pos = rd.Ue();
    for (uint32_t i = 0; i < neg + pos; i++) {
        rd.Ue();
        rd.U(1);
    }
    return neg + pos;
}

// Reads as far as the temporal motion vector flag and ignores the rest. Fields have no markers, so
// unused ones must still be read in order to keep the position right.
inline SpsInfo ParseSps(const Bits &rbsp, uint32_t *id)
{
    Reader r{rbsp};
    SpsInfo s;
    r.U(4);
    const uint32_t maxSub = r.U(3);
    r.U(1);
    // U returns only the last 32 bits of such a long read; this does no harm, since only the
    // position matters.
    r.U(88);  // general profile
    r.U(8);
    std::vector<int> prof(maxSub), lev(maxSub);
    for (uint32_t i = 0; i < maxSub; i++) {
        prof[i] = r.Flag();
        lev[i] = r.Flag();
    }
    // With sub-layers present, the flag pairs are padded to eight: two sub-layers give two pairs
    // and six fillers, 16 bits in all.
    if (maxSub > 0) {
        for (uint32_t i = maxSub; i < 8; i++) {
            r.U(2);
        }
    }
    for (uint32_t i = 0; i < maxSub; i++) {
        if (prof[i]) {
            r.U(88);
        }
        if (lev[i]) {
            r.U(8);
        }
    }
    *id = r.Ue();
    s.chromaFormat = r.Ue();
    if (s.chromaFormat == 3) {
        s.separateColourPlane = r.U(1);
    }
    s.width = r.Ue();
    s.height = r.Ue();
    if (r.Flag()) {
        for (int k = 0; k < 4; k++) {
            r.Ue();
        }
    }
    r.Ue();
    r.Ue();
    s.log2MaxPocLsb = r.Ue() + 4;
    const bool ordering = r.Flag();
    // Without per-layer ordering information, one set of three values is coded, so the loop runs
    // once.
    for (uint32_t i = ordering ? 0 : maxSub; i <= maxSub; i++) {
        r.Ue();
        r.Ue();
        r.Ue();
    }
    // Both block sizes are logarithms: coded values 0 and 3 give minCb 3 and log2Ctb 6, a coding
    // tree block of 64 samples.
    const uint32_t minCb = r.Ue() + 3;
    s.log2Ctb = minCb + r.Ue();
    r.Ue();
    r.Ue();
    r.Ue();
    r.Ue();
    // The second flag exists only when the first is set; the short-circuit keeps it from being
    // read otherwise.
    if (r.Flag() && r.Flag()) {
        SkipScalingListData(r);
    }
    r.U(1);  // amp
    s.sao = r.Flag();
    if (r.Flag()) {  // pcm
        r.U(8);
        r.Ue();
        r.Ue();
        r.U(1);
    }
    const uint32_t num = r.Ue();
    for (uint32_t i = 0; i < num; i++) {
        // When set i is parsed the vector holds exactly the i earlier sets, the only ones it may
        // refer to.
        s.numDeltaPocs.push_back(StRefPicSet(r, i, num, s.numDeltaPocs));
    }
    s.longTerm = r.Flag();
    if (s.longTerm) {
        s.numLtSps = r.Ue();
        for (uint32_t i = 0; i < s.numLtSps; i++) {
            r.U((int)s.log2MaxPocLsb);
            r.U(1);
        }
    }
    s.temporalMvp = r.Flag();
    return s;
}

// What the slice header syntax needs of a PPS.
struct PpsInfo {
    uint32_t spsId = 0;
    bool dependentSlices = false, outputFlag = false, cabacInitPresent = false;
    // The reference numbers are real counts, one more than the coded values.
    uint32_t numExtraBits = 0, numRefL0 = 1, numRefL1 = 1;
    bool sliceChromaQp = false, weighted = false, weightedBi = false, tiles = false, wpp = false;
    bool loopFilterAcrossSlices = false, deblockOverride = false, deblockDisabled = false;
    bool listsModification = false, headerExtension = false;
};

// Header-only tools switched on by rewriting the PPS and every slice header.
struct HeaderEdit {
    // A negative value keeps the stream's own setting; the PPS field has three bits, so 0 to 7
    // fit.
    int numExtraBits = -1;        // >= 0: PPS num_extra_slice_header_bits; slices write 1010...
    bool outputFlag = false;      // pic_output_flag 0 on every third picture (decode order 1, 4, 7...)
    bool sliceChromaQp = false;   // slice cb/cr offsets that change from picture to picture
    bool deblockOverride = false; // pictures cycle: no override, override off, override with offsets
    bool headerExtension = false; // extension bytes of 0..3 bytes
    bool ppsScalingList = false;  // PPS scaling lists, every matrix coded explicitly (the SPS
                                  // must enable scaling lists)
};

// scaling_list_data() with every matrix coded explicitly, no two alike.
inline void WriteScalingListData(Writer &w)
{
    for (int sizeId = 0; sizeId < 4; sizeId++) {
        for (int m = 0; m < 6; m += sizeId == 3 ? 3 : 1) {
            w.Flag(true);  // scaling_list_pred_mode_flag
            const int n = std::min(64, 1 << (4 + (sizeId << 1)));
            if (sizeId > 1) {
                w.Se(8 + m * 3 + sizeId);  // scaling_list_dc_coef_minus8
            }
            int prev = 8;
            for (int i = 0; i < n; i++) {
                // Values stay between 8 and 47, and the difference to the previous one is written.
                // The first 4x4 matrix starts 8, 11, 14, coded as 0, 3, 3.
                const int v = 8 + (i * 3 + m * 5 + sizeId * 7) % 40;
                w.Se(v - prev);
                prev = v;
            }
        }
    }
}

// Reads the original PPS (returned) and writes the edited one into `out`.
inline PpsInfo RewritePps(const Bits &rbspIn, const HeaderEdit &e, PpsInfo *edited, Bits &out, uint32_t *id)
{
    // The trailing bits come off first so that the copy loop at the end can run to the last bit,
    // after which Trailing aligns the new length.
    const Bits rbsp = StripTrailing(rbspIn);
    Copier c{Reader{rbsp}, Writer{out}};
    PpsInfo o;
    *id = c.Ue();
    o.spsId = c.Ue();
    o.dependentSlices = c.Flag();
    o.outputFlag = c.r.Flag();
    // Combining with OR means an edit can switch a tool on but never turns off one the stream
    // already uses.
    c.w.Flag(o.outputFlag || e.outputFlag);
    o.numExtraBits = c.r.U(3);
    c.w.U(e.numExtraBits >= 0 ? (uint32_t)e.numExtraBits : o.numExtraBits, 3);
    c.U(1);
    o.cabacInitPresent = c.Flag();
    o.numRefL0 = c.Ue() + 1;
    o.numRefL1 = c.Ue() + 1;
    c.Se();
    c.U(1);
    c.U(1);
    if (c.Flag()) {
        c.Ue();
    }
    c.Se();
    c.Se();
    o.sliceChromaQp = c.r.Flag();
    c.w.Flag(o.sliceChromaQp || e.sliceChromaQp);
    o.weighted = c.Flag();
    o.weightedBi = c.Flag();
    c.U(1);
    o.tiles = c.Flag();
    o.wpp = c.Flag();
    if (o.tiles) {
        // The coded numbers are one less than the columns and rows, which is also how many sizes
        // follow, since the last one is implied.
        const uint32_t cols = c.Ue(), rows = c.Ue();
        if (!c.Flag()) {
            for (uint32_t i = 0; i < cols; i++) {
                c.Ue();
            }
            for (uint32_t i = 0; i < rows; i++) {
                c.Ue();
            }
        }
        c.U(1);
    }
    o.loopFilterAcrossSlices = c.Flag();
    const bool control = c.r.Flag();
    // Copied before the remaining fields are read, so the later ones that slice writing takes from
    // it are set again at the end.
    PpsInfo n = o;
    if (control) {
        c.w.Flag(true);
        o.deblockOverride = c.r.Flag();
        c.w.Flag(o.deblockOverride || e.deblockOverride);
        o.deblockDisabled = c.Flag();
        if (!o.deblockDisabled) {
            c.Se();
            c.Se();
        }
    } else if (e.deblockOverride) {
        // The stream has no deblocking control block, so one is written to hold the override flag.
        // Its other values are the defaults, so pictures without an override are filtered as
        // before.
        c.w.Flag(true);
        c.w.Flag(true);   // override enabled
        c.w.Flag(false);  // deblocking stays on
        c.w.Se(0);
        c.w.Se(0);
    } else {
        c.w.Flag(false);
    }
    // Existing lists are refused, so exactly one flag is read here and one is written, followed by
    // new lists if requested.
    if (c.r.Flag()) {
        throw std::runtime_error("PPS scaling lists are not rewritten");
    }
    c.w.Flag(e.ppsScalingList);
    if (e.ppsScalingList) {
        WriteScalingListData(c.w);
    }
    o.listsModification = c.Flag();
    c.Ue();
    o.headerExtension = c.r.Flag();
    c.w.Flag(o.headerExtension || e.headerExtension);
    // The rest (extension flag and data) is copied as it stands.
    while (c.r.pos < rbsp.size()) {
        c.U(1);
    }
    c.w.Trailing();
    n.outputFlag = o.outputFlag || e.outputFlag;
    n.numExtraBits = e.numExtraBits >= 0 ? (uint32_t)e.numExtraBits : o.numExtraBits;
    n.sliceChromaQp = o.sliceChromaQp || e.sliceChromaQp;
    n.deblockOverride = o.deblockOverride || e.deblockOverride;
    n.deblockDisabled = o.deblockDisabled;
    n.headerExtension = o.headerExtension || e.headerExtension;
    *edited = n;
    return o;
}

// Rewrites one slice segment header (read with the original PPS, written with the edited
// one); returns the RBSP bit position where slice data starts.
inline size_t RewriteSliceHeader(const Bits &rbsp, int nalType, const SpsInfo &s, const PpsInfo &po,
                                 const PpsInfo &pn, const HeaderEdit &e, int picIndex, Bits &out)
{
    // Fields are read as po lays them out and written as pn requires. Mixing the two up shifts all
    // later bits, because each decides which fields are present on its side.
    Copier c{Reader{rbsp}, Writer{out}};
    const bool first = c.Flag();
    // Only these random access types carry the flag about output of prior pictures.
    if (nalType >= 16 && nalType <= 23) {
        c.U(1);
    }
    c.Ue();
    bool dependent = false;
    if (!first) {
        if (po.dependentSlices) {
            dependent = c.Flag();
        }
        const uint32_t ctb = 1u << s.log2Ctb;
        // The address has just enough bits for the picture's coding tree blocks: 1920x1080 with
        // 64-sample blocks has 30 * 17 = 510, so 9 bits.
        c.U(CeilLog2(((s.width + ctb - 1) / ctb) * ((s.height + ctb - 1) / ctb)));
    }
    // A dependent segment takes all these fields from the slice before it, so there is nothing to
    // edit until the entry points.
    if (!dependent) {
        for (uint32_t i = 0; i < po.numExtraBits; i++) {
            c.r.U(1);
        }
        for (uint32_t i = 0; i < pn.numExtraBits; i++) {
            c.w.Flag((i & 1) == 0);
        }
        const uint32_t type = c.Ue();
        // Hides the parameter of the same name inside this block; bits are still written through
        // c.w. True is the value that applies when the flag is not coded.
        bool out = true;
        if (po.outputFlag) {
            out = c.r.Flag();
        }
        if (e.outputFlag && picIndex % 3 == 1) {
            out = false;
        }
        if (pn.outputFlag) {
            c.w.Flag(out);
        }
        if (s.separateColourPlane) {
            c.U(2);
        }
        bool tmvp = false;
        // IDR pictures have no order count or reference sets in their headers.
        if (nalType != 19 && nalType != 20) {
            c.U((int)s.log2MaxPocLsb);
            const uint32_t num = (uint32_t)s.numDeltaPocs.size();
            if (!c.Flag()) {
                // Passing num as the index marks the set as the slice's own, so its reference
                // distance is read as well.
                StRefPicSet(c, num, num, s.numDeltaPocs);
            } else if (num > 1) {
                c.U(CeilLog2(num));
            }
            if (s.longTerm) {
                uint32_t ltSps = 0;
                if (s.numLtSps > 0) {
                    ltSps = c.Ue();
                }
                const uint32_t ltPics = c.Ue();
                for (uint32_t i = 0; i < ltSps + ltPics; i++) {
                    // The first ltSps entries pick a picture listed in the SPS; the others spell
                    // out their order count bits and a used flag.
                    if (i < ltSps) {
                        if (s.numLtSps > 1) {
                            c.U(CeilLog2(s.numLtSps));
                        }
                    } else {
                        c.U((int)s.log2MaxPocLsb);
                        c.U(1);
                    }
                    if (c.Flag()) {
                        c.Ue();
                    }
                }
            }
            if (s.temporalMvp) {
                tmvp = c.Flag();
            }
        }
        bool saoL = false, saoC = false;
        if (s.sao) {
            saoL = c.Flag();
            if (s.chromaFormat != 0 && !s.separateColourPlane) {
                saoC = c.Flag();
            }
        }
        if (type != 2) {
            // The PPS defaults hold unless the slice overrides them; these counts later decide
            // which fields follow.
            uint32_t l0 = po.numRefL0, l1 = type == 0 ? po.numRefL1 : 0;
            if (c.Flag()) {
                l0 = c.Ue() + 1;
                if (type == 0) {
                    l1 = c.Ue() + 1;
                }
            }
            // Reading the modification syntax takes the number of pictures in use, which is not
            // tracked here.
            if (po.listsModification) {
                throw std::runtime_error("list modification is not rewritten");
            }
            if (type == 0) {
                c.U(1);
            }
            if (po.cabacInitPresent) {
                c.U(1);
            }
            if (tmvp) {
                bool fromL0 = true;
                if (type == 0) {
                    fromL0 = c.Flag();
                }
                // The index of the collocated picture is coded only if its list offers a choice.
                if ((fromL0 && l0 > 1) || (!fromL0 && l1 > 1)) {
                    c.Ue();
                }
            }
            if ((po.weighted && type == 1) || (po.weightedBi && type == 0)) {
                const bool chroma = s.chromaFormat != 0 && !s.separateColourPlane;
                c.Ue();
                if (chroma) {
                    c.Se();
                }
                for (int list = 0; list < (type == 0 ? 2 : 1); list++) {
                    const uint32_t n = list ? l1 : l0;
                    std::vector<int> lw(n), cw(n, 0);
                    // All luma flags of a list come first, then all chroma flags, and only then
                    // the weights, so the flags have to be remembered.
                    for (uint32_t i = 0; i < n; i++) {
                        lw[i] = c.Flag();
                    }
                    for (uint32_t i = 0; chroma && i < n; i++) {
                        cw[i] = c.Flag();
                    }
                    for (uint32_t i = 0; i < n; i++) {
                        if (lw[i]) {
                            c.Se();
                            c.Se();
                        }
                        for (int j = 0; cw[i] && j < 2; j++) {
                            c.Se();
                            c.Se();
                        }
                    }
                }
            }
            c.Ue();
        }
        c.Se();  // slice_qp_delta
        int32_t cb = 0, cr = 0;
        if (po.sliceChromaQp) {
            cb = c.r.Se();
            cr = c.r.Se();
        }
        if (e.sliceChromaQp) {
            // Gives -3 to 3 for cb and -2 to 2 for cr; picture 0 gets -3 and 2. The stream's own
            // offsets have been read by now and are replaced.
            cb = picIndex % 7 - 3;
            cr = 2 - picIndex % 5;
        }
        if (pn.sliceChromaQp) {
            c.w.Se(cb);
            c.w.Se(cr);
        }
        bool override = false, disabled = po.deblockDisabled;
        int32_t beta = 0, tc = 0;
        if (po.deblockOverride) {
            override = c.r.Flag();
            if (override) {
                disabled = c.r.Flag();
                if (!disabled) {
                    beta = c.r.Se();
                    tc = c.r.Se();
                }
            }
        }
        // Keeps the original state, because the presence of the next flag in the input depends on
        // it and not on the edited value.
        const bool disabledRead = disabled;
        // Replaces whatever the slice had. Pictures 0, 1 and 2 get no override, filter off, and
        // offsets 3 and -2, then the cycle repeats.
        if (e.deblockOverride) {
            override = picIndex % 3 != 0;
            disabled = override ? picIndex % 3 == 1 : pn.deblockDisabled;
            beta = 3;
            tc = -2;
        }
        if (pn.deblockOverride) {
            c.w.Flag(override);
            if (override) {
                c.w.Flag(disabled);
                if (!disabled) {
                    c.w.Se(beta);
                    c.w.Se(tc);
                }
            }
        }
        // If the input leaves the flag out, the PPS value applies. It may still have to be written
        // when the edit turns deblocking on for this slice.
        bool across = po.loopFilterAcrossSlices;
        if (po.loopFilterAcrossSlices && (saoL || saoC || !disabledRead)) {
            across = c.r.Flag();
        }
        if (pn.loopFilterAcrossSlices && (saoL || saoC || !disabled)) {
            c.w.Flag(across);
        }
    }
    if (po.tiles || po.wpp) {
        const uint32_t n = c.Ue();
        if (n > 0) {
            // The entry point offsets can be copied as they are, since they count bytes of slice
            // data and those do not change.
            const uint32_t len = c.Ue() + 1;
            for (uint32_t i = 0; i < n; i++) {
                c.U((int)len);
            }
        }
    }
    if (po.headerExtension) {
        // The original extension bytes are dropped, even when no new ones were asked for.
        const uint32_t len = c.r.Ue();
        for (uint32_t i = 0; i < len; i++) {
            c.r.U(8);
        }
    }
    if (pn.headerExtension) {
        // Picture 3 gets three bytes, A5 A4 A7, and picture 4 none.
        const uint32_t len = e.headerExtension ? (uint32_t)(picIndex % 4) : 0;
        c.w.Ue(len);
        for (uint32_t i = 0; i < len; i++) {
            c.w.U(0xA5 ^ i, 8);
        }
    }
    // Checks the whole parse: if any field was misread, the position is unlikely to land on a stop
    // bit followed by zeros.
    if (c.r.U(1) != 1) {
        throw std::runtime_error("slice header does not end where expected");
    }
    while (c.r.pos % 8) {
        if (c.r.U(1) != 0) {
            throw std::runtime_error("slice header alignment bits not zero");
        }
    }
    c.w.Trailing();  // byte_alignment() has the same form as the trailing bits
    // Always a multiple of 8 here, so the caller can divide it into a byte index.
    return c.r.pos;
}

// Applies `e` to every PPS and slice segment of an Annex B stream; slice data bytes
// (escaped as they were) are kept.
inline std::vector<uint8_t> RewriteHeaders(const std::vector<uint8_t> &stream, const HeaderEdit &e)
{
    // Works through the stream in order, since a slice needs the parameter sets sent before it. A
    // slice whose PPS or SPS has not appeared makes the map lookup throw, and a repeated id
    // replaces the older entry.
    auto nals = SplitNals(stream);
    std::map<uint32_t, SpsInfo> sps;
    std::map<uint32_t, std::pair<PpsInfo, PpsInfo>> pps;  // original, edited
    int picIndex = -1;
    for (auto &n : nals) {
        const int t = n.Type();
        // The layer id spans the last bit of the first header byte and the top five bits of the
        // second. Other layers pass through unchanged.
        if ((n.header[0] & 1) || (n.header[1] >> 3)) {
            continue;  // base layer only
        }
        if (t == 33) {
            uint32_t id = 0;
            SpsInfo s = ParseSps(Unescape(n.payload), &id);
            sps[id] = s;
        } else if (t == 34) {
            Bits out;
            uint32_t id = 0;
            PpsInfo edited;
            const PpsInfo orig = RewritePps(Unescape(n.payload), e, &edited, out, &id);
            pps[id] = {orig, edited};
            n.payload = Escape(out);
        } else if (t <= 21 && (t <= 9 || t >= 16)) {
            // Map RBSP byte positions to escaped ones to cut the payload after the header.
            std::vector<size_t> escPos;
            Bits bits;
            int zeros = 0;
            // Same decoding as Unescape, but it also records where each kept byte sits in the
            // payload.
            for (size_t i = 0; i < n.payload.size(); i++) {
                const uint8_t b = n.payload[i];
                if (zeros >= 2 && b == 3) {
                    zeros = 0;
                    continue;
                }
                zeros = b == 0 ? zeros + 1 : 0;
                escPos.push_back(i);
                for (int k = 7; k >= 0; k--) {
                    bits.push_back((b >> k) & 1);
                }
            }
            // The first bit marks the first segment of a picture, so further slices of the picture
            // share its index and get the same edits.
            if (bits.empty() || bits[0]) {
                picIndex++;
            }
            // Reads ahead just to find the PPS id; RewriteSliceHeader starts again from the first
            // bit.
            Reader r{bits};
            r.Flag();
            if (t >= 16) {
                r.U(1);
            }
            const auto &pp = pps.at(r.Ue());
            const SpsInfo &s = sps.at(pp.first.spsId);
            Bits out;
            const size_t end = RewriteSliceHeader(bits, t, s, pp.first, pp.second, e, picIndex, out);
            std::vector<uint8_t> payload = Escape(out);
            if (end / 8 < escPos.size()) {
                // If one 03 was removed earlier, data byte 5 sits at payload byte 6. Both old and
                // new headers end in a byte holding the stop bit, which is never zero, so no
                // escape is needed or broken at the joint.
                payload.insert(payload.end(), n.payload.begin() + (long)escPos[end / 8], n.payload.end());
            }
            n.payload = payload;
        }
    }
    return JoinNals(nals);
}

// Slice POCs in decode order (one per picture; IDR restarts at 0, the MSB follows
// the usual wrap rule; for streams without extra slice-header bits).
inline std::vector<int> PicturePocs(const std::vector<uint8_t> &stream)
{
    std::map<uint32_t, SpsInfo> sps;
    std::map<uint32_t, uint32_t> ppsSps;
    std::vector<int> pocs;
    int prevLsb = 0, prevMsb = 0;
    for (const auto &n : SplitNals(stream)) {
        const int t = n.Type();
        if ((n.header[0] & 1) || (n.header[1] >> 3)) {
            continue;
        }
        const Bits bits = Unescape(n.payload);
        Reader r{bits};
        if (t == 33) {
            uint32_t id = 0;
            SpsInfo s = ParseSps(bits, &id);
            sps[id] = s;
        } else if (t == 34) {
            const uint32_t id = r.Ue();
            // The SPS id directly follows the PPS id, so the rest of the PPS can stay unread.
            ppsSps[id] = r.Ue();
        } else if (t <= 21 && (t <= 9 || t >= 16) && r.Flag()) {
            if (t >= 16) {
                r.U(1);
            }
            const SpsInfo &s = sps.at(ppsSps.at(r.Ue()));
            // The order count bits are read right after this, so the headers must not code an
            // output flag or colour plane id in between.
            r.Ue();  // slice_type
            int poc = 0;
            if (t == 19 || t == 20) {
                prevLsb = prevMsb = 0;
            } else {
                const int lsb = (int)r.U((int)s.log2MaxPocLsb), max = 1 << s.log2MaxPocLsb;
                int msb = prevMsb;
                // A large jump in the low bits means they wrapped. With max 16, going from 15 to 1
                // adds 16 and gives 17; the branch below handles a step back across the wrap.
                if (lsb < prevLsb && prevLsb - lsb >= max / 2) {
                    msb += max;
                } else if (lsb > prevLsb && lsb - prevLsb > max / 2) {
                    msb -= max;
                }
                poc = msb + lsb;
                const int tid = (n.header[1] & 7) - 1;
                const bool sub = t <= 14 && t % 2 == 0;  // sub-layer non-reference
                // Only these pictures serve as the reference for the next one. Types 6 to 9 are
                // leading pictures; they and sub-layer non-reference pictures may be dropped from
                // a stream, so counting must not depend on them.
                if (tid == 0 && !sub && !(t >= 6 && t <= 9)) {
                    prevLsb = lsb;
                    prevMsb = msb;
                }
            }
            pocs.push_back(poc);
        }
    }
    return pocs;
}

// Inserts `unit` (start code included) before the first slice segment of the
// picture with decode-order index `picture`.
inline std::vector<uint8_t> InsertBeforePicture(const std::vector<uint8_t> &stream, int picture,
                                                const std::vector<uint8_t> &unit)
{
    auto nals = SplitNals(stream);
    int k = -1;
    std::vector<uint8_t> out;
    for (const auto &n : nals) {
        const int t = n.Type();
        // The increment comes last in the condition, so k counts only first segments. The unit
        // lands directly before that slice, after any parameter sets sent ahead of it.
        if (t <= 21 && (t <= 9 || t >= 16) && !n.payload.empty() && (n.payload[0] & 0x80) && ++k == picture) {
            out.insert(out.end(), unit.begin(), unit.end());
        }
        const std::vector<NalUnit> one = {n};
        const auto bytes = JoinNals(one);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // Here k is the index of the last picture found, so the requested one was never reached and
    // nothing was inserted.
    if (k < picture) {
        throw std::runtime_error("stream has fewer pictures");
    }
    return out;
}

}  // namespace hevcrw

#endif

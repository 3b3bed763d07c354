// Test-only rewriter for the parameter sets of real H.265 streams: splits an
// Annex B stream into NAL units, removes emulation prevention, lets a test
// rewrite one kind of unit bit by bit, and puts the stream back together.
// Units that are not rewritten (slice data above all) are copied byte for
// byte. Encoders such as x265 end their SPS and PPS with a zero extension
// flag, so an extension can be appended in its place without parsing the
// whole unit.
#ifndef CORVANEX_TESTS_SUPPORT_HEVC_HEADER_REWRITER_H
#define CORVANEX_TESTS_SUPPORT_HEVC_HEADER_REWRITER_H

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace hevcrw {

// RBSP bits as a vector of 0/1 values: simple to cut, flip and splice.
using Bits = std::vector<uint8_t>;

struct NalUnit {
    std::vector<uint8_t> prefix;  // start code and any leading zero bytes
    uint8_t header[2] = {0, 0};
    std::vector<uint8_t> payload;  // escaped bytes after the NAL header
    int Type() const { return (header[0] >> 1) & 0x3F; }
};

inline std::vector<NalUnit> SplitNals(const std::vector<uint8_t> &d)
{
    std::vector<size_t> starts;  // position of the first byte after 00 00 01
    for (size_t i = 0; i + 2 < d.size(); i++) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    std::vector<NalUnit> out;
    size_t prevEnd = 0;
    for (size_t k = 0; k < starts.size(); k++) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : d.size();
        // Zero bytes before the next start code belong to its prefix.
        while (k + 1 < starts.size() && end > starts[k] && d[end - 1] == 0) {
            end--;
        }
        NalUnit n;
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
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// Bit appender and reader over Bits.
struct Writer {
    Bits &b;
    void U(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            b.push_back((v >> i) & 1);
        }
    }
    void Flag(bool f) { b.push_back(f ? 1 : 0); }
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
    void Se(int32_t v) { Ue(v > 0 ? (uint32_t)(2 * v - 1) : (uint32_t)(-2 * (int64_t)v)); }
    void Trailing()
    {
        b.push_back(1);
        while (b.size() % 8) {
            b.push_back(0);
        }
    }
};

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
        int lz = 0;
        while (U(1) == 0) {
            lz++;
        }
        return lz ? ((1u << lz) - 1 + U(lz)) : 0;
    }
    int32_t Se()
    {
        const uint32_t k = Ue();
        return (k & 1) ? (int32_t)((k + 1) / 2) : -(int32_t)(k / 2);
    }
};

// The RBSP without its trailing bits (stop bit and alignment zeros).
inline Bits StripTrailing(const Bits &rbsp)
{
    size_t n = rbsp.size();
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
        if (body.empty() || body.back() != 0) {
            throw std::runtime_error("parameter set already carries an extension");
        }
        body.pop_back();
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
    r.Ue();
    r.Ue();
    r.Se();  // init_qp_minus26
    r.U(1);  // constrained_intra_pred_flag
    p.transformSkipBit = r.pos;
    p.transformSkip = r.Flag();
    return p;
}

}  // namespace hevcrw

#endif

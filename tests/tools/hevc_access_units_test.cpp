// The access-unit splitter shared by the decode tool, the tests and the
// benchmarks: a table of NAL unit sequences with the units they must give,
// each written with 3-byte, 4-byte and mixed start codes and with bytes in
// front of the first start code; and real streams against the packets
// FFmpeg's H.265 parser cuts from them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hevc_access_units.h"

namespace {

using Units = std::vector<std::pair<size_t, size_t>>;

// A stream written from tokens: "vps" "sps" "pps" "aud" "sei" (prefix) "suf"
// (suffix SEI) "eos" "eob" "fd" "idr" "cra" "trail" or "n<type>"; a trailing
// "+" sets first_slice_segment_in_pic_flag, a leading "^" gives nuh_layer_id
// 1, and "|" before a unit says that a new access unit begins there.
struct Built {
    std::vector<uint8_t> bytes;
    Units want;
};

int TypeOf(const std::string &name)
{
    static const std::pair<const char *, int> named[] = {
        {"vps", 32}, {"sps", 33}, {"pps", 34}, {"aud", 35}, {"eos", 36}, {"eob", 37},
        {"fd", 38},  {"sei", 39}, {"suf", 40}, {"idr", 19}, {"cra", 21}, {"trail", 1},
    };
    for (const auto &n : named) {
        if (name == n.first) {
            return n.second;
        }
    }
    EXPECT_EQ(name[0], 'n') << name;
    return std::stoi(name.substr(1));
}

// startCodes: 3, 4, or 0 for alternating 4- and 3-byte codes.
Built Build(const std::string &seq, int startCodes, const std::vector<uint8_t> &lead)
{
    Built b;
    b.bytes = lead;
    std::istringstream is(seq);
    std::string tok;
    bool opens = true;
    std::vector<size_t> unitStarts;
    int k = 0;
    while (is >> tok) {
        if (tok == "|") {
            opens = true;
            continue;
        }
        int layer = 0;
        if (tok[0] == '^') {
            layer = 1;
            tok = tok.substr(1);
        }
        bool first = false;
        if (tok.back() == '+') {
            first = true;
            tok.pop_back();
        }
        const int type = TypeOf(tok);
        const bool four = startCodes == 4 || (startCodes == 0 && k++ % 2 == 0);
        if (opens) {
            unitStarts.push_back(b.bytes.size());
            opens = false;
        }
        if (four) {
            b.bytes.push_back(0);
        }
        b.bytes.insert(b.bytes.end(), {0, 0, 1});
        b.bytes.push_back((uint8_t)((type << 1) | (layer >> 5)));
        b.bytes.push_back((uint8_t)(((layer & 31) << 3) | 1));
        // Payload: the first-slice flag leads a slice segment; no byte pattern
        // of a start code anywhere (as emulation prevention ensures).
        b.bytes.push_back(first ? 0xC4 : 0x44);
        b.bytes.insert(b.bytes.end(), {0xAF, 0x12, 0x80});
    }
    for (size_t u = 0; u < unitStarts.size(); u++) {
        b.want.push_back({unitStarts[u], u + 1 < unitStarts.size() ? unitStarts[u + 1] : b.bytes.size()});
    }
    return b;
}

struct SeqCase {
    const char *what;
    const char *seq;
};

const SeqCase kCases[] = {
    {"parameter sets and SEI lead into the first picture", "vps sps pps sei idr+ idr | trail+ trail | trail+"},
    {"a picture's later segments stay with it", "idr+ idr idr | trail+ trail trail trail | trail+"},
    {"a delimiter opens, the units after it stay", "aud vps sps pps idr+ | aud trail+ | aud sps pps trail+"},
    {"suffix SEI, filler and sequence ends close the picture", "idr+ suf fd | trail+ suf eos | idr+ eob | idr+"},
    {"prefix SEI between pictures opens", "idr+ | sei sei trail+ | sei trail+ suf"},
    {"repeated headers open at the VPS", "vps sps pps idr+ | trail+ | vps sps pps sei cra+ | trail+"},
    {"a parameter set alone after a picture opens", "idr+ | pps trail+ | sps pps trail+"},
    {"reserved 41..44 and unspecified 48..55 open", "idr+ n45 n47 n56 n63 | n41 trail+ | n44 trail+ | n48 trail+ | "
                                                      "n55 trail+"},
    {"every VCL type's first segment opens", "n0+ n0 | n9+ | n10+ | n16+ | n21+ | n22+ | n23+ | n24+ n24 | n31+"},
    {"units before any picture all lead into it", "sei aud vps suf fd n45 sps pps idr+"},
    {"one unit without a picture", "vps sps pps sei"},
    {"a layer-1 picture is a unit of its own", "vps sps pps idr+ | ^idr+ ^idr | trail+ | ^trail+ | trail+ suf | "
                                                 "^sei ^trail+ ^suf | ^sps ^pps trail+ | ^trail+"},
};

TEST(HevcAccessUnits, TableOfUnitSequences)
{
    // Leads without a zero right before the first code (that zero would
    // belong to a 4-byte start code).
    const std::vector<std::vector<uint8_t>> leads = {{}, {0x12, 0x34, 0x56}, {0x80, 0x00, 0x00, 0x02}};
    for (const auto &c : kCases) {
        for (int sc : {3, 4, 0}) {
            for (const auto &lead : leads) {
                const Built b = Build(c.seq, sc, lead);
                EXPECT_EQ(cvx::SplitHevcAccessUnits(b.bytes), b.want)
                    << c.what << " (start codes " << sc << ", " << lead.size() << " bytes in front)";
            }
        }
    }
}

TEST(HevcAccessUnits, ShortAndEmptyInputs)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        Units want;
    } cases[] = {
        {"empty", {}, {}},
        {"no start code", {0x40, 0x01, 0x0C, 0x01, 0xFF}, {}},
        {"a start code with two bytes behind it", {0, 0, 1, 0x40, 0x01}, {}},
        {"a start code with three bytes behind it", {0, 0, 0, 1, 0x40, 0x01, 0x0C}, {{0, 7}}},
        // The last start code has too few bytes behind it to tell its type: it
        // stays in the unit before.
        {"a cut unit at the end", {0, 0, 1, 0x26, 0x01, 0xC4, 0xAF, 0, 0, 1, 0x02, 0x01, 0xC4, 0xAF, 0, 0, 1, 0x02},
         {{0, 7}, {7, 18}}},
        // Zero bytes behind a unit: one goes with the next 4-byte code, the
        // rest stay behind the unit they follow.
        {"trailing zeros", {0, 0, 1, 0x26, 0x01, 0xC4, 0xAF, 0, 0, 0, 0, 1, 0x02, 0x01, 0xC4, 0xAF},
         {{0, 8}, {8, 16}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(cvx::SplitHevcAccessUnits(c.bytes), c.want) << c.what;
        EXPECT_EQ(cvx::SplitHevcAccessUnits(c.bytes.data(), c.bytes.size()), c.want) << c.what;
    }
}

// "<size>,<pos>" per packet, as ffprobe prints them.
Units ReadPackets(const std::string &path)
{
    Units v;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) {
            continue;
        }
        const size_t size = std::stoul(line.substr(0, comma)), pos = std::stoul(line.substr(comma + 1));
        v.push_back({pos, pos + size});
    }
    return v;
}

std::vector<uint8_t> ReadBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// FFmpeg leaves the leading zero of a 4-byte start code with the packet
// before; ours opens the next unit. Boundaries compared at the 00 00 01.
Units AtThreeByteCodes(const Units &units, const std::vector<uint8_t> &d)
{
    auto at = [&d](size_t p) {
        return p + 3 < d.size() && d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 0 && d[p + 3] == 1 ? p + 1 : p;
    };
    Units v;
    for (const auto &u : units) {
        v.push_back({at(u.first), at(u.second)});
    }
    return v;
}

TEST(HevcAccessUnits, RealStreamsCutAsFfmpegCutsThem)
{
    const std::string dir = CVX_ACCESS_UNIT_ORACLES;
    std::ifstream list(dir + "/list.txt");
    ASSERT_TRUE(list.good()) << "no oracle list in " << dir << " (made by the fixture tools_make_access_unit_oracles)";
    std::string path;
    int streams = 0;
    while (std::getline(list, path)) {
        std::string name = path.substr(path.find_last_of('/') + 1);
        name = name.substr(0, name.rfind('.'));
        const std::vector<uint8_t> d = ReadBytes(path);
        ASSERT_FALSE(d.empty()) << path;
        const Units want = ReadPackets(dir + "/" + name + ".packets");
        ASSERT_FALSE(want.empty()) << name;
        const Units got = cvx::SplitHevcAccessUnits(d);
        EXPECT_EQ(AtThreeByteCodes(got, d), AtThreeByteCodes(want, d)) << name;
        streams++;
    }
    EXPECT_GE(streams, 20);
}

}  // namespace

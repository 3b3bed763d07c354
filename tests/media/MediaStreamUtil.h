// Helpers of the media tests: fixture files and FFmpeg's view of them.
#ifndef CORVANEX_TEST_MEDIA_STREAM_UTIL_H
#define CORVANEX_TEST_MEDIA_STREAM_UTIL_H

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace Corvanex {
namespace test {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers that
// need the data check its size first.
inline Bytes ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteBytes(const std::string &path, const Bytes &b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

// The command runs through the shell and only its standard output is collected. The exit status is
// dropped, so a tool that fails or is not installed shows up only as short or empty output.
inline std::string RunCapture(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

inline std::string StreamPath(const std::string &name)
{
    return std::string(CVX_STREAMS_DIR) + "/" + name;
}

struct Packet {
    uint64_t pos;
    uint64_t size;
    bool key;
};

// Access units as FFmpeg's parser cuts the raw stream.
inline std::vector<Packet> ProbePackets(const std::string &path)
{
    std::vector<Packet> out;
    std::istringstream in(RunCapture("ffprobe -v error -show_packets -show_entries packet=pos,size,flags -of csv=p=0 '" +
                                     path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        // size,pos,flags in the order ffprobe prints them
        std::istringstream f(line);
        // With the line "812,0,K__" a is the size 812, b the position 0 and c the flags, which
        // becomes {0, 812, true}; the struct holds position before size, hence the swap below.
        std::string a, b, c;
        std::getline(f, a, ',');
        std::getline(f, b, ',');
        std::getline(f, c, ',');
        if (a.empty() || b.empty())
            continue;
        out.push_back({std::stoull(b), std::stoull(a), c.find('K') != std::string::npos});
    }
    return out;
}

// The MD5 of every decoded picture, in output order.
inline std::vector<std::string> FrameMd5s(const std::string &path)
{
    std::vector<std::string> out;
    std::istringstream in(RunCapture("ffmpeg -v error -nostdin -i '" + path + "' -f framemd5 - 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        // The framemd5 output opens with header lines that start with '#'; only the others
        // describe a picture.
        if (line.empty() || line[0] == '#')
            continue;
        // The digest is the last comma-separated field and may be padded with blanks on the left,
        // so "0, 3, 3, 1, 115200, ab12" gives "ab12".
        size_t comma = line.rfind(',');
        std::string md5 = line.substr(comma + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        out.push_back(md5);
    }
    return out;
}

// Start offsets of the NAL units (at their 00 00 01) in b.
inline std::vector<size_t> StartCodes(const Bytes &b, size_t from = 0, size_t to = SIZE_MAX)
{
    std::vector<size_t> out;
    to = std::min(to, b.size());
    // The whole three-byte code must lie before to. For 00 00 00 01 at offset 0 the reported
    // offset is 1, because the match begins at the second zero.
    for (size_t i = from; i + 3 <= to; ++i)
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
            out.push_back(i);
    return out;
}

} // namespace test
} // namespace Corvanex

#endif

// Writes one x265 stream with header-only tools switched on by rewriting its
// PPS and slice headers: rewrite_headers IN OUT TOOL[,TOOL...]
// TOOLs: extra<N> output ext chromaqp deblock scaling.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "hevc_header_rewriter.h"

// Turns a comma-separated tool list into a set of header edits, applies them to the whole input
// held in memory and writes the result. Exit code 2 means bad arguments, 1 a failure to read,
// rewrite or write, and 0 success.
int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IN OUT TOOL[,TOOL...]\n", argv[0]);
        return 2;
    }
    hevcrw::HeaderEdit e;
    std::stringstream tools(argv[3]);
    std::string t;
    while (std::getline(tools, t, ',')) {
        // Matches on the prefix, with the number taken from the rest: extra2 sets 2.
        if (t.rfind("extra", 0) == 0) {
            e.numExtraBits = std::stoi(t.substr(5));
        } else if (t == "output") {
            e.outputFlag = true;
        } else if (t == "ext") {
            e.headerExtension = true;
        } else if (t == "chromaqp") {
            e.sliceChromaQp = true;
        } else if (t == "deblock") {
            e.deblockOverride = true;
        } else if (t == "scaling") {
            e.ppsScalingList = true;
        } else {
            std::fprintf(stderr, "unknown tool %s\n", t.c_str());
            return 2;
        }
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened also ends up here, as reading from the failed stream yields no
    // bytes.
    if (d.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    try {
        const auto out = hevcrw::RewriteHeaders(d, e);
        // Opened only after the rewrite has returned, so an exception there leaves an existing
        // output file untouched.
        std::ofstream o(argv[2], std::ios::binary);
        o.write(reinterpret_cast<const char *>(out.data()), (std::streamsize)out.size());
        return o.good() ? 0 : 1;
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "%s: %s\n", argv[1], ex.what());
        return 1;
    }
}

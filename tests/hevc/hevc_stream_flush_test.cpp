// The end of a byte stream. A stream cut inside a picture leaves that picture
// damaged: the flush fails once for it and must go on, so every picture
// before the cut still comes out, as FFmpeg gives them from the stream cut
// just before the damaged picture (run here on the cut files). The tool's
// exit status tells a failed call (3) from pictures delivered with
// uiErrorFlag (4, a reference picture missing) and from a clean run (0).
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>

#include "hevc_md5_run.h"
#include "hevc_stream_util.h"

using namespace hevctest;

namespace {

std::string WorkDir()
{
    const std::string d = std::string(CVX_BINARY_DIR) + "/tests/hevc/gen_flush";
    mkdir(d.c_str(), 0755);
    return d;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &d)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(d.data(), 1, d.size(), f);
    fclose(f);
}

// Lines of a command's standard output and its exit status.
struct CommandRun {
    std::vector<std::string> lines;
    int status = -1;
};

CommandRun RunCommand(const std::string &cmd)
{
    CommandRun r;
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr) {
        return r;
    }
    char line[512];
    while (fgets(line, sizeof(line), f)) {
        r.lines.emplace_back(line);
    }
    const int st = pclose(f);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The MD5s of framemd5 lines.
std::vector<std::string> Hashes(const std::vector<std::string> &lines)
{
    std::vector<std::string> v;
    for (const auto &l : lines) {
        if (!l.empty() && l[0] != '#' && l.rfind(", ") != std::string::npos) {
            v.push_back(l.substr(l.rfind(", ") + 2, 32));
        }
    }
    return v;
}

std::vector<std::string> FfmpegHashes(const std::string &path)
{
    const CommandRun r = RunCommand("ffmpeg -nostdin -hide_banner -loglevel quiet -threads 1 -i '" + path +
                             "' -fps_mode passthrough -f framemd5 -");
    EXPECT_EQ(r.status, 0) << path;
    return Hashes(r.lines);
}

CommandRun Tool(const std::string &args, const std::string &path)
{
    return RunCommand(std::string("'") + HEVC_DECODE_TOOL + "' --quiet " + args + " '" + path + "' 2>/dev/null");
}

// Where each picture's first slice segment starts.
std::vector<size_t> PictureStarts(const std::vector<uint8_t> &d)
{
    std::vector<size_t> v;
    for (const auto &au : SplitAccessUnits(d)) {
        v.push_back(au.first);
    }
    return v;
}

TEST(Flush, EveryPictureBeforeADamagedLastOneComesOut)
{
    // B pictures: the pictures waiting for output when the cut comes are the
    // ones a drain that stops at the first failure loses.
    const auto src = ReadFile(DataDir() + "/x265_main_ra.hevc");
    const auto starts = PictureStarts(src);
    ASSERT_GT(starts.size(), 20u);
    for (size_t k : {size_t(4), size_t(7), size_t(10), size_t(19)}) {
        // Half way into the picture's only slice segment.
        const size_t cutAt = starts[k] + (starts[k + 1] - starts[k]) / 2;
        const std::string name = WorkDir() + "/main_ra_cut" + std::to_string(k);
        const std::vector<uint8_t> cut(src.begin(), src.begin() + (long)cutAt);
        WriteFile(name + ".hevc", cut);
        WriteFile(name + "_before.hevc", std::vector<uint8_t>(src.begin(), src.begin() + (long)starts[k]));
        const auto want = FfmpegHashes(name + "_before.hevc");
        ASSERT_EQ(want.size(), k);
        for (const char *args : {"--threads 0", "--threads 1", "--threads 1 --chunk 4096"}) {
            const CommandRun r = Tool(args, name + ".hevc");
            EXPECT_EQ(Hashes(r.lines), want) << "cut in picture " << k << ", " << args;
            EXPECT_EQ(r.status, 3) << "the damaged picture fails a call";
        }
        for (int tt = 0; tt < 2; tt++) {
            const Decoded d = Decode(cut, 4100 + (uint32_t)tt, tt);
            EXPECT_EQ(d.md5, want) << "cut in picture " << k << ", thread type " << tt;
            EXPECT_FALSE(d.errors.empty());
        }
    }
}

TEST(Flush, ExitStatusTellsFailuresFromFlaggedPictures)
{
    const auto src = ReadFile(DataDir() + "/x265_main_ra.hevc");
    const auto starts = PictureStarts(src);
    ASSERT_GT(starts.size(), 3u);
    // The second picture in decode order is a reference of later ones: without
    // it they decode from a stand-in and carry uiErrorFlag.
    std::vector<uint8_t> dropped(src.begin(), src.begin() + (long)starts[1]);
    dropped.insert(dropped.end(), src.begin() + (long)starts[2], src.end());
    const std::string path = WorkDir() + "/main_ra_no_ref.hevc";
    WriteFile(path, dropped);
    for (const char *threads : {"--threads 0", "--threads 1"}) {
        const CommandRun clean = Tool(threads, DataDir() + "/x265_main_ra.hevc");
        EXPECT_EQ(clean.status, 0) << threads;
        const CommandRun r = Tool(std::string(threads) + " --info", path);
        int flagged = 0;
        for (const auto &l : r.lines) {
            flagged += l.find(" err 1 ") != std::string::npos;
        }
        EXPECT_GT(flagged, 0) << threads;
        EXPECT_EQ(r.status, 4) << threads;
        // One access unit per call: a damaged one fails its call at either
        // thread type (0xE0404007 from the pool's queue).
        const std::string cut = WorkDir() + "/main_ra_cut_au.hevc";
        WriteFile(cut, std::vector<uint8_t>(src.begin(), src.begin() + (long)(starts[5] + starts[6]) / 2));
        EXPECT_EQ(Tool(std::string(threads) + " --au", cut).status, 3) << threads;
        EXPECT_EQ(Tool(std::string(threads) + " --au", DataDir() + "/x265_main_ra.hevc").status, 0) << threads;
    }
}

}  // namespace

// svac3_decode on writer-made PCM files: its framemd5 lines carry the MD5 of
// each source frame (the decode is exact), whatever the input style, thread
// type, order or kernels; -o writes the frames; an empty file ends at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "md5.h"
#include "svac3enc.h"

namespace {

// Returns what the tool wrote to stdout and sets *rc to its exit status, or to -1 when it did not
// exit normally, for example after a signal. args goes into a shell command unquoted, so paths in
// it must hold no spaces or shell characters.
std::string RunTool(const std::string &args, int *rc)
{
    const std::string cmd = std::string(SVAC3_DECODE_TOOL) + " --quiet " + args + " 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    // Read until the tool closes its stdout: leaving earlier could break its pipe and change the
    // exit status the tests check.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    // pclose waits for the process and gives a wait status, not the exit code, hence the macros
    // below.
    const int status = pclose(p);
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// One running digest over the planes in Y, U, V order, which equals the MD5 of the frame stored as
// one contiguous block. The tests compare it with the hashes the tool prints.
std::string FrameMd5(const svac3enc::Frame &f)
{
    Md5 m;
    m.Update(f.y.data(), f.y.size());
    m.Update(f.u.data(), f.u.size());
    m.Update(f.v.data(), f.v.size());
    return m.HexDigest();
}

// Gives each test a fresh four-picture stream on disk and keeps the source frames, so expected
// hashes and bytes come from the sources and not from another decode.
class DecodeTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time apart. Tests add suffixes to
        // this path for their further files and remove those themselves; TearDown removes only
        // this one.
        path_ = std::string(CVX_BINARY_DIR) + "/svac3_decode_test_" + std::to_string(getpid()) + ".svac3";
        svac3enc::StreamOptions so;
        so.width = 208;
        so.height = 120;
        so.patch_height_lcu = 2;
        svac3enc::StreamWriter w(so);
        for (uint32_t i = 0; i < 4; i++) {
            // The last argument runs from 21 to 24 to vary the pictures: a repeated or swapped
            // picture shows up only if their contents differ.
            frames_.push_back(svac3enc::make_test_frame(208, 120, 21 + i));
            svac3enc::PictureOptions po;
            po.pcm_cu_size = 8;
            // The pointer serves this call only, since the next push_back may move the frames.
            w.add_picture(po, &frames_.back());
        }
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before a tool run opens it.
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char *>(w.bytes().data()),
                                                     (std::streamsize)w.bytes().size());
    }
    void TearDown() override { remove(path_.c_str()); }
    std::string path_;
    std::vector<svac3enc::Frame> frames_;
};

TEST_F(DecodeTool, FrameMd5LinesForEveryInputStyle)
{
    // The program's creation size (4096x4096, 15 references) once; the rest
    // with a small one to keep the run short.
    const char *styles[] = {"", "--max 256x128 --threads 0", "--max 256x128 --au", "--max 256x128 --chunk 7",
                            "--max 256x128 --order display --chunk 1000", "--max 256x128 --portable --threads 0",
                            "--max 256x128 --threads 1 --workers 3 --au"};
    for (const char *style : styles) {
        int rc = -1;
        const std::string out = RunTool(std::string(style) + " " + path_, &rc);
        EXPECT_EQ(rc, 0) << style;
        EXPECT_NE(out.find("#dimensions 0: 208x120"), std::string::npos) << style;
        for (size_t i = 0; i < frames_.size(); i++) {
            char line[160];
            // The column widths are part of the match. For i = 2 the numbers are 0, 2, 2, 1 and
            // 37440, the last being 208 * 120 luma bytes plus half as many for chroma. The index
            // in the line ties each hash to its place in the output.
            snprintf(line, sizeof(line), "0, %10zu, %10zu, %8d, %8d, %s\n", i, i, 1, 208 * 120 * 3 / 2,
                     FrameMd5(frames_[i]).c_str());
            EXPECT_NE(out.find(line), std::string::npos) << style << ": no line " << line << out;
        }
    }
}

TEST_F(DecodeTool, RawOutputAndEmptyInput)
{
    const std::string yuv = path_ + ".yuv";
    int rc = -1;
    RunTool("--max 256x128 -o " + yuv + " " + path_, &rc);
    EXPECT_EQ(rc, 0);
    std::ifstream f(yuv, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> want;
    for (const svac3enc::Frame &fr : frames_) {
        want.insert(want.end(), fr.y.begin(), fr.y.end());
        want.insert(want.end(), fr.u.begin(), fr.u.end());
        want.insert(want.end(), fr.v.begin(), fr.v.end());
    }
    EXPECT_TRUE(got == want);
    remove(yuv.c_str());

    const std::string empty = path_ + ".empty";
    // Opening and closing the file is enough to create it with no bytes.
    std::ofstream(empty, std::ios::binary).close();
    for (const char *style : {"--max 256x128", "--max 256x128 --au", "--max 256x128 --chunk 1"}) {
        const std::string out = RunTool(std::string(style) + " " + empty, &rc);
        EXPECT_EQ(rc, 0) << style;
        // Frame lines start with "0,", so none may appear. The search covers the whole output,
        // header lines included.
        EXPECT_EQ(out.find("0,"), std::string::npos) << style;
    }
    remove(empty.c_str());
    // A file that cannot be opened gives status 1, distinct from the 3 of flagged pictures.
    RunTool("/nonexistent/file.svac3", &rc);
    EXPECT_EQ(rc, 1);
}

// --info gives each picture's error flag; a flagged picture makes the exit
// status 3 even when every call succeeded. A P picture whose reference never
// arrived (the I picture before it is cut out) is delivered flagged.
TEST_F(DecodeTool, InfoLinesAndFlaggedPictures)
{
    int rc = -1;
    std::string out = RunTool("--max 256x128 --info " + path_, &rc);
    EXPECT_EQ(rc, 0);
    for (int i = 0; i < 4; i++) {
        char head[64];
        snprintf(head, sizeof(head), "pic %d doi %d type 0 size 208x120 ", i, i);
        EXPECT_NE(out.find(head), std::string::npos) << out;
    }
    EXPECT_EQ(out.find(" err 1 "), std::string::npos) << out;
    EXPECT_NE(out.find("md5 " + FrameMd5(frames_[0])), std::string::npos) << out;

    svac3enc::StreamOptions so;
    so.width = 208;
    so.height = 120;
    svac3enc::StreamWriter w(so);
    w.write_headers();
    const size_t headers_end = w.bytes().size();
    svac3enc::PictureOptions pcm;
    pcm.pcm_cu_size = 8;
    w.add_picture(pcm, &frames_[0]);
    const size_t intra_end = w.bytes().size();
    svac3enc::PictureOptions skip;
    skip.mode = svac3enc::PictureMode::kSkip;
    skip.picture_type = svac3enc::kPictureP;
    w.add_picture(skip, nullptr);
    w.add_picture(skip, nullptr);
    // Keep the bytes before headers_end and those from intra_end on, which leaves the headers and
    // the two P pictures.
    std::vector<uint8_t> cut(w.bytes().begin(), w.bytes().begin() + (std::ptrdiff_t)headers_end);
    cut.insert(cut.end(), w.bytes().begin() + (std::ptrdiff_t)intra_end, w.bytes().end());
    const std::string flagged = path_ + ".flagged";
    std::ofstream(flagged, std::ios::binary).write(reinterpret_cast<const char *>(cut.data()),
                                                   (std::streamsize)cut.size());
    for (const char *style : {"--threads 0", "--threads 1", "--au"}) {
        out = RunTool(std::string("--max 256x128 --info ") + style + " " + flagged, &rc);
        EXPECT_EQ(rc, 3) << style << out;
        // The pic number counts delivered pictures while doi comes from the stream, so the first P
        // picture is pic 0 with doi 1.
        EXPECT_NE(out.find("pic 0 doi 1 type 1 size 208x120 stride"), std::string::npos) << style << out;
        EXPECT_NE(out.find("pic 1 doi 2 type 1 "), std::string::npos) << style << out;
        EXPECT_NE(out.find(" err 1 "), std::string::npos) << style << out;
    }
    remove(flagged.c_str());
}

// A stream spliced with one larger than the decoder was created for: the
// larger part's units fail, the units buffered after a failing one are still
// decoded, and both thread types and the access-unit path give the same
// pictures (those of the two small parts) and exit status 3.
TEST_F(DecodeTool, SplicedStreamWithAnOversizePart)
{
    std::vector<uint8_t> bytes;
    std::ifstream in(path_, std::ios::binary);
    const std::vector<uint8_t> small((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    svac3enc::StreamOptions so;
    so.width = 320;
    so.height = 256;
    // 320x256 exceeds the 256x128 passed to --max below in both dimensions, while the 208x120
    // parts fit.
    svac3enc::StreamWriter big(so);
    const svac3enc::Frame f = svac3enc::make_test_frame(320, 256, 5);
    svac3enc::PictureOptions pcm;
    pcm.pcm_cu_size = 16;
    big.add_picture(pcm, &f);
    big.add_picture(pcm, &f);
    bytes = small;
    bytes.insert(bytes.end(), big.bytes().begin(), big.bytes().end());
    bytes.insert(bytes.end(), small.begin(), small.end());
    const std::string spliced = path_ + ".spliced";
    std::ofstream(spliced, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                   (std::streamsize)bytes.size());
    std::vector<std::string> lines_of;
    for (const char *style : {"--threads 0", "--threads 1", "--threads 0 --chunk 5000", "--threads 1 --chunk 333",
                              "--threads 1 --au"}) {
        int rc = -1;
        const std::string out = RunTool(std::string("--max 256x128 ") + style + " " + spliced, &rc);
        EXPECT_EQ(rc, 3) << style;
        int found = 0;
        // The index wraps, so each of the four hashes is looked up twice and 8 means that all four
        // are present. That both small parts came out is shown by the line count below.
        for (size_t i = 0; i < 2 * frames_.size(); i++) {
            found += out.find(FrameMd5(frames_[i % frames_.size()])) != std::string::npos;
        }
        int lines = 0;
        // The leading newline matches "0, " only at the start of a line, not inside one.
        for (size_t at = out.find("\n0, "); at != std::string::npos; at = out.find("\n0, ", at + 1)) lines++;
        EXPECT_EQ(lines, 8) << style << out;
        EXPECT_EQ(found, 8) << style << out;
        lines_of.push_back(out);
    }
    // Comparing whole outputs also covers the order and numbering of the pictures, which the two
    // counts above do not.
    for (size_t i = 1; i < lines_of.size(); i++) {
        EXPECT_EQ(lines_of[i], lines_of[0]) << i;
    }
    remove(spliced.c_str());
}

}  // namespace

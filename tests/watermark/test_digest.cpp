// SHA-256 against the FIPS 180-4 examples and against coreutils' sha256sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mark_digest.h"

namespace {

// Two lowercase digits per byte, high nibble first, so 0xba becomes "ba". That is the form of the
// FIPS strings and of sha256sum's output, which lets the tests compare digests as plain text.
std::string Hex(const uint8_t *d, size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[d[i] >> 4];
        s += kDigits[d[i] & 15];
    }
    return s;
}

std::string Digest(const std::string &msg)
{
    uint8_t d[MARK_SHA256_BYTES];
    // The length comes from msg.size() and not from a terminator, so the empty message is hashed
    // as zero bytes.
    get_digest_bytes(reinterpret_cast<const uint8_t *>(msg.data()), msg.size(), d);
    return Hex(d, sizeof d);
}

TEST(WatermarkDigest, FipsExamples)
{
    struct Case {
        std::string msg;
        const char *digest;
    };
    // The lengths reach different padding paths. 3 bytes fit one 64-byte block; 56 bytes leave no
    // room for the 0x80 byte and the 8-byte length, so a second block is needed; 1000000 is
    // exactly 15625 blocks, so the padding fills a block of its own.
    const Case cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Digest(c.msg), c.digest) << "message of " << c.msg.size() << " bytes";
    }
}

TEST(WatermarkDigest, WordsAreTheDigestBytesBigEndian)
{
    const uint8_t msg[] = {'a', 'b', 'c'};
    uint32_t w[8];
    get_digest(msg, sizeof msg, w);
    // The digest of "abc" starts with the bytes ba 78 16 bf, so the first byte must land in the
    // top bits of w[0]; a little-endian load would give 0xbf1678ba.
    EXPECT_EQ(w[0], 0xba7816bfu);
    EXPECT_EQ(w[7], 0xf20015adu);
}

TEST(WatermarkDigest, StreamingInChunksEqualsOneCall)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> msg(300);
    for (auto &b : msg) {
        b = static_cast<uint8_t>(rng());
    }
    uint8_t whole[MARK_SHA256_BYTES];
    get_digest_bytes(msg.data(), msg.size(), whole);
    // 1 and 3 fill a block over many calls, 63, 64 and 65 sit around the block size, and 129 hands
    // over two whole blocks plus one byte.
    for (size_t chunk : {1u, 3u, 63u, 64u, 65u, 129u}) {
        mark_sha256 ctx;
        mark_sha256_init(&ctx);
        for (size_t at = 0; at < msg.size(); at += chunk) {
            // The last piece is cut to what is left: in chunks of 64 the 300 bytes go in as four
            // full pieces and one of 44.
            mark_sha256_update(&ctx, msg.data() + at, std::min(chunk, msg.size() - at));
        }
        uint8_t d[MARK_SHA256_BYTES];
        mark_sha256_final(&ctx, d);
        EXPECT_EQ(Hex(d, sizeof d), Hex(whole, sizeof whole)) << "chunks of " << chunk;
    }
}

// Random messages of the two lengths the reader hashes (seeds, payloads) and
// of the padding boundaries, checked against coreutils.
TEST(WatermarkDigest, MatchesSha256sum)
{
    std::mt19937 rng(20261221);
    const std::string path = testing::TempDir() + "wm_digest_msg.bin";
    // 55 + 1 + 8 is exactly 64, so 55 is the longest message padded within one block and 56 spills
    // into a second; 119 and 120 repeat this at 128.
    for (size_t len : {16u, 16u, 16u, 65u, 65u, 65u, 55u, 56u, 63u, 64u, 119u, 120u, 1000u}) {
        std::vector<uint8_t> msg(len);
        for (auto &b : msg) {
            b = static_cast<uint8_t>(rng());
        }
        {
            // The inner scope closes the stream, which flushes the bytes to disk before sha256sum
            // opens the file.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char *>(msg.data()), static_cast<std::streamsize>(msg.size()));
        }
        FILE *p = popen(("sha256sum '" + path + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[256] = {0};
        ASSERT_NE(fgets(line, sizeof line, p), nullptr);
        pclose(p);
        uint8_t d[MARK_SHA256_BYTES];
        get_digest_bytes(msg.data(), msg.size(), d);
        // sha256sum prints 64 hex digits and then the file name, so just the first 64 characters
        // are compared.
        EXPECT_EQ(Hex(d, sizeof d), std::string(line, 64)) << "message of " << len << " bytes";
    }
    std::remove(path.c_str());
}

} // namespace

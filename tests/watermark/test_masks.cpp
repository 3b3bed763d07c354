// The mask tables: known answers from an independent computation
// (mask_kat.py: hashlib and the C library's sample generator), and the
// properties that keep a picture's mask index unambiguous.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "WatermarkTestUtil.h"

namespace Corvanex {
namespace test {
namespace {

// One set of four seeds with the masks expected from it. Each string has 168 hex digits, which is
// 84 bytes or 672 bits, one bit for every payload bit. The index in both arrays is the mask index,
// so the order of the strings is part of the expected answer.
struct MaskKat {
    std::array<uint32_t, 4> seeds;
    // Payload masks, compared with the first table that gen_masks fills and with the embedder's
    // PayloadMask.
    const char *payload[10];
    // Frame masks, compared with the second table and with FrameMask. Within a seed set they
    // differ by a repeating byte: in the first set F[0] starts 5d 91 c0 and F[1] starts da 16 47,
    // and each pair of bytes XORs to 0x87.
    const char *frame[10];
};

// Output of mask_kat.py: each mask packed eight bits to a byte, first bit in
// the most significant position.
const MaskKat kKat[] = {
{{0x12345678, 0x9ABCDEF0, 0x0BADF00D, 0xDEADBEEF},
 {"90ed0ab3facf6df27ddeaea9c182d9648a05763fe40dd7d5a8be17600e59589d2b1095c6ea91bc5e099cd001aa99af332bf86c4ad4996f7dbc9df3eac471543acef987b8df040226138835906439ae30d031ff6c",
  "872742535cd694443dabea2ecb9fa43a84c0f25355edaf4d49e53813ea76badac65d13f4cac507bedb2a818634d8f62f9d36332440ef44998f0487d9c196e4d4e50f57939e6bc66b05a53a9e1e808a059d2467c3",
  "daa4f4f5e1a43190cc7e84bd8f7264916fe97726a23285ea9a650e94c094feebbe55f1f92cc1a542e6798645998b463c5a195f675b371ebed4ca4c66d4dcd74e816d095ae5d27f122df779d6ad85278b8f01c373",
  "966308df9cb7cc2c4240eb74bb0bf30c2b1d9c3c56994b9a5d2a3044acff7f270ab151714349ea8621ef1e0d077f3a19b54e523a116aed623c9f05b45472b6649dcfd37620fad47b014e31f90778fd18231ed1d5",
  "0ee6d33337d64cd14004d45e039179d8fa040552f35f767807abfb27e6965ea81ebc680b3be52850872bcc1d8e7c7284eaf4db3fef4d12dac8825f046f6bd1ff2f69fae7ed67c4fa6da3a98a7dc1e1f3da2a79c7",
  "f197d16b123adf6e7ebe874bd4a7acbc91cd578e0db1b576369c6c389bd6e2fbfbdc9cdf7731adab18a3a398681d27025900229786a4ce324088fcd941682b4863714b856d001fffbf57381129cbea21c12a6fe9",
  "a159028e24c3b0cc6a4d1c5839890b3060e101c0928f358389df5c1a46c6064c66b74ae5599d97cd5418734d9a48d7d425ce8939cfbb06d2b91a2b6ae24fd6e06b8cd2089fa99fc5245c96d52a6b646aa874d053",
  "25b807aa6e4dbc4aaccfb889d73c9f090e764dd3c79f534092e172b574526b56f0bc48d36449230fc085150343c95dd91972138e9a036e677ab28b3ea8838884e3d15c8205231eb03856ac85f413bde8aa5616ff",
  "78fcdebde8ceaad4eba3759ee6d01d317eae53badd2d75b1cd9fc5662898aadcd5fb94eb39fb6f9608dc186db80622aa312717ee493491b5c5e9be44427eb80f8252102689a29fba1028a34fd3a0305de62d9c80",
  "db7ef47362084a2eb9561421205f7c2e3c68f392269507fd9ae51a15201f649c6a82bf3e72df934aeb64218a6e746ded9f9578c47783bfd1c272fe9ece360bcb87c1a548c3c12df38726c502a59008eac69462b9"},
 {"5d91c062e435a702e0425f9c6e54ab116b7c19858f2bf7ebbd3576e86252d5b4220fd361d3758016708b957aa3ef736aa66014bcb50fd03e0f949a0eeee84d3a6f73fe6c21606784530c40842f416be0d11766bc",
  "da1647e563b2208567c5d81be9d32c96ecfb9e0208ac706c3ab2f16fe5d55233a58854e654f20791f70c12fd2468f4ed21e7933b328857b988131d89696fcabde8f479eba6e7e003d48bc703a8c6ec675690e13b",
  "16da8b29af7eec49ab0914d7251fe05a203752cec460bca0f67e3da329199eff6944982a983ecb5d3bc0de31e8a43821ed2b5ff7fe449b7544dfd145a5a306712438b5276a2b2ccf18470bcf640a20ab9a5c2df7",
  "70bced4fc9188a2fcd6f72b14379863c465134a8a206dac690185bc54f7ff8990f22fe4cfe58ad3b5da6b8578ec25e478b4d39919822fd1322b9b723c3c56017425ed3410c4d4aa97e216da9026c46cdfc3a4b91",
  "438fde7cfa2bb91cfe5c4182704ab50f7562079b9135e9f5a32b68f67c4ccbaa3c11cd7fcd6b9e086e958b64bdf16d74b87e0aa2ab11ce20118a8410f0f65324716de0723f7e799a4d125e9a315f75fecf0978a2",
  "915d0cae28f96bce2c8e9350a29867dda7b0d54943e73b2771f9ba24ae9e1978eec31fad1fb94cdabc4759b66f23bfa66aacd87079c31cf2c35856c2222481f6a3bf32a0edacab489fc08c48e38da72c1ddbaa70",
  "f73b6ac84e9f0da84ae8f536c4fe01bbc1d6b32f25815d41179fdc42c8f87f1e88a579cb79df2abcda213fd00945d9c00ccabe161fa57a94a53e30a44442e790c5d954c68bcacd2ef9a6ea2e85ebc14a7bbdcc16",
  "c40859fb7dac3e9b79dbc605f7cd3288f2e5801c16b26e7224acef71fbcb4c2dbb964af84aec198fe9120ce33a76eaf33ff98d252c9649a7960d03977771d4a3f6ea67f5b8f9fe1dca95d91db6d8f279488eff25",
  "3bf7a6048253c164862439fa0832cd770d1a7fe3e94d918ddb53108e0434b3d24469b507b513e67016edf31cc589150cc00672dad369b65869f2fc68888e2b5c0915980a470601e2356a26e249270d86b77100da",
  "08c49537b160f257b5170ac93b01fe443e294cd0da7ea2bee86023bd370780e1775a86348620d54325dec02ff6ba263ff33541e9e05a856b5ac1cf5bbbbd186f3a26ab39743532d1065915d17a143eb5844233e9"}},
{{0x00000000, 0x00000000, 0x00000000, 0x00000000},
 {"35e2d67ed6022883541c0da67cb57a330cf374cce973874bcd41314991c282566b673256465162fd25ed4a345b01dba4110c52a4f5b0e8e1fc7918db32fa071467900c3b3897785c84e5c3e2f07b468cdf8ba7c9",
  "d48a60ac088e347bc2c8abd4dfae3b6789e672b65c74f8cede99f3e3dfc7edae194f8ec4147cb7273f36732916a354cc4d06557cf1964cb6e5057b462ed8c6089f25a8dcba92a3b60523f28e65beec0acc075b74",
  "8481bf37aa4beee40bdb309dc9373f31b86a6dfe67e0a697339337f32c99b2b9758c459c2aabe4ac8f79478cb208ce17d1771151a02808cf857d23e753866adf36932cfaefec93c6238bc7f0a8dd1682023afa67",
  "8dc18d4431d0fd5ab3c581099acc93c36a79d5c64897f92f9f83dfbb57dee96bb78c3a1095730fb4767ed965e3929ee058bc7270ea2420c39a28c7509280f862c4d85d852ebac2c85ed1418ea4ae7cf9a6fc1524",
  "048f7c36ecd730727102bfdc4220a2286f2f9c0535cc32eda66619393cdd268fbab915e22f3db58171910dff7c94bc37e90895d1f697791ca604cbd0047e97c07d5518986a6bce610a9993d2c41d2c3b94fcf889",
  "b4956aca4dcaabc597d62a5d7a96de5ef8815779ca60bce29afe9e844784d479273f778ea7a16d1c5a91cffb6b12557c8b0b56292b13f8b774cb2a52de26591b5ce4b57f52560d4b96a461606c0bec5638e30a64",
  "f6ee76015c211deacefd05b6f9de41c412000944acfd4d2dc18f3238486361d0aeab9ecebaf671ad6547056a42d0b22e4cf9e703ea28890437114fb4d14952183feb61bdfc2bf59c4388126adfb2a1b64dbd4ff8",
  "6f9efb1c84b8ef2febe139b68f67b7601831b968ed690fdbab0672d065fa04b27c34e2096bd389b8e79496b08c6a2e40abfb284910b669462f32cdc646ea9fd807fcb5e9db0c4e650382700f90ead3e2d853711d",
  "beb02075d03d4727c6ee9e8b9b55baa33c0a410d82276d930749694f13a7305295aa8f39e23676750e298b1858ae446e93d22b50f25c66e9430f7d4db067cad72632f7e62e1176061b4f5d3ed16a9ee9215ae63d",
  "be83948a3a137a9a402198fb2a56eff32ded433d4c4e54fd20a9f5e75f861ee9dd22447af61f33ab9e73d3541c8ddb0fced84f4ce46abfeabcf37e602d5c2a06bd0d632246faeaea03a56143d7f7eda5ee75ba94"},
 {"7afc23bbc0cc42f1ed81b0e0097b1936e8908ba681edaef57c5105f97dec4d7a425ae8ba7c9c9c76b6f2820f6ad6148e0495e2521c3d65fb9b2239371c533ccbe61fb1a8a2d23658f178b6d50a3be5fc94712d43",
  "fd7ba43c474bc5766a0637678efc9eb16f170c21066a2972fbd6827efa6bcafdc5dd6f3dfb1b1bf131750588ed519309831265d59bbae27c1ca5beb09bd4bb4c6198362f2555b1df76ff31528dbc627b13f6aac4",
  "31b768f08b8709baa6cafbab4230527da3dbc0edcaa6e5be371a4eb236a706310911a3f137d7d73dfdb9c944219d5fc54fdea91957762eb0d069727c57187780ad54fae3e9997d13ba33fd9e4170aeb7df3a6608",
  "57d10e96ede16fdcc0ac9dcd2456341bc5bda68bacc083d8517c28d450c160576f77c59751b1b15b9bdfaf2247fb39a329b8cf7f311048d6b60f141a317e11e6cb329c858fff1b75dc559bf82716c8d1b95c006e",
  "64e23da5ded25ceff39faefe17650728f68e95b89ff3b0eb624f1be763f253645c44f6a462828268a8ec9c1174c80a901a8bfc4c02237be5853c2729024d22d5f801afb6bccc2846ef66a8cb1425fbe28a6f335d",
  "b630ef770c008e3d214d7c2cc5b7d5fa245c476a4d216239b09dc935b12081b68e962476b05050ba7a3e4ec3a61ad842c8592e9ed0f1a93757eef5fbd09ff0072ad37d646e1efa943db47a19c6f7293058bde18f",
  "d05689116a66e85b472b1a4aa3d1b39c423a210c2b47045fd6fbaf53d746e7d0e8f04210d63636dc1c5828a5c07cbe24ae3f48f8b697cf513188939db6f996614cb51b0208789cf25bd21c7fa0914f563edb87e9",
  "e365ba225955db687418297990e280af7109123f1874376ce5c89c60e475d4e3dbc37123e50505ef2f6b1b96f34f8d179d0c7bcb85a4fc6202bba0ae85caa5527f8628313b4bafc168e12f4c93a27c650de8b4da",
  "1c9a45dda6aa24978be7d6866f1d7f508ef6edc0e78bc8931a37639f1b8a2b1c243c8edc1afafa10d094e4690cb072e862f384347a5b039dfd445f517a355aad8079d7cec4b4503e971ed0b36c5d839af2174b25",
  "2fa976ee959917a4b8d4e5b55c2e4c63bdc5def3d4b8fba0290450ac28b9182f170fbdef29c9c923e3a7d75a3f8341db51c0b707496830aece776c624906699eb34ae4fdf787630da42de3805f6eb0a9c1247816"}},
};

// Turns one mask, stored as one 0 or 1 per byte, into the packed hex form of kKat. The caller must
// pass a pointer to MARK_PAYLOAD_BITS readable entries. The inner loop takes eight at a time, so
// that count has to stay a multiple of 8 or the last round would read past the mask.
std::string Packed(const uint8_t *bits)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < MARK_PAYLOAD_BITS; i += 8) {
        int v = 0;
        for (int b = 0; b < 8; ++b) {
            // Earlier bits are shifted up, so bits[i] ends as the 0x80 bit: 1,0,0,1,0,0,0,0 gives
            // 0x90, printed as "90", the start of the first payload mask in kKat.
            v = (v << 1) | bits[i + b];
        }
        s += kDigits[v >> 4];
        s += kDigits[v & 15];
    }
    return s;
}

// The reader's gen_masks and the embedder are each held against the stored strings and not just
// against each other. A change made to both sides alike would still pass the round trips, but it
// fails here.
TEST(WatermarkMasks, ReaderAndEmbedderMatchTheKnownAnswers)
{
    for (const MaskKat &kat : kKat) {
        // Both tables are flat: mask k starts at k * MARK_PAYLOAD_BITS, with no separator or
        // header between masks.
        uint8_t p[MARK_MASK_TABLE], f[MARK_MASK_TABLE];
        // Payload table first, frame table second. Both arguments have the same type, so the
        // compiler would not notice a swap; the comparisons below would.
        gen_masks(kat.seeds.data(), p, f);
        const WatermarkEmbedder emb(kat.seeds);
        // The arrays in MaskKat hold ten strings each, so raising MARK_MASK_COUNT above ten also
        // needs longer arrays and new known answers, or this loop reads beyond them.
        for (int k = 0; k < MARK_MASK_COUNT; ++k) {
            EXPECT_EQ(Packed(p + k * MARK_PAYLOAD_BITS), kat.payload[k]) << "P[" << k << "]";
            EXPECT_EQ(Packed(f + k * MARK_PAYLOAD_BITS), kat.frame[k]) << "F[" << k << "]";
            // The embedder hands out one mask at a time, so no offset is added here, unlike for
            // the reader's tables above.
            EXPECT_EQ(Packed(emb.PayloadMask(k).data()), kat.payload[k]) << "embedder P[" << k << "]";
            EXPECT_EQ(Packed(emb.FrameMask(k).data()), kat.frame[k]) << "embedder F[" << k << "]";
        }
    }
}

// Checks the step from a reader's seeds to its stored tables. The expected tables come from
// gen_masks, whose own output the known-answer test covers, so a failure in this test alone points
// at how the reader is set up.
TEST(WatermarkMasks, ReaderBuildsTheTablesFromItsSeeds)
{
    Reader r = MakeReader(64, 64, 1, kKat[0].seeds);
    // Stops the test here if no reader was made, because the comparisons below dereference it.
    ASSERT_TRUE(r);
    uint8_t p[MARK_MASK_TABLE], f[MARK_MASK_TABLE];
    gen_masks(kKat[0].seeds.data(), p, f);
    // p and f are arrays and not pointers, so sizeof covers the whole table and a difference in
    // any mask is caught.
    EXPECT_EQ(0, memcmp(r->payload_masks, p, sizeof p));
    EXPECT_EQ(0, memcmp(r->frame_masks, f, sizeof f));
}

// Distinct non-zero pattern rows: every two frame masks differ, in at least
// half of each 8-bit period, so no mask shadows another in the search.
TEST(WatermarkMasks, FrameMasksArePairwiseFarApart)
{
    for (const MaskKat &kat : kKat) {
        uint8_t p[MARK_MASK_TABLE], f[MARK_MASK_TABLE];
        gen_masks(kat.seeds.data(), p, f);
        for (int i = 0; i < MARK_MASK_COUNT; ++i) {
            // Starting at i + 1 visits each pair once and never compares a mask with itself, which
            // would give 0 differences; ten masks make 45 pairs per seed set.
            for (int j = i + 1; j < MARK_MASK_COUNT; ++j) {
                int differ = 0;
                for (int k = 0; k < MARK_PAYLOAD_BITS; ++k) {
                    // Entries are compared at the same position k in both masks, since the search
                    // tests each mask against the same cells.
                    differ += f[i * MARK_PAYLOAD_BITS + k] != f[j * MARK_PAYLOAD_BITS + k];
                }
                // For F[0] and F[1] of the first seed set the difference is 0x87 in every byte,
                // four bits of eight, so 84 bytes give 336, exactly the limit. With evenly
                // weighted cells a wrong mask then mismatches in half of them, 0.5, which lies
                // above the 0.47 up to which test_frame.cpp expects a picture to count as valid.
                EXPECT_GE(differ, MARK_PAYLOAD_BITS / 2) << "F[" << i << "] vs F[" << j << "]";
            }
        }
    }
}

} // namespace
} // namespace test
} // namespace Corvanex

// SBAC engine against the test-stream writer's arithmetic encoder: long
// random bin scripts decoded back bin for bin, with the byte position checked
// at every raw (PCM) segment.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "entropy/sbac.h"
#include "svac3enc.h"

namespace {

// Raw segments come after a terminating 1 (PCM), right after an ordinary
// context bin (chroma-only PCM) or after a bypass bin; the decoder restarts
// after each. Every bin must come back and the decoder's byte pointer must
// stand at each segment end the encoder reports.
struct Mix {
    int context_weight, bypass_weight, terminate_weight, raw_weight;
};

void RunScript(uint32_t seed, int pic_type, int length, const Mix &mix)
{
    std::mt19937 rng(seed);
    std::vector<svac3enc::ScriptItem> items;
    std::vector<double> bias(SVAC3_NUM_SBAC_CTX);
    for (double &b : bias) {
        b = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        b = b * b * b;  // many skewed contexts, so both paths and mirrors occur
        if (rng() & 1) {
            b = 1.0 - b;
        }
    }
    const int total = mix.context_weight + mix.bypass_weight + mix.terminate_weight + mix.raw_weight;
    int since_restart = 0;
    for (int i = 0; i < length; i++) {
        int r = (int)(rng() % (uint32_t)total);
        svac3enc::ScriptItem it;
        if (r < mix.context_weight) {
            it.kind = svac3enc::ScriptItem::kContext;
            it.ctx = (int)(rng() % SVAC3_NUM_SBAC_CTX);
            it.bin = std::bernoulli_distribution(bias[it.ctx])(rng) ? 1 : 0;
        } else if ((r -= mix.context_weight) < mix.bypass_weight) {
            it.kind = svac3enc::ScriptItem::kBypass;
            it.bin = (int)(rng() & 1);
        } else if ((r -= mix.bypass_weight) < mix.terminate_weight) {
            it.kind = svac3enc::ScriptItem::kTerminate;
            it.bin = 0;
        } else {
            if (since_restart == 0) {
                continue;  // at least one bin per segment
            }
            // PCM after a terminating 1, or a flush right after the last bin.
            if (rng() % 3 != 0) {
                svac3enc::ScriptItem t;
                t.kind = svac3enc::ScriptItem::kTerminate;
                t.bin = 1;
                items.push_back(t);
            }
            it.kind = svac3enc::ScriptItem::kRaw;
            it.raw.resize(rng() % 70);
            for (uint8_t &b : it.raw) {
                b = (uint8_t)rng();
            }
            since_restart = -1;
        }
        items.push_back(it);
        since_restart++;
    }
    svac3enc::ScriptItem last;
    last.kind = svac3enc::ScriptItem::kContext;
    last.ctx = 5;
    last.bin = 1;
    items.push_back(last);
    const svac3enc::ScriptResult res = svac3enc::encode_script(items, pic_type);

    SbacEngine e{};
    svac3_sbac_set_pic_type(&e, pic_type);
    svac3_sbac_ctx_init(&e);
    svac3_sbac_set_data(&e, res.bytes.data(), res.bytes.data() + res.bytes.size());
    dec_sbac_init(&e);
    size_t segment = 0;
    for (size_t i = 0; i < items.size(); i++) {
        const svac3enc::ScriptItem &it = items[i];
        switch (it.kind) {
        case svac3enc::ScriptItem::kContext:
            ASSERT_EQ(sbac_decode_bin(&e, &e.ctx[it.ctx]), (uint32_t)it.bin) << "seed " << seed << " item " << i;
            break;
        case svac3enc::ScriptItem::kBypass:
            ASSERT_EQ(sbac_decode_bypass(&e), (uint32_t)it.bin) << "seed " << seed << " item " << i;
            break;
        case svac3enc::ScriptItem::kTerminate:
            ASSERT_EQ(decode_patch_end_flag(&e), (uint32_t)it.bin) << "seed " << seed << " item " << i;
            break;
        case svac3enc::ScriptItem::kRaw:
            ASSERT_LT(segment, res.segment_ends.size());
            ASSERT_EQ((size_t)(e.bstream - res.bytes.data()), res.segment_ends[segment])
                << "seed " << seed << " item " << i << " segment " << segment;
            ASSERT_LE(e.bstream + it.raw.size(), e.bs_end);
            ASSERT_TRUE(it.raw.empty() || memcmp(e.bstream, it.raw.data(), it.raw.size()) == 0)
                << "seed " << seed << " item " << i;
            e.bstream += it.raw.size();
            segment++;
            dec_sbac_init(&e);
            break;
        }
    }
    ASSERT_EQ(segment + 1, res.segment_ends.size());
    EXPECT_EQ((size_t)(e.bstream - res.bytes.data()), res.segment_ends.back()) << "seed " << seed;
}

TEST(SbacAgreement, RandomMixesBothPictureTypes)
{
    const Mix mixes[] = {
        {70, 25, 4, 1},   // mostly context bins, occasional PCM
        {20, 78, 1, 1},   // bypass heavy (coefficient remainders, signs)
        {40, 10, 30, 20}, // many terminating bins and short segments
        {100, 0, 0, 0},   // one long context-only segment
    };
    for (int pic_type : {1, 2}) {
        for (const Mix &m : mixes) {
            for (uint32_t seed = 1; seed <= 25; seed++) {
                RunScript(seed * 7919u + (uint32_t)pic_type, pic_type, 4000, m);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

}  // namespace

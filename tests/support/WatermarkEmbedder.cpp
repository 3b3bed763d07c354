/*
 * Turns payload text and four seed words into a chroma plane whose 4x4 blocks are slightly darker
 * or brighter than their surroundings. The constructor derives ten payload masks and ten frame
 * masks from a digest of the seeds, and marking then only reads them. Mark picks a sign for each
 * block, draws the blocks, measures them with ModelBlockResponse and nudges the levels of wrong
 * ones, repeating until every sign holds or the rounds run out. Its results besides the plane are
 * the two mutable counters.
 */
#include "WatermarkEmbedder.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "mark_digest.h"

namespace Corvanex {
namespace test {

namespace {

// The board's keying constants: the offset added to the first digest word for
// the first frame mask, and the rows deriving frame masks 1..9 from it.
constexpr uint32_t kBoardFrameSeedOffset = 0x2D1B5A37u;
// Each row holds four ones and repeats over the 672 bits, so every derived mask differs from the
// first in exactly 336 of them.
constexpr uint8_t kBoardPatternRows[9][8] = {
    {1, 0, 0, 0, 0, 1, 1, 1}, {0, 1, 0, 0, 1, 0, 1, 1}, {0, 0, 1, 0, 1, 1, 0, 1},
    {0, 0, 0, 1, 1, 1, 1, 0}, {1, 1, 0, 0, 1, 1, 0, 0}, {1, 0, 1, 0, 1, 0, 1, 0},
    {1, 0, 0, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 1, 1, 0}, {0, 1, 0, 1, 0, 1, 0, 1},
};

// The state advances before each bit is taken. Bit 16 is used because the low bits of a
// power-of-two generator repeat quickly; the products stay below 2^63, so the 64-bit state cannot
// overflow.
MarkMask LcgMask(uint32_t seed)
{
    MarkMask m{};
    uint64_t s = seed;
    for (int k = 0; k < kMarkPayloadBits; ++k) {
        s = (s * 1103515245ull + 12345ull) % (1ull << 31);
        m[k] = static_cast<uint8_t>((s >> 16) & 1u);
    }
    return m;
}

// Sums to about zero and is symmetric, so away from the borders flat areas and even ramps cancel;
// a block brighter than its neighbours gives a positive value.
const double kA[7] = {0.0107142897, -0.0535714291, -0.2607142925, 0.6071428657,
                      -0.2607142925, -0.0535714291, 0.0107142897};
// Sums to one, so it smooths along its axis without changing the level.
const double kB[7] = {0.0, -0.05, 0.25, 0.6, 0.25, -0.05, 0.0};
const double kW[4][4] = {{1.8, 1.8, 1.8, 1.8}, {1.8, 1.2, 1.2, 1.8}, {1.8, 1.2, 1.0, 1.8}, {1.8, 1.8, 1.8, 1.8}};

// Mirrors without repeating the edge: -1 becomes 1 and n becomes n - 2. It folds once only, so a
// reach of 3 needs n of at least 4.
int Reflect(int i, int n)
{
    if (i < 0) {
        return -i;
    }
    if (i >= n) {
        return 2 * (n - 1) - i;
    }
    return i;
}

// Filters the rows with kh into tmp, then the columns of tmp with kv.
std::vector<double> Separable(const std::vector<double> &in, int bw, int bh, const double *kh, const double *kv)
{
    std::vector<double> tmp(in.size()), out(in.size());
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            double acc = 0;
            for (int t = 0; t < 7; ++t) {
                acc += kh[t] * in[y * bw + Reflect(x - 3 + t, bw)];
            }
            tmp[y * bw + x] = acc;
        }
    }
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            double acc = 0;
            for (int t = 0; t < 7; ++t) {
                acc += kv[t] * tmp[Reflect(y - 3 + t, bh) * bw + x];
            }
            out[y * bw + x] = acc;
        }
    }
    return out;
}

} // namespace

// For "abc" the first 64 bytes end in "a" and byte 64 is 3. Only the first 64 characters of a
// longer text are carried.
MarkPayload MakeMarkPayload(const std::string &text)
{
    MarkPayload p{};
    const size_t n = text.size();
    for (int i = 0; i < 64; ++i) {
        p[i] = n == 0 ? 0 : static_cast<uint8_t>(text[i % n]);
    }
    p[64] = static_cast<uint8_t>(n);
    uint8_t digest[32];
    get_digest_bytes(p.data(), 65, digest);
    std::copy(digest, digest + 19, p.begin() + 65);
    return p;
}

void FlipMarkBit(MarkPayload &payload, int bit) { payload[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8)); }

WatermarkEmbedder::WatermarkEmbedder(const std::array<uint32_t, 4> &seeds)
{
    // The seeds are laid out most significant byte first, so the digest does not depend on the
    // host's byte order.
    uint8_t msg[16];
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) {
            msg[4 * i + b] = static_cast<uint8_t>(seeds[i] >> (24 - 8 * b));
        }
    }
    uint32_t w[8];
    get_digest(msg, sizeof msg, w);
    // Eight digest words serve ten masks: masks 8 and 9 use words 0 and 1 plus one.
    for (int i = 0; i < kMarkMasks; ++i) {
        m_payload[i] = LcgMask(w[i % 8] + static_cast<uint32_t>(i / 8));
    }
    m_frame[0] = LcgMask(w[0] + kBoardFrameSeedOffset);
    for (int j = 1; j < kMarkMasks; ++j) {
        for (int k = 0; k < kMarkPayloadBits; ++k) {
            m_frame[j][k] = m_frame[0][k] ^ kBoardPatternRows[j - 1][k % 8];
        }
    }
}

// The plane must hold 4 * bh rows with at least 4 * bw samples each, and both block counts must be
// 4 or more for Reflect.
BlockResponse ModelBlockResponse(const uint8_t *plane, unsigned pitch, int bw, int bh)
{
    std::vector<double> b(static_cast<size_t>(bw) * bh, 0.0);
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            double acc = 0;
            for (int dy = 0; dy < 4; ++dy) {
                for (int dx = 0; dx < 4; ++dx) {
                    acc += plane[(4 * by + dy) * static_cast<size_t>(pitch) + 4 * bx + dx] * 1.3 * kW[dy][dx];
                }
            }
            // The weights in kW add up to 26.2, so this is a weighted mean times 1.3: a flat block
            // of 100 gives 130.
            b[by * bw + bx] = acc / 26.2;
        }
    }
    BlockResponse out;
    out.spread.assign(b.size(), 0.0);
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            // The spread is anchored at the top-left of its 3x3 window; the
            // last two columns and rows reuse the last full window.
            const int ax = std::min(bx, bw - 3);
            const int ay = std::min(by, bh - 3);
            double sum = 0;
            for (int dy = 0; dy < 3; ++dy) {
                for (int dx = 0; dx < 3; ++dx) {
                    sum += b[(ay + dy) * bw + ax + dx];
                }
            }
            // Nine times 0.11 is 0.99, so a flat area still has a small spread: nine values of 130
            // give mean 128.7, deviation 1.29 and a stored spread of about 0.43.
            const double mean = sum * 0.11;
            double q = 0;
            for (int dy = 0; dy < 3; ++dy) {
                for (int dx = 0; dx < 3; ++dx) {
                    const double d = b[(ay + dy) * bw + ax + dx] - mean;
                    q += d * d;
                }
            }
            const double d = std::sqrt(q * 0.11);
            out.spread[by * bw + bx] = d <= 5.0 ? d / 3.0 : d;
        }
    }
    const std::vector<double> f1 = Separable(b, bw, bh, kB, kA);
    const std::vector<double> f2 = Separable(b, bw, bh, kA, kB);
    const std::vector<double> f3 = Separable(b, bw, bh, kA, kA);
    out.response.resize(b.size());
    for (size_t i = 0; i < b.size(); ++i) {
        const double s = out.spread[i];
        // An all-black window has no spread; the fixed large value avoids dividing by zero and
        // counts as brighter.
        out.response[i] = s < 1e-6 ? 9999.0 : (f1[i] + f2[i] + f3[i]) / 3.0 / s;
    }
    return out;
}

bool WatermarkEmbedder::Mark(const std::vector<MarkPayload> &copies, int width, int height, unsigned pitch,
                             const MarkStyle &style, std::vector<uint8_t> *plane) const
{
    // A block covers 8x8 luma or 4x4 chroma samples, and the cell grid is repeated in four
    // quadrants. At 1920x1080 there are 240x135 blocks and 120x67 cells, and the last block row
    // belongs to no cell.
    const int wc = width / 2, hc = height / 2;
    const int bw = width / 8, bh = height / 8;
    const int cw = bw / 2, ch = bh / 2;
    // The minimum of 6 blocks keeps the filters and the 3x3 window inside the plane. Returning
    // here leaves the plane and counters untouched.
    if (pitch < static_cast<unsigned>(wc) || bw < 6 || bh < 6 || style.mask_index < 0 ||
        style.mask_index >= kMarkMasks || copies.empty()) {
        return false;
    }
    const MarkMask &pm = m_payload[style.mask_index];
    const MarkMask &fm = m_frame[style.mask_index];

    // Sign target per block: 1 = darker than its surroundings, 0 = brighter,
    // -1 = outside every cell. For cell l the pair TL/BR carries a = bit ^ p,
    // TR/BL carry a ^ f, so all four pairs disagree exactly where f is 1.
    std::vector<int> target(static_cast<size_t>(bw) * bh, -1);
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            const int l = cy * cw + cx;
            const int bit = l % kMarkPayloadBits;
            const MarkPayload &payload = copies[std::min<size_t>(l / kMarkPayloadBits, copies.size() - 1)];
            const int pbit = (payload[bit / 8] >> (7 - bit % 8)) & 1;
            const int a = pbit ^ pm[bit];
            const int af = a ^ fm[bit];
            target[cy * bw + cx] = a;
            target[cy * bw + cx + cw] = af;
            target[(cy + ch) * bw + cx] = af;
            target[(cy + ch) * bw + cx + cw] = a;
        }
    }

    std::mt19937 rng(style.noise_seed);
    std::vector<int> level(target.size());
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            const size_t i = static_cast<size_t>(by) * bw + bx;
            const int background =
                style.base + static_cast<int>(std::lround(style.ramp_x * bx + style.ramp_y * by)) +
                static_cast<int>(rng() % 3) - 1;
            // Blocks outside the cells get a random sign so that they look like the rest.
            const int sign = target[i] >= 0 ? target[i] : static_cast<int>(rng() & 1u);
            level[i] = background + (sign != 0 ? -style.delta : style.delta);
        }
    }

    plane->assign(static_cast<size_t>(pitch) * hc, 0);
    for (auto &v : *plane) {
        v = static_cast<uint8_t>(rng()); // filler outside the whole blocks
    }
    auto render = [&]() {
        for (int y = 0; y < 4 * bh; ++y) {
            for (int x = 0; x < 4 * bw; ++x) {
                const int v = level[static_cast<size_t>(y / 4) * bw + x / 4];
                (*plane)[static_cast<size_t>(y) * pitch + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
        }
    };

    // The reader works in single precision; keep every response clear of 0.
    const double margin = 0.05;
    last_wrong = 0;
    // Changing one block also shifts its neighbours' responses, so each round redraws and measures
    // the whole plane. A final last_rounds of 0 means that the first drawing was already right.
    for (last_rounds = 0; last_rounds < 300; ++last_rounds) {
        render();
        const BlockResponse r = ModelBlockResponse(plane->data(), pitch, bw, bh);
        int wrong = 0;
        for (size_t i = 0; i < target.size(); ++i) {
            if (target[i] < 0) {
                continue;
            }
            const double resp = r.response[i];
            if (target[i] == 1 && !(resp < -margin)) {
                level[i] -= 2;
                ++wrong;
            } else if (target[i] == 0 && !(resp > margin)) {
                level[i] += 2;
                ++wrong;
            }
        }
        last_wrong = wrong;
        if (wrong == 0) {
            return true;
        }
    }
    // The plane holds the last drawing, without the nudges made after it.
    return false;
}

} // namespace test
} // namespace Corvanex

// Sample adaptive offset of one CTB, one CTB behind the deblocking. The
// deblocked samples of every offset CTB plane are kept in the work frame, so
// edge offset always sees deblocked neighbours, also where a neighbour is
// already offset. Samples the standard leaves alone (slice / tile restrictions, PCM and
// bypass blocks) get their deblocked values back.
#include <algorithm>

#include "recon/kernel_util.h"
#include "recon/recon_drivers.h"
#include "recon/recon_internal.h"

namespace {

constexpr int kBufStride = 72;
const int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
const int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};

struct SaoCtx {
    H265ReconCtx *h;
    int x, y;                // luma position of the CTB
    bool restricted[3][3];   // neighbour CTB [dy + 1][dx + 1] across a restricted boundary
    bool offsetDone[3][3][3]; // neighbour CTB plane already offset
    int32_t edges[4];        // picture edges: left, top, right, bottom
    bool anyExcl, pcmExcl;
};

bool NoFilterAt(const SaoCtx &s, int lx, int ly)
{
    if (!s.anyExcl) return false;
    const FrameParam &f = s.h->frame;
    const uint8_t v = f.bypassMap[(ly >> 3) * f.widthIn8 + (lx >> 3)];
    return s.pcmExcl ? v != 0 : (v & 2) != 0;
}

// Rows of samples through the plane-copy slots: 255 / 256 for rows that start
// at a CTB's column 0 in planes of the picture's alignment, 257 / 258 for any
// other rows. The kernels take one stride for both sides; rows of planes with
// different strides go one at a time.
template <typename P>
void CopyRows(H265ReconCtx *h, bool aligned, const P *src, int32_t srcStride, P *dst, int32_t dstStride, int w,
              int rows)
{
    const bool ten = sizeof(P) == 2;
    const int slot = aligned ? (ten ? DSP_COPY10 : DSP_COPY) : (ten ? DSP_COPY_UNALIGNED10 : DSP_COPY_UNALIGNED);
    const auto copy = DspGet<typename DspTypes<P>::Copy>(h->dsp, slot);
    if (srcStride == dstStride) {
        copy(src, dst, w, rows, srcStride);
        return;
    }
    for (int j = 0; j < rows; ++j) {
        copy(src + static_cast<ptrdiff_t>(j) * srcStride, dst + static_cast<ptrdiff_t>(j) * dstStride, w, 1, 0);
    }
}

// The work frame keeps an offset block's first and last rows in place and,
// where the block is at least 4 rows high and no higher than wide, its first
// and last columns as its rows 1 and 2 (contiguous stores); other blocks keep
// their columns in place.
bool ColumnsAsRows(int w, int hgt)
{
    return hgt >= 4 && hgt <= w;
}

template <typename P> void SaoPlane(SaoCtx &s, int comp, SaoParams *sao)
{
    H265ReconCtx *h = s.h;
    const FrameParam &f = h->frame;
    const int cs = comp ? 1 : 0;
    const int S = h->activeSps->CtbSizeY >> cs;
    const int bx = s.x >> cs, by = s.y >> cs;
    const int picW = static_cast<int>(f.PicWidthInSamplesY) >> cs, picH = static_cast<int>(f.PicHeightInSamplesY) >> cs;
    const int w = std::min(S, picW - bx), hgt = std::min(S, picH - by);
    const int32_t ps = PlaneStride(h, comp);
    const int32_t ws = static_cast<int32_t>(f.workStride[comp]);
    P *pic = reinterpret_cast<P *>(f.curPic->origin[comp]);
    P *work = reinterpret_cast<P *>(f.workFrame[comp]);
    if (work == nullptr || w <= 0 || hgt <= 0) return;
    const int type = sao->type[comp];

    P bufB[(64 + 2) * kBufStride], bufD[(64 + 2) * kBufStride];
    P *B = bufB + kBufStride + 1, *D = bufD + kBufStride + 1;
    if (type == 1 || type == 2) {
        P *block = pic + static_cast<ptrdiff_t>(by) * ps + bx;
        // The deblocked samples the later neighbours' rings read: this block's
        // first and last rows and columns (see ColumnsAsRows).
        P *wb = work + static_cast<ptrdiff_t>(by) * ws + bx;
        CopyRows<P>(h, true, block, ps, wb, ws, w, 1);
        if (hgt > 1) {
            CopyRows<P>(h, true, block + static_cast<ptrdiff_t>(hgt - 1) * ps, ps,
                        wb + static_cast<ptrdiff_t>(hgt - 1) * ws, ws, w, 1);
        }
        if (ColumnsAsRows(w, hgt)) {
            for (int j = 0; j < hgt; ++j) {
                wb[ws + j] = block[static_cast<ptrdiff_t>(j) * ps];
                wb[2 * ws + j] = block[static_cast<ptrdiff_t>(j) * ps + w - 1];
            }
        } else {
            for (int j = 1; j + 1 < hgt; ++j) {
                wb[static_cast<ptrdiff_t>(j) * ws] = block[static_cast<ptrdiff_t>(j) * ps];
                wb[static_cast<ptrdiff_t>(j) * ws + w - 1] = block[static_cast<ptrdiff_t>(j) * ps + w - 1];
            }
        }
        const bool ten = sizeof(P) == 2;
        if (type == 1 && !s.anyExcl) {
            // Band offset reads no neighbour: in place, nothing to restore.
            DspGet<typename DspTypes<P>::SaoBand>(h->dsp, ten ? DSP_SAO_BAND10 : DSP_SAO_BAND)(block, ps, sao, w,
                                                                                              hgt, comp);
            return;
        }
        CopyRows<P>(h, false, block, ps, B, kBufStride, w, hgt);
        // The ring of neighbour samples. A neighbour already offset (type 3 or 4) left its
        // deblocked values in the work frame. Samples i0..i1 of ring row or column j
        // lie in the neighbour cdx, cdy; outside the picture they are 0.
        auto ring = [&](int i0, int i1, int j0, int j1, int cdx, int cdy) {
            const bool inside = bx + i0 >= 0 && by + j0 >= 0 && bx + i1 < picW && by + j1 < picH;
            const bool done = s.offsetDone[cdy + 1][cdx + 1][comp];
            const P *src = done ? work : pic;
            const ptrdiff_t st = done ? ws : ps;
            for (int j = j0; j <= j1; ++j) {
                P *d = B + j * kBufStride;
                if (!inside) {
                    for (int i = i0; i <= i1; ++i) d[i] = 0;
                    continue;
                }
                const P *r = src + static_cast<ptrdiff_t>(by + j) * st + bx;
                for (int i = i0; i <= i1; ++i) d[i] = r[i];
            }
        };
        if (type == 2) {
            for (int side = 0; side < 2; ++side) {
                const int j = side ? hgt : -1, cdy = side ? 1 : -1;
                ring(-1, -1, j, j, -1, cdy);
                ring(0, w - 1, j, j, 0, cdy);
                ring(w, w, j, j, 1, cdy);
            }
            // Side columns of offset neighbours kept as rows: the left one's last
            // column, the right one's first.
            const int wR = std::min(S, picW - (bx + w));
            if (bx > 0 && s.offsetDone[1][0][comp] && ColumnsAsRows(S, hgt)) {
                const P *c = work + static_cast<ptrdiff_t>(by + 2) * ws + bx - S;
                for (int j = 0; j < hgt; ++j) B[j * kBufStride - 1] = c[j];
            } else {
                ring(-1, -1, 0, hgt - 1, -1, 0);
            }
            if (wR > 0 && s.offsetDone[1][2][comp] && ColumnsAsRows(wR, hgt)) {
                const P *c = work + static_cast<ptrdiff_t>(by + 1) * ws + bx + w;
                for (int j = 0; j < hgt; ++j) B[j * kBufStride + w] = c[j];
            } else {
                ring(w, w, 0, hgt - 1, 1, 0);
            }
        }
        if (type == 1) {
            CopyRows<P>(h, false, B, kBufStride, D, kBufStride, w, hgt);
            DspGet<typename DspTypes<P>::SaoBand>(h->dsp, ten ? DSP_SAO_BAND10 : DSP_SAO_BAND)(D, kBufStride, sao, w,
                                                                                              hgt, comp);
        } else {
            DspGet<typename DspTypes<P>::SaoEdge>(h->dsp, ten ? DSP_SAO_EDGE10 : DSP_SAO_EDGE)(D, B, kBufStride, sao,
                                                                                              s.edges, w, hgt, comp);
        }
        const int cls = sao->eoClass[comp];
        bool anyRestricted = false;
        for (const auto &r : s.restricted)
            for (bool v : r) anyRestricted = anyRestricted || v;
        if (!s.anyExcl && (type == 1 || !anyRestricted)) {
            CopyRows<P>(h, false, D, kBufStride, block, ps, w, hgt);
        } else {
            for (int j = 0; j < hgt; ++j) {
                for (int i = 0; i < w; ++i) {
                    bool keep = NoFilterAt(s, (bx + i) << cs, (by + j) << cs);
                    if (!keep && type == 2 && (i == 0 || j == 0 || i == w - 1 || j == hgt - 1)) {
                        for (int k = 0; k < 2; ++k) {
                            const int ni = i + kDx[cls][k], nj = j + kDy[cls][k];
                            const int cdx = ni < 0 ? -1 : (ni >= w ? 1 : 0), cdy = nj < 0 ? -1 : (nj >= hgt ? 1 : 0);
                            keep = keep || s.restricted[cdy + 1][cdx + 1];
                        }
                    }
                    pic[static_cast<ptrdiff_t>(by + j) * ps + bx + i] =
                        keep ? B[j * kBufStride + i] : D[j * kBufStride + i];
                }
            }
        }
    }
}

} // namespace

void SaoFilter(H265ReconCtx *h, CtbRecord *ctb, uint32_t ux, uint32_t uy)
{
    (void)ctb;
    const SpsRecord *sps = h->activeSps;
    if (!sps->sample_adaptive_offset_enabled_flag) return;
    const PpsRecord *pps = h->activePps;
    const FrameParam &f = h->frame;
    const int L = sps->CtbLog2SizeY, S = sps->CtbSizeY;
    const int x = static_cast<int>(ux), y = static_cast<int>(uy);
    const int col = x >> L, row = y >> L;
    const int wC = static_cast<int>(f.PicWidthInCtbsY), hC = static_cast<int>(f.PicHeightInCtbsY);
    const int addr = row * wC + col;
    SaoParams *sao = reinterpret_cast<SaoParams *>(f.saoParams) + addr;

    SaoCtx s{};
    s.h = h;
    s.x = x;
    s.y = y;
    s.edges[0] = col == 0;
    s.edges[1] = row == 0;
    s.edges[2] = x + S >= static_cast<int>(f.PicWidthInSamplesY);
    s.edges[3] = y + S >= static_cast<int>(f.PicHeightInSamplesY);
    s.pcmExcl = sps->pcm_enabled_flag && sps->pcm_loop_filter_disabled_flag;
    s.anyExcl = s.pcmExcl || pps->transquant_bypass_enabled_flag;
    const uint32_t tsC = pps->CtbAddrRsToTs[addr];
    const bool tileRule = pps->tiles_enabled_flag && !pps->loop_filter_across_tiles_enabled_flag;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nc = col + dx, nr = row + dy;
            bool r = false;
            if ((dx || dy) && nc >= 0 && nr >= 0 && nc < wC && nr < hC) {
                const int n = nr * wC + nc;
                const uint32_t tsN = pps->CtbAddrRsToTs[n];
                if (tileRule && pps->TileId[tsN] != pps->TileId[tsC]) r = true;
                // Across a slice boundary the later slice's flag decides.
                if (f.ctbSliceAddr[n] != f.ctbSliceAddr[addr]) {
                    const uint8_t later = tsN < tsC ? f.ctbFlags[addr] : f.ctbFlags[n];
                    if (!later) r = true;
                }
            }
            s.restricted[dy + 1][dx + 1] = r;
            for (int comp = 0; comp < 3; ++comp) {
                const SaoParams *np = (dx || dy) && nc >= 0 && nr >= 0 && nc < wC && nr < hC
                                          ? reinterpret_cast<const SaoParams *>(f.saoParams) + nr * wC + nc
                                          : nullptr;
                s.offsetDone[dy + 1][dx + 1][comp] = np != nullptr && (np->type[comp] == 3 || np->type[comp] == 4);
            }
        }
    for (int comp = 0; comp < 3; ++comp) {
        const bool ten = (comp == 0 ? sps->BitDepthY : sps->BitDepthC) != 8;
        if (ten) SaoPlane<uint16_t>(s, comp, sao);
        else SaoPlane<uint8_t>(s, comp, sao);
    }
    // Marks for the later neighbours: 3 band, 4 edge offset applied.
    for (int comp = 0; comp < 3; ++comp) {
        if (sao->type[comp] == 1 || sao->type[comp] == 2) sao->type[comp] = static_cast<uint8_t>(sao->type[comp] + 2);
    }
}

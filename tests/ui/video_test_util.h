// Shared helpers of the renderer and video-area tests: synthetic pictures and
// an independent YUV -> RGB reference written from the standard matrices.
#ifndef CORVANEX_TEST_VIDEO_TEST_UTIL_H
#define CORVANEX_TEST_VIDEO_TEST_UTIL_H

#include <QApplication>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "MediaTypes.h"

namespace Corvanex {
namespace test {

QApplication *GuiApp();

// One 8-bit 4:2:0 picture with padded rows, as a decoder would hand it over.
struct TestPicture {
    int width = 0, height = 0, yPitch = 0, cPitch = 0;
    std::vector<uint8_t> y, u, v;
    VideoPicture View()
    {
        VideoPicture p {};
        p.pu8Y = y.data();
        p.pu8U = u.data();
        p.pu8V = v.data();
        p.u16Width = static_cast<OSAL_U16>(width);
        p.u16Height = static_cast<OSAL_U16>(height);
        p.u16YPitch = static_cast<OSAL_U16>(yPitch);
        p.u16UvPitch = static_cast<OSAL_U16>(cPitch);
        p.s32BitDepth = 8;
        return p;
    }
};

// Every 16x16 luma block (8x8 chroma block) has its own Y, U and V.
inline int BlockY(int bx, int by) { return 16 + (bx * 37 + by * 53) % 220; }
inline int BlockU(int bx, int by) { return 20 + (bx * 71 + by * 29 + 50) % 216; }
inline int BlockV(int bx, int by) { return 20 + (bx * 23 + by * 97 + 100) % 216; }

inline TestPicture MakeBlockPicture(int w, int h)
{
    TestPicture p;
    p.width = w;
    p.height = h;
    p.yPitch = w + 24;
    p.cPitch = w / 2 + 12;
    p.y.assign(static_cast<size_t>(p.yPitch) * h, 0xEE);
    p.u.assign(static_cast<size_t>(p.cPitch) * (h / 2), 0xEE);
    p.v.assign(static_cast<size_t>(p.cPitch) * (h / 2), 0xEE);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            p.y[r * p.yPitch + c] = static_cast<uint8_t>(BlockY(c / 16, r / 16));
    for (int r = 0; r < h / 2; ++r)
        for (int c = 0; c < w / 2; ++c) {
            p.u[r * p.cPitch + c] = static_cast<uint8_t>(BlockU(c / 8, r / 8));
            p.v[r * p.cPitch + c] = static_cast<uint8_t>(BlockV(c / 8, r / 8));
        }
    return p;
}

inline TestPicture MakeFlatPicture(int w, int h, int Y, int U, int V)
{
    TestPicture p;
    p.width = w;
    p.height = h;
    p.yPitch = w;
    p.cPitch = w / 2;
    p.y.assign(static_cast<size_t>(w) * h, static_cast<uint8_t>(Y));
    p.u.assign(static_cast<size_t>(w / 2) * (h / 2), static_cast<uint8_t>(U));
    p.v.assign(static_cast<size_t>(w / 2) * (h / 2), static_cast<uint8_t>(V));
    return p;
}

// ITU-R BT.709 / BT.601 from their luma weights; full range (0..255) or
// limited range (luma 16..235, chroma 16..240), chroma centred on 128.
inline QColor ReferenceRgb(int colorSpace, int Y, int U, int V)
{
    const bool bt709 = colorSpace == 0 || colorSpace == 1;
    const bool limited = colorSpace == 1 || colorSpace == 3;
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    const double ey = limited ? (Y - 16) / 219.0 : Y / 255.0;
    const double pb = limited ? (U - 128) / 224.0 : (U - 128) / 255.0;
    const double pr = limited ? (V - 128) / 224.0 : (V - 128) / 255.0;
    const double r = ey + 2.0 * (1.0 - kr) * pr;
    const double b = ey + 2.0 * (1.0 - kb) * pb;
    const double g = (ey - kr * r - kb * b) / kg;
    auto to8 = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255.0)); };
    return QColor(to8(r), to8(g), to8(b));
}

inline int ChannelDistance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace test
} // namespace Corvanex

#endif

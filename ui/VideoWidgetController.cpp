/*
 * Copies the three planes of a picture into the shared frame record and strips the row padding, so
 * readers find tightly packed rows. SetFrame checks both pitches first, fills planes and sizes
 * under the record's mutex, and signals only after releasing it. ClonePlaneData does the packing
 * for each plane, into a vector that lives on between pictures.
 */
#include "VideoWidgetController.h"

#include <QDebug>
#include <mutex>

#include "bounded.h"

namespace Corvanex {

namespace {
const char kPitchInvalid[] = "ClonePlaneData the pitch is invalid";
}

bool VideoWidgetController::ClonePlaneData(std::vector<uint8_t> &dst, const uint8_t *src, uint32_t width,
                                           uint32_t rows, uint32_t pitch)
{
    if (pitch < width) {
        qWarning("%s", kPitchInvalid);
        return false;
    }
    const uint32_t n = width * rows;
    dst.resize(n);
    if (n == 0 || src == nullptr)
        return true;
    if (pitch == width) {
        if (memcpy_s(dst.data(), dst.size(), src, n) != 0)
            return false;
        return true;
    }
    // Width 4 and pitch 6 put row 1, read from src + 6, at dst + 4. The destination size passed
    // shrinks with the offset, so it is the room really left.
    for (uint32_t r = 0; r < rows; ++r) {
        const size_t offset = static_cast<size_t>(r) * width;
        if (memcpy_s(dst.data() + offset, dst.size() - offset, src + static_cast<size_t>(r) * pitch, width) != 0)
            return false;
    }
    return true;
}

void VideoWidgetController::SetFrame(VideoPicture *picture)
{
    if (picture == nullptr)
        return;
    const uint32_t width = picture->u16Width;
    const uint32_t height = picture->u16Height;
    // Chroma is halved in both directions, rounding down, so width 1921 gives 960 samples a row.
    const uint32_t chromaWidth = static_cast<uint32_t>(picture->u16Width >> 1);
    const uint32_t chromaHeight = static_cast<uint32_t>(picture->u16Height >> 1);
    // Refuse before touching anything, so the sizes never disagree with the
    // planes the renderer uploads.
    if (picture->u16YPitch < width || picture->u16UvPitch < chromaWidth) {
        qWarning("%s", kPitchInvalid);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_frame.mutex);
        m_frame.chromaWidth = static_cast<int32_t>(chromaWidth);
        m_frame.chromaHeight = static_cast<int32_t>(chromaHeight);
        bool ok = ClonePlaneData(m_frame.yPlane, picture->pu8Y, width, height, picture->u16YPitch);
        ok = ClonePlaneData(m_frame.uPlane, picture->pu8U, chromaWidth, chromaHeight, picture->u16UvPitch) && ok;
        ok = ClonePlaneData(m_frame.vPlane, picture->pu8V, chromaWidth, chromaHeight, picture->u16UvPitch) && ok;
        m_frame.width = static_cast<int32_t>(width);
        m_frame.height = static_cast<int32_t>(height);
        (void)ok;
    }
    // Emitted outside the lock, since a directly connected slot that locks the same non-recursive
    // mutex would deadlock.
    emit newFrameReady(&m_frame);
}

} // namespace Corvanex

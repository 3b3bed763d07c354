// The display as the media pipeline sees it, without widgets: a frame-sink
// provider whose sink packs each picture's 8-bit 4:2:0 planes into its own
// YuvFrame (as the shell's hand-over does) and then calls an observer on the
// player's thread.
#ifndef CORVANEX_TEST_TEST_FRAME_SINK_H
#define CORVANEX_TEST_TEST_FRAME_SINK_H

#include <QObject>
#include <functional>
#include <mutex>

#include "FrameSink.h"
#include "YuvFrame.h"

namespace Corvanex {
namespace test {

class TestFrameSink : public QObject, public FrameSinkProvider, public FrameSink {
    Q_OBJECT
    Q_INTERFACES(Corvanex::FrameSinkProvider)
public:
    using Observer = std::function<void(YuvFrame *)>;

    FrameSink *GetFrameSink() override { return this; }
    YuvFrame *GetFrame() override { return &m_frame; }
    void SetObserver(Observer fn)
    {
        std::lock_guard<std::mutex> lock(m_observerMutex);
        m_observer = std::move(fn);
    }

    void SetFrame(VideoPicture *p) override
    {
        if (p == nullptr)
            return;
        {
            std::lock_guard<std::mutex> lock(m_frame.mutex);
            m_frame.width = p->u16Width;
            m_frame.height = p->u16Height;
            m_frame.chromaWidth = p->u16Width >> 1;
            m_frame.chromaHeight = p->u16Height >> 1;
            Pack(m_frame.yPlane, p->pu8Y, m_frame.width, m_frame.height, p->u16YPitch);
            Pack(m_frame.uPlane, p->pu8U, m_frame.chromaWidth, m_frame.chromaHeight, p->u16UvPitch);
            Pack(m_frame.vPlane, p->pu8V, m_frame.chromaWidth, m_frame.chromaHeight, p->u16UvPitch);
        }
        std::lock_guard<std::mutex> lock(m_observerMutex);
        if (m_observer)
            m_observer(&m_frame);
    }

private:
    static void Pack(std::vector<uint8_t> &dst, const uint8_t *src, int w, int rows, int pitch)
    {
        dst.clear();
        for (int r = 0; r < rows && src != nullptr && pitch >= w; ++r)
            dst.insert(dst.end(), src + static_cast<size_t>(r) * pitch, src + static_cast<size_t>(r) * pitch + w);
    }

    YuvFrame m_frame;
    std::mutex m_observerMutex;
    Observer m_observer;
};

} // namespace test
} // namespace Corvanex

#endif

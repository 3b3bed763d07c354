// Paint time of the OpenGL renderer at 1080p and 4K, and the time the
// player's thread waits for the frame's mutex while the GUI paints.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "VideoWidget.h"
#include "VideoWidgetController.h"
#include "YuvFrame.h"

using namespace Corvanex;

namespace {

// Calls the paint routine directly instead of waiting for Qt to schedule a repaint, so one
// iteration is exactly one paint.
class BenchWidget : public VideoWidget {
public:
    // One paint into the widget's framebuffer, finished on the GPU side.
    void PaintOnce()
    {
        // Qt makes the context current before it calls paintGL itself; a direct call has to do so
        // first.
        makeCurrent();
        paintGL();
        // OpenGL calls may return before the GPU has done the work. Waiting here makes the
        // measured time cover the drawing and not just the submission.
        context()->functions()->glFinish();
        doneCurrent();
    }
};

// Planar picture with chroma halved in both directions. view points into the three vectors, so the
// Picture must outlive any use of view, and a copy's view would still point at the source's
// planes.
struct Picture {
    std::vector<uint8_t> y, u, v;
    VideoPicture view {};
    Picture(int w, int h)
    {
        y.resize(static_cast<size_t>(w) * h);
        u.resize(static_cast<size_t>(w / 2) * (h / 2));
        v.resize(u.size());
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<uint8_t>(i * 7);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = static_cast<uint8_t>(i * 3);
            v[i] = static_cast<uint8_t>(i * 5);
        }
        view.pu8Y = y.data();
        view.pu8U = u.data();
        view.pu8V = v.data();
        view.u16Width = static_cast<OSAL_U16>(w);
        view.u16Height = static_cast<OSAL_U16>(h);
        view.u16YPitch = static_cast<OSAL_U16>(w);
        view.u16UvPitch = static_cast<OSAL_U16>(w / 2);
    }
};

// One widget serves all runs, so the window is created once and only resized afterwards.
BenchWidget *Widget(int w, int h)
{
    static BenchWidget *widget = nullptr;
    if (widget == nullptr) {
        widget = new BenchWidget();
        widget->show();
    }
    // The widget is capped at 1920x1080, so a 3840x2160 picture is uploaded in full but painted at
    // the smaller size.
    widget->setFixedSize(std::min(w, 1920), std::min(h, 1080));
    QCoreApplication::processEvents();
    return widget;
}

void BM_Paint(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Picture pic(w, h);
    BenchWidget *widget = Widget(w, h);
    widget->GetController()->SetFrame(&pic.view);
    QCoreApplication::processEvents();  // delivers the frame to the widget
    for (auto _ : state)
        widget->PaintOnce();
    // Luma plus two chroma planes: 3,110,400 bytes per paint at 1920x1080.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pic.y.size() + 2 * pic.u.size()));
}

void BM_FrameMutexWaitWhilePainting(benchmark::State &state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Picture pic(w, h);
    BenchWidget *widget = Widget(w, h);
    VideoWidgetController *ctl = widget->GetController();
    ctl->SetFrame(&pic.view);
    QCoreApplication::processEvents();
    YuvFrame *frame = ctl->GetFrame();
    std::atomic<bool> stop {false};
    std::vector<double> waits;
    // The thread plays the part of the player: about every 200 microseconds it takes the frame's
    // mutex and records how long that took.
    std::thread player([&] {
        while (!stop.load()) {
            const auto t0 = std::chrono::steady_clock::now();
            frame->Lock();
            const auto t1 = std::chrono::steady_clock::now();
            frame->Unlock();
            // The sample is stored after Unlock, so a growing vector does not lengthen the time
            // the mutex is held.
            waits.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (auto _ : state)
        widget->PaintOnce();
    stop = true;
    // waits belongs to the player thread until this join; only then may it be sorted and read
    // without a lock.
    player.join();
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
        state.counters["wait_p50_us"] = waits[waits.size() / 2];
        // The index stays below the size for any count: 1000 samples give 990, a single sample
        // gives 0.
        state.counters["wait_p99_us"] = waits[waits.size() * 99 / 100];
        state.counters["wait_max_us"] = waits.back();
    }
}

BENCHMARK(BM_Paint)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameMutexWaitWhilePainting)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this variable while QApplication is constructed, so it must be set before; a value
    // given by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// The SVAC3 stream kinds of tests/media/svac3_stream_kinds (the project's
// test-stream writer) with their oracle: the pictures the decode tool
// svac3_decode gives for each stream. And a watch over the decoder's log for
// the lines that mean cut-short or lost data.
#ifndef CORVANEX_TEST_SVAC3_KINDS_H
#define CORVANEX_TEST_SVAC3_KINDS_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace Corvanex {
namespace test {

struct Svac3Kind {
    QString name;
    int width = 0;
    int height = 0;
    QString stream;                  // path of the .svac3 file
    std::vector<QByteArray> pictures; // planar Y, U, V of each picture, display order

    int PictureBytes() const { return width * height * 3 / 2; }
    // The picture as a capture holds it: the Y rows, then rows of (V, U) pairs.
    QByteArray Captured(size_t i) const
    {
        const QByteArray &p = pictures[i];
        const int y = width * height;
        const int c = y / 4;
        QByteArray out = p.left(y);
        for (int k = 0; k < c; ++k) {
            out += p[y + c + k];
            out += p[y + k];
        }
        return out;
    }
};

// Every kind in dir (kinds.txt lists "name WxH" per line); empty when the
// fixture has not made them.
inline std::vector<Svac3Kind> LoadSvac3Kinds(const QString &dir)
{
    std::vector<Svac3Kind> kinds;
    QFile list(dir + "/kinds.txt");
    if (!list.open(QIODevice::ReadOnly))
        return kinds;
    QTextStream in(&list);
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(' ', Qt::SkipEmptyParts);
        if (f.size() != 2)
            continue;
        Svac3Kind k;
        k.name = f[0];
        const QStringList size = f[1].split('x');
        k.width = size.value(0).toInt();
        k.height = size.value(1).toInt();
        k.stream = dir + "/" + k.name + ".svac3";
        QFile ref(dir + "/" + k.name + ".ref.yuv");
        if (!ref.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = ref.readAll();
        for (int at = 0; at + k.PictureBytes() <= all.size(); at += k.PictureBytes())
            k.pictures.push_back(all.mid(at, k.PictureBytes()));
        kinds.push_back(k);
    }
    return kinds;
}

// Counts, from construction on, the decoder log lines (they reach the Qt
// debug log as "<SVAC3Log> ...") that mean a unit was cut short ("bs_end") or
// headers were lost ("... not exist"). One watch at a time.
class Svac3LogWatch {
public:
    Svac3LogWatch()
    {
        m_previous = qInstallMessageHandler(&Svac3LogWatch::Handle);
        Instance().store(this);
    }
    ~Svac3LogWatch()
    {
        Instance().store(nullptr);
        qInstallMessageHandler(m_previous);
    }
    Svac3LogWatch(const Svac3LogWatch &) = delete;
    Svac3LogWatch &operator=(const Svac3LogWatch &) = delete;

    int BadLines() const { return m_bad.load(); }
    QString FirstBadLine() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_first;
    }
    int Svac3Lines() const { return m_lines.load(); }

private:
    static std::atomic<Svac3LogWatch *> &Instance()
    {
        static std::atomic<Svac3LogWatch *> s_watch{nullptr};
        return s_watch;
    }
    static void Handle(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
    {
        Svac3LogWatch *w = Instance().load();
        if (w == nullptr)
            return;
        if (msg.contains(QLatin1String("<SVAC3Log>"))) {
            ++w->m_lines;
            if (msg.contains(QLatin1String("bs_end")) || msg.contains(QLatin1String("not exist"))) {
                if (w->m_bad++ == 0) {
                    std::lock_guard<std::mutex> lock(w->m_mutex);
                    w->m_first = msg;
                }
            }
            return;
        }
        if (w->m_previous != nullptr)
            w->m_previous(type, ctx, msg);
    }

    QtMessageHandler m_previous = nullptr;
    std::atomic<int> m_bad{0};
    std::atomic<int> m_lines{0};
    mutable std::mutex m_mutex;
    QString m_first;
};

} // namespace test
} // namespace Corvanex

#endif

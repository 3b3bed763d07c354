/*
 * Asks the board for its stream status at each timer tick and emits the parsed reading. Tick takes
 * the query and the generation number on the calling thread, the worker fills a StatusReply, and
 * the answer step checks the generation, parses the text and emits StatusRead. The busy flag spans
 * the whole trip, so ticks that fall inside it do nothing.
 */
#include "BoardStatusPoller.h"

#include <QByteArray>
#include <cstring>
#include <utility>

#include "CgiWorker.h"
#include "MsgMng.h"

namespace Corvanex {

namespace {

constexpr int kInfoReplySize = 2049;

struct StatusReply {
    bool answered = false;
    QByteArray text;
};

} // namespace

BoardStatusPoller::BoardStatusPoller(CgiWorker *worker, std::function<StatusQuery()> query, QObject *parent)
    : QObject(parent), m_pWorker(worker), m_query(std::move(query))
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &BoardStatusPoller::Tick);
}

void BoardStatusPoller::Start()
{
    Tick();
    // A second Start queries again but does not restart the interval of a timer that already runs.
    if (!m_timer.isActive())
        m_timer.start();
}

void BoardStatusPoller::Stop()
{
    m_timer.stop();
}

void BoardStatusPoller::Tick()
{
    if (m_bBusy || m_pWorker == nullptr)
        return;
    m_bBusy = true;
    const StatusQuery q = m_query ? m_query() : StatusQuery();
    const unsigned generation = m_u32Generation;
    m_pWorker->Run<StatusReply>(
        this,
        [q] {
            StatusReply r;
            char reply[kInfoReplySize];
            std::memset(reply, 0, sizeof reply);
            r.answered = MsgMng::GetInstance()->GetInformation(q.mode, q.channel, reply);
            // The scan stops after 2048 of the 2049 bytes, so a reply without a terminator is cut
            // instead of read past the buffer.
            if (r.answered)
                r.text = QByteArray(reply, static_cast<int>(strnlen(reply, sizeof reply - 1)));
            return r;
        },
        [this, generation](StatusReply r) {
            // Cleared before the generation check: a dropped answer must free the poller too, or
            // every later tick would return at once.
            m_bBusy = false;
            if (generation != m_u32Generation)
                return;
            const BoardStatus st = r.answered
                                       ? ParseStatusReply(r.text.constData(), static_cast<size_t>(r.text.size()))
                                       : BoardStatus();
            emit StatusRead(r.answered, st);
        });
}

BoardStatus BoardStatusPoller::ParseStatusReply(const char *reply, size_t len)
{
    BoardStatus st;
    if (reply == nullptr)
        return st;
    const CgiReply::StreamStatus fig = CgiReply::ParseStreamStatus(reply, len);
    st.hasResolution = fig.hasResolution;
    if (fig.hasResolution) {
        st.width = static_cast<unsigned>(fig.width);
        st.height = static_cast<unsigned>(fig.height);
        // The key may be found without both numbers; the reading then carries no resolution text.
        if (fig.hasWidth && fig.hasHeight)
            st.statusText += QStringLiteral(" Resolution:%1*%2 ").arg(fig.width).arg(fig.height);
    }
    if (fig.hasFps) {
        st.statusText += QStringLiteral(" Frame:%1 fps ").arg(fig.fps);
        st.description += QStringLiteral("%1fps_").arg(fig.fps);
    }
    if (fig.hasRate) {
        st.statusText += QStringLiteral(" Rate:%1 kbps ").arg(fig.rateKbps);
        st.description += QStringLiteral("%1kbps_").arg(fig.rateKbps);
    }
    if (fig.hasExposure) {
        st.statusText += QStringLiteral(" ISO:%1  Exp_Time:%2 ").arg(fig.iso).arg(fig.exposureTime);
        st.description += QStringLiteral("ISO%1_ExpTime%2_").arg(fig.iso).arg(fig.exposureTime);
    }
    // Each part above ends in an underscore and the last one is cut: "25fps_2048kbps_" becomes
    // "25fps_2048kbps".
    if (st.description.endsWith(QLatin1Char('_')))
        st.description.chop(1);
    return st;
}

} // namespace Corvanex

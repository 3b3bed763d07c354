// The status tick of live viewing: asks the board for its stream information
// every two seconds on the window's board worker, one query at a time, and
// hands each reading back on the GUI thread.
#ifndef CORVANEX_BOARD_STATUS_POLLER_H
#define CORVANEX_BOARD_STATUS_POLLER_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <functional>

namespace Corvanex {

class CgiWorker;

// What one status answer of the board said (the status tick's reading).
struct BoardStatus {
    QString statusText;        // the status line
    QString description;       // the record-name part ("25fps_2048kbps_...")
    bool hasResolution = false; // the "resolution" key was found
    unsigned width = 0;
    unsigned height = 0;
};

// Which information a query asks for.
struct StatusQuery {
    int mode = 1;
    int channel = 0;
};

class BoardStatusPoller : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 2000;

    // The queries run on `worker` (not owned; see SetWorker) and ask what
    // `query` gives at each tick.
    BoardStatusPoller(CgiWorker *worker, std::function<StatusQuery()> query, QObject *parent = nullptr);

    // A query now, then one every tick while it runs.
    void Start();
    // No further ticks; an answer under way still comes.
    void Stop();
    bool IsRunning() const { return m_timer.isActive(); }
    // One query, unless one is queued or in hand: a board that stops
    // answering makes the ticks wait, never the window.
    void Tick();
    bool IsBusy() const { return m_bBusy; }
    // The answers of the queries under way are dropped (another board).
    void DropAnswersUnderWay() { ++m_u32Generation; }
    // Null: no further queries (the worker is going away).
    void SetWorker(CgiWorker *worker) { m_pWorker = worker; }
    // The tick interval (kTickMs unless set; tests shorten it).
    void SetInterval(int ms) { m_timer.setInterval(ms); }

    // Reads a status reply (zero-terminated, at most len characters); values
    // are read only where their characters exist.
    static BoardStatus ParseStatusReply(const char *reply, size_t len);

signals:
    // answered false: the board gave no answer (status is empty).
    void StatusRead(bool answered, const Corvanex::BoardStatus &status);

private:
    CgiWorker *m_pWorker;
    std::function<StatusQuery()> m_query;
    QTimer m_timer;
    bool m_bBusy = false;
    unsigned m_u32Generation = 0;
};

} // namespace Corvanex

#endif

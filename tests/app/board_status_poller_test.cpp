// The status tick without a window, against the local board on 127.0.0.1:
// what each tick asks and reads, one query at a time while the board keeps
// silent, the stop, and answers of an earlier board dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "BoardStatusPoller.h"
#include "CgiWorker.h"
#include "LocalBoard.h"
#include "MsgMng.h"
#include "PartsTestApp.h"

using namespace Corvanex;
using namespace Corvanex::test;

namespace {

struct Reading {
    bool answered;
    BoardStatus status;
};

// The board's status answers: a body, or silence (the request is held until
// the client gives up), with every request line kept.
struct StatusBoard {
    std::mutex mutex;
    std::string body = "resolution=\"640\"\"360\" Fps=\"25\" Rate=\"2048\" Exposure=\"100\"\"20000\"";
    bool silent = false;
    std::vector<std::string> requests;
    std::atomic<int> held {0};
    LocalBoard board;

    bool Start()
    {
        board.AddRequestHandler([this](BoardConn &c, const std::string &req) {
            if (req.find("getinformation") == std::string::npos)
                return false;
            std::string reply;
            bool hold;
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(req.substr(0, req.find("\r\n")));
                reply = body;
                hold = silent;
            }
            if (hold) {
                held.fetch_add(1);
                c.WaitForPeerClose();
                return true;
            }
            c.Write("HTTP/1.1 200 OK\r\n\r\n" + reply);
            return true;
        });
        if (!board.Start())
            return false;
        MsgMng::GetInstance()->SetAddress(QStringLiteral("127.0.0.1"), QString::number(board.Port()));
        return true;
    }
    size_t RequestCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }
    void SetSilent(bool s)
    {
        std::lock_guard<std::mutex> lock(mutex);
        silent = s;
    }
};

class BoardStatusPollerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PartsApp();
        // A silent board counts as no answer after 5 x 20 ms.
        MsgMng::GetInstance()->SetReplyWindow(20, 5);
        ASSERT_TRUE(m_board.Start());
        m_poller = std::make_unique<BoardStatusPoller>(&m_worker, [this] { return m_query; });
        QObject::connect(m_poller.get(), &BoardStatusPoller::StatusRead,
                         [this](bool answered, const BoardStatus &st) { m_readings.push_back({answered, st}); });
    }
    void TearDown() override
    {
        m_poller.reset();
        MsgMng::GetInstance()->SetReplyWindow(MsgMng::kReplyWaitMs, MsgMng::kReplyWaits);
    }

    StatusBoard m_board;
    CgiWorker m_worker;
    StatusQuery m_query {1, 2};
    std::unique_ptr<BoardStatusPoller> m_poller;
    std::vector<Reading> m_readings;
};

} // namespace

TEST_F(BoardStatusPollerTest, EachTickAsksForTheCurrentQueryAndReadsTheAnswer)
{
    m_poller->SetInterval(30);
    m_poller->Start();
    EXPECT_TRUE(m_poller->IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return m_readings.size() >= 1; }));
    // The query is read at each tick: a new channel goes into the next one.
    m_query.channel = 0;
    ASSERT_TRUE(PumpUntil([&] { return m_readings.size() >= 3; }));
    m_poller->Stop();
    EXPECT_FALSE(m_poller->IsRunning());
    ASSERT_TRUE(PumpUntil([&] { return !m_poller->IsBusy(); }));

    for (const Reading &r : m_readings) {
        EXPECT_TRUE(r.answered);
        EXPECT_EQ(r.status.statusText, " Resolution:640*360  Frame:25 fps  Rate:2048 kbps  ISO:100  Exp_Time:20000 ");
        EXPECT_EQ(r.status.description, "25fps_2048kbps_ISO100_ExpTime20000");
        EXPECT_TRUE(r.status.hasResolution);
        EXPECT_EQ(r.status.width, 640u);
        EXPECT_EQ(r.status.height, 360u);
    }
    std::lock_guard<std::mutex> lock(m_board.mutex);
    ASSERT_GE(m_board.requests.size(), 3u);
    EXPECT_EQ(m_board.requests.front().rfind("GET /cgi-bin/getinformation.cgi?-mode=1&-chn=2", 0), 0u)
        << m_board.requests.front();
    EXPECT_EQ(m_board.requests.back().rfind("GET /cgi-bin/getinformation.cgi?-mode=1&-chn=0", 0), 0u)
        << m_board.requests.back();
    // One reading per query: none is lost, none doubled.
    EXPECT_EQ(m_board.requests.size(), m_readings.size());
}

TEST_F(BoardStatusPollerTest, ASilentBoardHoldsTheTicksToOneQueryAndReadsAsNoAnswer)
{
    m_board.SetSilent(true);
    m_poller->SetInterval(5);
    m_poller->Start();
    ASSERT_TRUE(PumpUntil([&] { return m_board.held.load() >= 1; }));
    // While the board holds the query the ticks go on, but ask nothing more.
    for (int i = 0; i < 10; ++i) {
        m_poller->Tick();
        EXPECT_LE(m_worker.Pending(), 1);
    }
    // (Stopped, so that no tick follows the answer before it is looked at.)
    m_poller->Stop();
    ASSERT_TRUE(PumpUntil([&] { return !m_readings.empty(); }));
    EXPECT_FALSE(m_readings[0].answered);
    EXPECT_TRUE(m_readings[0].status.statusText.isEmpty());
    EXPECT_TRUE(m_readings[0].status.description.isEmpty());
    EXPECT_FALSE(m_readings[0].status.hasResolution);
    EXPECT_EQ(m_board.RequestCount(), 1u);
    // The board speaks again: the next tick asks and reads.
    m_board.SetSilent(false);
    m_poller->Start();
    ASSERT_TRUE(PumpUntil([&] {
        return !m_readings.empty() && m_readings.back().answered;
    }));
    m_poller->Stop();
    EXPECT_EQ(m_readings.back().status.width, 640u);
}

TEST_F(BoardStatusPollerTest, NoBoardReadsAsNoAnswer)
{
    uint16_t port = 0;
    {
        LocalBoard gone;
        ASSERT_TRUE(gone.Start());
        port = gone.Port();
    }
    MsgMng::GetInstance()->SetAddress(QStringLiteral("127.0.0.1"), QString::number(port));
    m_poller->Tick();
    ASSERT_TRUE(PumpUntil([&] { return !m_readings.empty(); }));
    EXPECT_FALSE(m_readings[0].answered);
    EXPECT_FALSE(m_poller->IsRunning());
}

TEST_F(BoardStatusPollerTest, AnswersUnderWayAreDroppedAndTheNextQueryReads)
{
    m_board.SetSilent(true);
    m_poller->Tick();
    ASSERT_TRUE(PumpUntil([&] { return m_board.held.load() >= 1; }));
    // Another board now: what the first one says (here: nothing) is not read.
    m_poller->DropAnswersUnderWay();
    m_board.SetSilent(false);
    ASSERT_TRUE(PumpUntil([&] { return !m_poller->IsBusy(); }));
    EXPECT_TRUE(m_readings.empty());
    m_poller->Tick();
    ASSERT_TRUE(PumpUntil([&] { return !m_readings.empty(); }));
    EXPECT_TRUE(m_readings[0].answered);
    EXPECT_EQ(m_board.RequestCount(), 2u);
}

TEST_F(BoardStatusPollerTest, WithoutAWorkerNothingIsAsked)
{
    m_poller->SetWorker(nullptr);
    m_poller->Tick();
    EXPECT_FALSE(m_poller->IsBusy());
    EXPECT_EQ(m_worker.Pending(), 0);
    EXPECT_EQ(m_board.RequestCount(), 0u);
}

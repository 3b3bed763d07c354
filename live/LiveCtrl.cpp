/*
 * Plays one channel, either live from a board or from an SVAC3 file, and records the live picture
 * on request. Play and OpenFile queue their work on a pool with a single thread: the start task
 * connects and links the receiver's units to OnRecvVideo, the file task probes the file and starts
 * the player. In live mode OnMediaInfo starts the player and OnRecvVideo feeds it. Tasks and
 * callers share the live, record and start-running states. SetSource must succeed before Play, and
 * StopLive is what brings the live state back to stopped.
 */
#include "LiveCtrl.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtConcurrent>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ClientSes.h"
#include "DecoderSVAC3.h"
#include "LiveChnObj.h"
#include "RecCtrl.h"
#include "LiveClient.h"
#include "LiveNetObj.h"
#include "MediaPlayer.h"
#include "MessageService.h"
#include "PlayerCtrl.h"
#include "RtpTrans.h"
#include "bounded.h"
#include "osal_event.h"
#include "osal_socket.h"

namespace Corvanex {

namespace {

// Unsigned decimal value of a text; 0 when it is not a number.
OSAL_U32 UnsignedOf(const QByteArray &text)
{
    // The whole text has to be a number: "3a" gives 0, not 3.
    bool ok = false;
    qulonglong v = text.toULongLong(&ok, 10);
    return ok ? static_cast<OSAL_U32>(v) : 0;
}

} // namespace

// The channel object becomes the parent only when it lives in the current thread, as Qt requires;
// otherwise LiveChnObj::GetLiveCtrl moves the new control over and it stays without a parent.
LiveCtrl::LiveCtrl(LiveChnObj *channelObject)
    : QObject(channelObject != nullptr && channelObject->thread() == QThread::currentThread() ? channelObject : nullptr),
      m_channelObject(channelObject)
{
    RegisterLiveMetaTypes();
    // One thread makes start and file tasks run one after the other, so they cannot work on the
    // player at the same time.
    m_pool.setMaxThreadCount(1);
    if (channelObject != nullptr)
        connect(this, &LiveCtrl::SignalStartLive, channelObject, &LiveChnObj::OnRecvLiveCtrl);
}

// The queued tasks capture this object, so it has to outlive them.
LiveCtrl::~LiveCtrl()
{
    WaitForStartTask();
}

OSAL_VOID LiveCtrl::WaitForStartTask()
{
    m_pool.waitForDone();
}

// Only peeks, so asking for the session creates nothing; the result is null as soon as one link of
// the chain is missing.
ClientSes *LiveCtrl::Session() const
{
    if (m_channelObject == nullptr)
        return nullptr;
    LiveNetObj *net = m_channelObject->PeekNetObj();
    LiveClient *client = net != nullptr ? net->GetClient() : nullptr;
    return client != nullptr ? client->GetSession() : nullptr;
}

OSAL_S32 LiveCtrl::AnalyseUrl(const QByteArray &url)
{
    if (!url.startsWith("http://"))
        return LIVE_ERR_BAD_ARG;
    QByteArray u = url;
    int q = u.indexOf('?', 7), a = u.indexOf('&', 7);
    // The earlier of the two marks counts, or the one that exists; -1 means there is nothing to
    // cut.
    int cut = (q < 0) ? a : (a < 0 ? q : qMin(q, a));
    if (cut >= 0)
        u.truncate(cut);
    const int colon = u.indexOf(':', 7), slash = u.indexOf('/', 7);
    // The host ends at the colon, the slash or the end of the text, whichever comes first.
    int hostEnd = u.size();
    if (colon >= 0)
        hostEnd = colon;
    if (slash >= 0 && slash < hostEnd)
        hostEnd = slash;
    const QByteArray hostText = u.mid(7, hostEnd - 7);

    char found[64] = {0};
    int look = osal::LookupHostIPv4(hostText.constData(), found, sizeof found);
    if (look < 0)
        return LIVE_ERR_ADDR_SIZE;
    // A positive result means that an address was found; with zero the host text is kept as
    // written.
    const QByteArray host = look > 0 ? QByteArray(found) : hostText;
    memset_s(m_host, sizeof m_host, 0, sizeof m_host);
    strncpy_s(m_host, sizeof m_host, host.constData(), qMin<size_t>(host.size(), sizeof m_host - 1));

    if (colon >= 0) {
        int portEnd = u.indexOf('/', colon + 1);
        m_port = static_cast<OSAL_U16>(UnsignedOf(u.mid(colon + 1, portEnd < 0 ? -1 : portEnd - colon - 1)) & 0xFFFF);
    }
    if (slash >= 0)
        m_channel = UnsignedOf(u.mid(slash + 1));
    return 0;
}

// Expects URL, user and password in that order; entries that are missing count as empty. The user
// and password are replaced before the URL is checked, so a refused URL still changes them.
OSAL_S32 LiveCtrl::SetSource(const QStringList &source)
{
    if (m_channelObject == nullptr)
        return LIVE_ERR_NO_OBJECT;
    const QString url = source.value(0);
    if (url.isEmpty())
        return LIVE_ERR_EMPTY;
    // The start task reads the URL, user and password without a lock, so they must not change
    // while it runs.
    if (m_startRunning.load())
        return LIVE_ERR_START_RUNNING;
    // The limit counts bytes after the conversion and matches the 64-byte copies that the start
    // task makes.
    const QByteArray user = source.value(1).toLocal8Bit().left(63);
    const QByteArray password = source.value(2).toLocal8Bit().left(63);
    memset_s(m_user, sizeof m_user, 0, sizeof m_user);
    memset_s(m_password, sizeof m_password, 0, sizeof m_password);
    strcpy_s(m_user, sizeof m_user, user.constData());
    strcpy_s(m_password, sizeof m_password, password.constData());

    const QByteArray url8 = url.toLocal8Bit();
    if (AnalyseUrl(url8) != 0)
        return LIVE_ERR_BAD_ARG;
    // The URL field keeps at most 254 characters.
    char copy[sizeof m_url] = {0};
    errno_t rc = strcpy_s(copy, sizeof m_url - 1, url8.constData());
    if (rc != 0) {
        MessageService::Critical(QStringLiteral("Error"), QStringLiteral("array copy error: %1").arg(rc));
        return LIVE_ERR_BAD_ARG; // the source stays unset
    }
    memcpy_s(m_url, sizeof m_url, copy, sizeof copy);
    m_sourceSet = 1;
    m_channelObject->GetNetObj();
    return 0;
}

// Returns 0 once the start task is queued, not when a picture is there; EVENT_LIVE_START_FINISHED
// marks the end of the task. The mode is stored even when the call is then refused.
OSAL_S32 LiveCtrl::Play(const OSAL_S32 *mode)
{
    if (mode != nullptr)
        m_playMode.store(*mode);
    if (mode == nullptr || m_channelObject == nullptr)
        return LIVE_ERR_NO_OBJECT;
    if (!m_sourceSet)
        return LIVE_ERR_NO_SOURCE;
    if (m_startRunning.load())
        return LIVE_ERR_START_RUNNING;
    {
        // The lock ends with this block because StopLive below takes the same mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopInProgress)
            return LIVE_ERR_STOP_RUNNING;
    }
    if (m_liveState.load() == kLiveRunning)
        StopLive();
    // The stop above may have failed and left the state unchanged; starting over it would mix two
    // sessions.
    if (m_liveState.load() != kLiveStopped)
        return LIVE_ERR_STOP_BEFORE_START;
    m_startRunning.store(1); // before the task runs, so a second Play cannot start another
    m_startFuture = QtConcurrent::run(&m_pool, [this] { return StartLiveTask(); });
    return 0;
}

// Runs on the pool thread. The live state becomes running whether or not the connect worked, so a
// failed start also has to pass through StopLive before the next one.
unsigned int LiveCtrl::StartLiveTask()
{
    if (m_channelObject == nullptr) {
        m_startRunning.store(0);
        return static_cast<unsigned int>(-1);
    }
    // Made before the connect, because the stream description can arrive during it and OnMediaInfo
    // gives up when there is no player.
    m_channelObject->GetPlayer(0);
    LiveNetObj *net = m_channelObject->GetNetObj();
    m_startRunning.store(1);
    char user[64] = {0}, password[64] = {0};
    strncpy_s(user, sizeof user, m_user, 63);
    strncpy_s(password, sizeof password, m_password, 63);

    if (net != nullptr) {
        net->Connect(m_url, sizeof m_url, user, password, m_channelObject);
        ClientSes *ses = Session();
        RtpTrans *receiver = ses != nullptr ? ses->GetReceiver() : nullptr;
        if (receiver != nullptr) {
            // Each start creates a new receiver, so this link is made anew every time; the old one
            // went away with the old receiver.
            connect(receiver, &RtpTrans::RtpVideoRecv, this, &LiveCtrl::OnRecvVideo);
            receiver->SetState(2);
        }
    }
    m_liveState.store(kLiveRunning);
    m_channelObject->RaiseEvent(EVENT_LIVE_START_FINISHED, 0);
    // Cleared after the event but before SignalStartLive, so a Play called straight from the event
    // is still refused, while one that follows the signal is not held back by this flag.
    m_startRunning.store(0);
    emit SignalStartLive();
    return 0;
}

// Returns at once, and a file that cannot be prepared is reported through ReportResult. The path
// and rate are kept in members because the task reads them later, possibly after waiting for a
// start task.
OSAL_S32 LiveCtrl::OpenFile(const QString &path, OSAL_S32 frameRate)
{
    m_filePath = path;
    m_fileFrameRate = frameRate;
    QtConcurrent::run(&m_pool, [this] { return PlayFileTask(); });
    return 0;
}

// Fills in the codec and, through ProbeSvac3, the picture size. On failure the text meant for the
// user is in *error.
OSAL_S32 LiveCtrl::PrepareFile(PLAYER_MEDIA_INFO_S *info, QString *error)
{
    info->eCodec = CodecFromFileName(m_filePath);
    info->u16BitRate = 33920;
    // The open-file dialog accepts an empty path: say what is missing.
    if (m_filePath.isEmpty()) {
        *error = QStringLiteral("Failed to open the file, please choose an SVAC3 file!");
        return MEDIA_ERR_NULL_PTR;
    }
    // Only SVAC3 files are played: the others are refused before anything is
    // opened, with a text that says why (a bare box leaves the user guessing).
    if (info->eCodec != CODEC_SVAC3) {
        *error = QStringLiteral("Failed to open the file, please choose an SVAC3 file!");
        return MEDIA_ERR_NULL_PTR;
    }
    QFile file(m_filePath); // closed on every way out
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Failed to open the file!");
        return MEDIA_ERR_NULL_PTR;
    }
    // This decoder serves the probe alone. The result is kept in a variable so that Destroy runs
    // whatever the outcome.
    DecoderSVAC3 decoder(0);
    decoder.Create(info);
    const OSAL_S32 ret = ProbeSvac3(file, decoder, info, error);
    decoder.Destroy();
    return ret;
}

// Feeds the file to the decoder chunk by chunk until one picture comes out, which gives the width
// and height. The error text is set in advance, so the failure exits need not set one, and it is
// cleared on success.
OSAL_S32 LiveCtrl::ProbeSvac3(QFile &file, DecoderSVAC3 &decoder, PLAYER_MEDIA_INFO_S *info, QString *error)
{
    constexpr OSAL_U32 kBufferSize = 25165944;
    constexpr OSAL_U32 kChunk = 2516594;
    // The first picture is out once the next one starts: the longest unit the
    // decoder holds, and the chunk that brings the start of the next.
    constexpr OSAL_U32 kProbeLimit = SVAC3_MAX_UNIT_BYTES + kChunk;
    *error = QStringLiteral("Failed to parse the SVAC3 file!");
    // Freed by the deleter on every return.
    std::unique_ptr<OSAL_U8, void (*)(void *)> buffer(static_cast<OSAL_U8 *>(std::malloc(kBufferSize)), std::free);
    if (buffer == nullptr)
        return MEDIA_ERR_NULL_PTR;
    if (m_channelObject == nullptr || m_channelObject->GetPlayer(0) == nullptr)
        return LIVE_ERR_NO_OBJECT;
    CommSample sample;
    CommSampleAdvance decoded;
    OSAL_S64 offset = 0;
    auto probed = [&] {
        error->clear();
        info->u16Width = decoded.stPicture.u16Width;
        info->u16Height = decoded.stPicture.u16Height;
        return 0;
    };
    for (;;) {
        // A file of one picture: no next picture closes it, the end does.
        if (file.atEnd())
            return decoder.DecodeEnd(&decoded) == MEDIA_RET_SUCCESS ? probed() : -1;
        const qint64 n = file.read(reinterpret_cast<char *>(buffer.get()), kChunk);
        if (n < 0) {
            *error = QStringLiteral("Failed to read the file, please check the network!");
            return -1;
        }
        sample.pu8Data = buffer.get();
        sample.u32DataLen = static_cast<OSAL_U32>(n);
        const OSAL_S32 ret = decoder.Decode(&sample, &decoded);
        if (ret == MEDIA_RET_SUCCESS)
            return probed();
        if (ret == MEDIA_ERR_SVAC3_NO_PICTURE) {
            // Without a picture the loop reads on, but not beyond this limit, so a large file with
            // nothing to decode is given up early.
            if (decoded.stPicture.u32StreamBytes > kProbeLimit)
                return -1;
        } else if (ret == MEDIA_ERR_DECODE) {
            // An error that took nothing still moves on by the chunk, so the
            // probe always reaches the end of the file.
            const OSAL_S64 consumed = decoded.stPicture.u32StreamBytes;
            // If the first chunk fails after 1000 bytes, the offset becomes 1000 and the next read
            // starts there; if nothing was consumed, it moves on by the n bytes read. The count is
            // then cleared before the next attempt.
            offset += consumed > 0 ? consumed : n;
            decoded.stPicture.u32StreamBytes = 0;
            file.seek(offset);
        }
    }
}

OSAL_VOID LiveCtrl::SetYuvSavePath(const QString &path)
{
    // The shell sets the folder right after starting the file task, which may
    // not have made the player yet.
    MediaPlayer *player = m_channelObject != nullptr ? m_channelObject->GetPlayer(0) : nullptr;
    if (player != nullptr && player->GetPlayerCtrl() != nullptr)
        player->GetPlayerCtrl()->SetYuvSavePath(path);
}

// Prepares the file first, so when that fails the live state is untouched and the player has not
// been started.
OSAL_S32 LiveCtrl::PlayFileTask()
{
    PLAYER_MEDIA_INFO_S info {};
    QString error;
    MediaPlayer *player = m_channelObject != nullptr ? m_channelObject->GetPlayer(0) : nullptr;
    if (player == nullptr)
        return LIVE_ERR_NO_OBJECT;
    info.u16FrameRate = static_cast<OSAL_U16>(static_cast<OSAL_U32>(m_fileFrameRate) & 0xFFFF);
    if (PrepareFile(&info, &error) != 0) {
        emit ReportResult(LIVE_ERR_PLAYER, error);
        return LIVE_ERR_NO_OBJECT;
    }
    emit UpdateRecResolution(info.u16Width, info.u16Height);
    m_liveState.store(kLiveRunning);
    if (info.eCodec != CODEC_OTHER)
        player->SetParam(0, &info);
    player->OpenFile(m_filePath, m_fileFrameRate);
    if (PlayerCtrl *pc = player->GetPlayerCtrl()) {
        // Linked before StartPlay, so that the first frame index and an early error are not
        // missed. StopLive removes both links; if they stayed, the next file would make each
        // signal arrive twice.
        connect(pc, &PlayerCtrl::UpdateFrameIndex, this, &LiveCtrl::OnUpdateFrameIndex);
        connect(pc, &PlayerCtrl::ReportResult, this, &LiveCtrl::OnReportResult);
    }
    player->StartPlay(2, 1);
    return 0;
}

// Starts the player for a live stream with the mode that Play stored. When the description cannot
// be converted, the player starts with the parameters it already has.
OSAL_VOID LiveCtrl::OnMediaInfo(STREAM_INFO_S *pStreamInfo)
{
    if (pStreamInfo == nullptr || m_channelObject == nullptr)
        return;
    MediaPlayer *player = m_channelObject->PeekPlayer();
    if (player == nullptr)
        return;
    PLAYER_MEDIA_INFO_S info;
    if (StreamInfoToMediaInfo(*pStreamInfo, &info))
        player->SetParam(0, &info);
    player->StartPlay(m_playMode.load(), 0);
}

OSAL_S32 LiveCtrl::OnRecvVideo(uchar *pu8Buff, uint u32Len, ulong ts)
{
    ClientSes *ses = Session();
    // A unit of a receiver that has been stopped since it was sent: its buffer
    // may be gone, so it is dropped untouched (and releases nothing).
    if (ses == nullptr || !ses->IsCurrentUnit(sender(), pu8Buff))
        return LIVE_ERR_NOT_LIVE;
    // From here on the unit must be released whatever happens, so refusals are collected in rc
    // instead of returning early.
    OSAL_S32 rc = 0;
    MediaPlayer *player = m_channelObject != nullptr ? m_channelObject->PeekPlayer() : nullptr;
    if (u32Len < 2 || pu8Buff == nullptr || m_channelObject == nullptr)
        rc = LIVE_ERR_BAD_ARG;
    else if (m_liveState.load() == kLiveStopped)
        rc = LIVE_ERR_NOT_LIVE;
    else if (player == nullptr)
        rc = LIVE_ERR_NO_OBJECT;
    else if (player->InputData(pu8Buff, u32Len, ts) != 0)
        rc = LIVE_ERR_INPUT_REFUSED;
    // Comes after InputData, because the receiver may reuse the buffer once the unit is released.
    ses->ReleaseUnit(pu8Buff);
    return rc;
}

// Shuts down in the order the data flows: first the network, so that no new units arrive, then the
// recording, then the player. A step that fails keeps the later ones from running and leaves the
// live state as it was. Every path reaches the end, where the in-progress flag is cleared.
OSAL_S32 LiveCtrl::StopLive(OSAL_S32 tag)
{
    {
        // A stop that is running elsewhere gets its time to end; after that
        // this one goes ahead all the same.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopDone.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return !m_stopInProgress; });
        m_stopInProgress = 1;
    }
    OSAL_S32 rc = 0;
    MediaPlayer *player = nullptr;
    LiveNetObj *net = nullptr;
    if (m_channelObject == nullptr) {
        rc = LIVE_ERR_NO_OBJECT;
    } else if (m_liveState.load() == kLiveStopped) {
        rc = LIVE_ERR_ALREADY_STOPPED;
    } else if ((player = m_channelObject->PeekPlayer()) == nullptr) {
        rc = LIVE_ERR_NO_OBJECT;
    } else {
        if (PlayerCtrl *pc = player->GetPlayerCtrl()) {
            disconnect(pc, &PlayerCtrl::UpdateFrameIndex, this, &LiveCtrl::OnUpdateFrameIndex);
            disconnect(pc, &PlayerCtrl::ReportResult, this, &LiveCtrl::OnReportResult);
        }
        // File playback runs without a network object: nothing to disconnect.
        if ((net = m_channelObject->PeekNetObj()) != nullptr)
            rc = net->Disconnect();
        if (rc == 0 && m_recordState.load() == kRecording) {
            rc = StopRecord();
            // Reset even when the recorder reports a failure, which rc still carries on.
            m_recordState.store(kNotRecording);
        }
        // A session whose set-up failed never started the player; stopping it
        // must still bring the channel to "stopped", or no later start could run.
        OSAL_S32 playerState = PLAYER_STATE_PLAYING;
        // The variable starts as playing, so if the query leaves it unwritten the player is still
        // stopped.
        player->GetState(0, &playerState);
        if (rc == 0 && playerState == PLAYER_STATE_PLAYING && player->StopPlay() != 0)
            rc = LIVE_ERR_PLAYER_STOP;
        if (rc == 0) {
            // Stored before the event, so a listener that asks for the live state already sees it
            // stopped.
            m_liveState.store(kLiveStopped);
            rc = m_channelObject->RaiseEvent(EVENT_LIVE_STOPPED, tag);
        }
    }
    {
        // Changed under the mutex so that a stop waiting on m_stopDone cannot miss it between its
        // check and its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopInProgress = 0;
    }
    m_stopDone.notify_all();
    return rc;
}

// Records into a folder made from day, host and channel: "/data/a.avi" for channel 3 of "board"
// goes to "/data/Record/", then the day as yy_MM_dd, then "board/3/a.avi". A path without a slash
// gives a folder relative to the working directory.
OSAL_S32 LiveCtrl::StartRecord(const QString &path, OSAL_S32 kind, OSAL_S32 flag)
{
    if (m_channelObject == nullptr)
        return LIVE_ERR_NO_OBJECT;
    if (path.isEmpty())
        return LIVE_ERR_EMPTY;
    MediaPlayer *player = m_channelObject->PeekPlayer();
    if (player == nullptr)
        return LIVE_ERR_RECORD;
    if (m_liveState.load() == kLiveStopped)
        return LIVE_ERR_NOT_LIVE;
    if (m_recordState.load() == kRecording)
        return LIVE_ERR_RECORD_RUNNING;
    const int slash = path.lastIndexOf('/');
    const QString dir = path.left(slash + 1);
    const QString file = path.mid(slash + 1);
    const QString folder = dir + QStringLiteral("Record/") + QDate::currentDate().toString(QStringLiteral("yy_MM_dd"))
                           + '/' + QString::fromLocal8Bit(m_host) + '/' + QString::number(m_channel) + '/';
    QDir().mkpath(folder);
    if (player->StartRecord(folder + file, kind, flag) != 0)
        return LIVE_ERR_RECORD;
    m_recordState.store(kRecording);
    // The recorder may be the same one as last time; a unique connection keeps repeated recordings
    // from stacking up slots.
    if (RecCtrl *rec = player->GetRecorder())
        connect(rec, &RecCtrl::SignalStoppedItself, this, &LiveCtrl::OnRecorderStopped, Qt::UniqueConnection);
    return 0;
}

// The exchange lets one side win: if StopRecord has already reset the state, the recorder's own
// signal announces nothing.
void LiveCtrl::OnRecorderStopped()
{
    if (m_recordState.exchange(kNotRecording) == kRecording)
        emit RecordStopped();
}

OSAL_S32 LiveCtrl::StopRecord()
{
    MediaPlayer *player = m_channelObject != nullptr ? m_channelObject->PeekPlayer() : nullptr;
    if (player == nullptr)
        return LIVE_ERR_NO_OBJECT;
    if (m_recordState.load() != kRecording)
        return LIVE_ERR_RECORD_NOT_RUNNING;
    // A recorder that has already ended the recording itself leaves nothing to stop.
    OSAL_S32 recorderState = REC_STATE_IDLE;
    if (RecCtrl *rec = player->GetRecorder())
        rec->GetState(&recorderState);
    // With no recorder the state stays idle and there is nothing to stop. When the player fails to
    // stop, the record state is kept, so the call can be repeated.
    if (recorderState != REC_STATE_IDLE && player->StopRecord() != 0)
        return LIVE_ERR_RECORD;
    m_recordState.store(kNotRecording);
    return 0;
}

// The result is 0 even when there is no network object or the request fails, so callers cannot
// tell from it whether a key frame will come.
OSAL_S32 LiveCtrl::RequestKeyFrame()
{
    LiveNetObj *net = m_channelObject != nullptr ? m_channelObject->PeekNetObj() : nullptr;
    if (net != nullptr)
        net->RequestKeyFrame();
    return 0;
}

OSAL_S32 LiveCtrl::IsPlaying() const
{
    MediaPlayer *player = m_channelObject != nullptr ? m_channelObject->PeekPlayer() : nullptr;
    return player != nullptr ? player->IsPlaying() : 0;
}

OSAL_VOID LiveCtrl::SendPlayCommand(OSAL_S32 command)
{
    MediaPlayer *player = m_channelObject != nullptr ? m_channelObject->PeekPlayer() : nullptr;
    if (player != nullptr)
        player->SendPlayCommand(command);
}

void LiveCtrl::OnUpdateFrameIndex(int frames)
{
    emit UpdateFrameIndex(frames);
}

void LiveCtrl::OnReportResult(int ret, QString strErr)
{
    emit ReportResult(ret, strErr);
    MediaPlayer *player = m_channelObject != nullptr ? m_channelObject->PeekPlayer() : nullptr;
    // After a player error the link is cut, so later reports from the same playback are not passed
    // on; PlayFileTask makes it again for the next file.
    if (ret == LIVE_ERR_PLAYER && player != nullptr && player->GetPlayerCtrl() != nullptr)
        disconnect(player->GetPlayerCtrl(), &PlayerCtrl::ReportResult, this, &LiveCtrl::OnReportResult);
}

} // namespace Corvanex

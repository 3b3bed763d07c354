// The facade through which the shell drives live viewing and recording of a
// channel.
#ifndef CORVANEX_LIVE_MNG_H
#define CORVANEX_LIVE_MNG_H

#include <QObject>
#include <QString>
#include <QStringList>

#include "LiveMetaTypes.h"
#include "LiveTypes.h"

namespace Corvanex {

class LiveChnObj;
class LiveCtrl;
struct VideoPicture;

// Holds at most one channel, which lives from the first successful CreateChannel until this object
// is destroyed.
class LiveMng : public QObject {
    Q_OBJECT
public:
    explicit LiveMng(QObject *parent = nullptr);
    ~LiveMng() override;

    // Returns 0 also when the channel already exists, so it may be called again.
    OSAL_S32 CreateChannel();
    LiveChnObj *GetChannel() const { return m_channel; }

    // source: URL, user name, password.
    OSAL_S32 SetSource(const QStringList &source, OSAL_U32 mode);
    OSAL_S32 StartLive(OSAL_S32 mode);
    // Also ends the forwarding of resolution, frame index and result reports.
    OSAL_S32 StopLive();
    // Returns before playback has been set up; failures after that arrive through ReportResult.
    OSAL_S32 PlayFile(const QString &path, OSAL_S32 frameRate);
    OSAL_S32 StartRecord(const QString &path, OSAL_S32 kind, OSAL_S32 flag);
    OSAL_S32 StopRecord();
    OSAL_S32 RequestKeyFrame();
    OSAL_S32 SetVideoWidget(QObject *widget);
    OSAL_S32 SetOutputMode(OSAL_S32 mode);
    OSAL_S32 GetOutLayer(OSAL_S32 *out);
    OSAL_S32 SetOutLayer(OSAL_S32 layer);
    OSAL_S32 GetStreamType(OSAL_S32 *out);
    OSAL_S32 SetStreamType(OSAL_S32 type);
    // Mind the order, height before width; null pointers are skipped.
    OSAL_S32 GetResolution(OSAL_S32 *height, OSAL_S32 *width);
    OSAL_S32 GetCodec(OSAL_S32 *out);
    OSAL_S32 GetCurrentPicture(VideoPicture **out);
    // kind must be 0, otherwise LIVE_ERR_BAD_ARG.
    OSAL_S32 GetLiveState(OSAL_S32 kind, OSAL_S32 *out);
    // kind must be 1, otherwise LIVE_ERR_BAD_ARG.
    OSAL_S32 GetRecordState(OSAL_S32 kind, OSAL_S32 *out);
    OSAL_S32 SetHwDecodeType(OSAL_S32 type);
    OSAL_S32 SetDisplayEnabled(OSAL_S32 enabled);

signals:
    void SignalDialogEvent(EVENT_TYPE_E eEventType);
    void SignalStartLive();
    void SignalStaNotify(QString str);
    void SignalNetNotify(int cmd);
    void LiveMngWaterMarkReceived(QString waterMark);
    // Forwarded from PlayFile on; StartLive alone does not connect it.
    void UpdateRecResolution(int width, int height);
    void UpdateFrameIndex(int frames);
    void ReportResult(int ret, QString strErr);
    // The channel's recorder ended a recording on its own.
    void SignalRecordStopped();

public slots:
    void OnRecNetObjEvent(EVENT_TYPE_E e);
    void OnRecvLiveChn();
    void OnLiveMngWaterMarkReceived(QString waterMark);
    void OnUpdateRecResolution(int width, int height);
    void OnUpdateFrameIndex(int frames);
    void OnReportResult(int ret, QString strErr);

private:
    // The body is in the .cpp file, so calls to this template have to stay there too.
    template <typename Call>
    OSAL_S32 ForwardToPlayer(OSAL_U32 index, Call &&call);

    // Owned. Null until CreateChannel succeeds, which the calls test before they use it.
    LiveChnObj *m_channel = nullptr;
};

} // namespace Corvanex

#endif

// The writer interface of the recorder.
#ifndef CORVANEX_REC_MUTIPLEXER_H
#define CORVANEX_REC_MUTIPLEXER_H

#include <QObject>
#include <QString>

#include "MediaTypes.h"

namespace Corvanex {

// Lets a recorder drive an output file without knowing its format. In RecordRaw, Open truncates
// the file, Write takes type 1 data from the first key frame on and reports skipped data as
// success, and Stop closes the file.
class RecMutiplexer : public QObject {
    Q_OBJECT
public:
    explicit RecMutiplexer(QObject *parent = nullptr) : QObject(parent) {}
    ~RecMutiplexer() override = default;

    virtual OSAL_S32 Open(const QString &path) = 0;
    virtual OSAL_S32 Close() = 0;
    virtual OSAL_S32 GetStreamType(const PLAYER_MEDIA_INFO_S *pstInfo, OSAL_S32 *ps32Type) = 0;
    virtual OSAL_S32 Start() = 0;
    virtual OSAL_S32 Write(OSAL_S32 s32Type, OSAL_U64 u64TimeStamp, const OSAL_U8 *pu8Data, OSAL_U32 u32Len,
                           OSAL_S32 s32KeyFrame) = 0;
    virtual OSAL_S32 Stop() = 0;
};

} // namespace Corvanex

#endif

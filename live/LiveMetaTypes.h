// Queued-signal types of the live chain. RegisterLiveMetaTypes must run before
// the first queued connection that carries one of them, or Qt drops the call.
#ifndef CORVANEX_LIVE_META_TYPES_H
#define CORVANEX_LIVE_META_TYPES_H

#include <QMetaType>

#include "LiveTypes.h"

Q_DECLARE_METATYPE(Corvanex::LIVE_PLAYSTAT_TYPE_E)
Q_DECLARE_METATYPE(Corvanex::EVENT_TYPE_E)
Q_DECLARE_METATYPE(Corvanex::STREAM_INFO_S *)

namespace Corvanex {

// Registers LIVE_PLAYSTAT_TYPE_E, EVENT_TYPE_E, STREAM_INFO_S* and uchar* under
// their plain and namespaced names. Safe to call from any thread, any number of times.
void RegisterLiveMetaTypes();

} // namespace Corvanex

#endif

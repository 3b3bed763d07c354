/*
 * Makes the live chain's signal argument types known to Qt, once per process, so that queued
 * connections can copy them into their events.
 */
#include "LiveMetaTypes.h"

#include <mutex>

namespace Corvanex {

void RegisterLiveMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Qt looks up a queued argument by the type name as text, so each spelling needs its own
        // entry.
        qRegisterMetaType<LIVE_PLAYSTAT_TYPE_E>("LIVE_PLAYSTAT_TYPE_E");
        qRegisterMetaType<LIVE_PLAYSTAT_TYPE_E>("Corvanex::LIVE_PLAYSTAT_TYPE_E");
        qRegisterMetaType<EVENT_TYPE_E>("EVENT_TYPE_E");
        qRegisterMetaType<EVENT_TYPE_E>("Corvanex::EVENT_TYPE_E");
        qRegisterMetaType<STREAM_INFO_S *>("STREAM_INFO_S*");
        qRegisterMetaType<STREAM_INFO_S *>("Corvanex::STREAM_INFO_S*");
        qRegisterMetaType<uchar *>("uchar*");
    });
}

} // namespace Corvanex

// Where the media pipeline hands its decoded pictures: the display side
// implements these two interfaces, so the pipeline knows no widget.
#ifndef CORVANEX_FRAME_SINK_H
#define CORVANEX_FRAME_SINK_H

#include <QObject>

#include "MediaTypes.h"

namespace Corvanex {

struct YuvFrame;

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Called on the player's thread. The picture's planes may be reused as
    // soon as this returns, so the sink copies what it keeps.
    virtual void SetFrame(VideoPicture *picture) = 0;
    // The copy of the last picture taken (lock it to read).
    virtual YuvFrame *GetFrame() = 0;
};

// Implemented by the object the shell gives the player as its video output
// (any QObject); the output asks it for its sink once, at binding.
class FrameSinkProvider {
public:
    virtual ~FrameSinkProvider() = default;
    // Any thread; the same sink on every call.
    virtual FrameSink *GetFrameSink() = 0;
};

} // namespace Corvanex

#define CORVANEX_FRAME_SINK_PROVIDER_IID "org.corvanex.FrameSinkProvider/1"
Q_DECLARE_INTERFACE(Corvanex::FrameSinkProvider, CORVANEX_FRAME_SINK_PROVIDER_IID)

#endif

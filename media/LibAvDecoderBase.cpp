/*
 * Binds FFmpeg's functions at run time for the decoders derived from it. The constructor only sets
 * file names; Open loads the libraries and fills the function pointers, which are null until then.
 * Derived classes call this Open first and use the pointers afterwards. The default names are
 * process-wide and guarded by a mutex.
 */
#include "LibAvDecoderBase.h"

#include <mutex>

#include "AppConstants.h"
#include "MessageService.h"

namespace Corvanex {

namespace {

std::mutex g_namesMutex;
bool g_namesOverridden = false;
LibAvNames g_names;

const QString kTitleError = QStringLiteral("Error");
const QString kLoadFunctionFailed = QStringLiteral("Load fFmpeg function failed!");

} // namespace

// Returns a copy made under the lock, so a later SetDefaultNames doesn't affect decoders already
// constructed.
LibAvNames LibAvDecoderBase::DefaultNames()
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    if (g_namesOverridden)
        return g_names;
    return LibAvNames{AppConstants::kLibAvCodec, AppConstants::kLibAvUtil, AppConstants::kLibSwScale};
}

void LibAvDecoderBase::SetDefaultNames(const LibAvNames &names)
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    g_names = names;
    g_namesOverridden = true;
}

void LibAvDecoderBase::RestoreDefaultNames()
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    // Clearing the flag is enough: DefaultNames then ignores g_names.
    g_namesOverridden = false;
}

LibAvDecoderBase::LibAvDecoderBase(const LibAvNames &names)
{
    m_codecLib.setFileName(names.codec);
    m_utilLib.setFileName(names.util);
    m_swscaleLib.setFileName(names.swscale);
    // FFmpeg and the libraries it pulls in keep one-time allocations of their
    // own; taking them out of the process at every decoder restart would lose
    // those each time, so once loaded they stay mapped.
    for (QLibrary *lib : {&m_codecLib, &m_utilLib, &m_swscaleLib})
        lib->setLoadHints(lib->loadHints() | QLibrary::PreventUnloadHint);
}

LibAvDecoderBase::~LibAvDecoderBase()
{
    // With PreventUnloadHint set, these calls leave loaded libraries mapped in the process.
    m_utilLib.unload();
    m_swscaleLib.unload();
    m_codecLib.unload();
}

bool LibAvDecoderBase::Open()
{
    QLibrary *libs[] = {&m_codecLib, &m_utilLib, &m_swscaleLib};
    for (QLibrary *lib : libs) {
        if (!lib->load()) {
            MessageService::Critical(kTitleError, lib->errorString());
            return false;
        }
    }
    // The qualified name bypasses virtual dispatch: only the common functions are bound here, and
    // a derived class binds its own after this returns.
    if (!LibAvDecoderBase::ResolveEntryPoints()) {
        MessageService::Critical(kTitleError, kLoadFunctionFailed);
        return false;
    }
    return true;
}

bool LibAvDecoderBase::ResolveEntryPoints()
{
    // The &= doesn't short-circuit, so after one missing name the others are still bound; ok ends
    // false all the same.
    bool ok = true;
    ok &= Bind(m_utilLib, "av_frame_alloc", m_pfnFrameAlloc);
    ok &= Bind(m_utilLib, "av_frame_free", m_pfnFrameFree);
    ok &= Bind(m_utilLib, "av_strerror", m_pfnStrError);
    ok &= Bind(m_codecLib, "av_parser_init", m_pfnParserInit);
    ok &= Bind(m_codecLib, "av_parser_parse2", m_pfnParserParse2);
    ok &= Bind(m_codecLib, "av_parser_close", m_pfnParserClose);
    ok &= Bind(m_codecLib, "avcodec_find_decoder", m_pfnFindDecoder);
    ok &= Bind(m_codecLib, "avcodec_find_decoder_by_name", m_pfnFindDecoderByName);
    ok &= Bind(m_codecLib, "avcodec_alloc_context3", m_pfnAllocContext3);
    ok &= Bind(m_codecLib, "avcodec_free_context", m_pfnFreeContext);
    ok &= Bind(m_codecLib, "avcodec_open2", m_pfnOpen2);
    ok &= Bind(m_codecLib, "av_packet_alloc", m_pfnPacketAlloc);
    ok &= Bind(m_codecLib, "av_packet_free", m_pfnPacketFree);
    ok &= Bind(m_codecLib, "avcodec_send_packet", m_pfnSendPacket);
    ok &= Bind(m_codecLib, "avcodec_receive_frame", m_pfnReceiveFrame);
    return ok;
}

// True only with a frame stored in *out. Before Open the function pointer is null, and the result
// is false with *out untouched.
bool LibAvDecoderBase::AllocFrame(AVFrame **out)
{
    if (m_pfnFrameAlloc == nullptr || out == nullptr)
        return false;
    *out = m_pfnFrameAlloc();
    return *out != nullptr;
}

void LibAvDecoderBase::FreeFrame(AVFrame **frame)
{
    if (frame == nullptr || *frame == nullptr)
        return;
    if (m_pfnFrameFree == nullptr) {
        MessageService::Critical(kTitleError, kLoadFunctionFailed);
        return;
    }
    // av_frame_free also sets *frame to null, so a second FreeFrame on it returns early.
    m_pfnFrameFree(frame);
}

} // namespace Corvanex

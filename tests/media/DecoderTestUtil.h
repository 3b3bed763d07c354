// Helpers of the decoder and player tests: picture digests, a recording sink.
#ifndef CORVANEX_TEST_DECODER_TEST_UTIL_H
#define CORVANEX_TEST_DECODER_TEST_UTIL_H

#include <QCryptographicHash>
#include <QLibrary>
#include <mutex>
#include <string>
#include <vector>

#include "osal_libnames.h"
#include "MediaPlayer.h"
#include "MediaTypes.h"

namespace Corvanex {
namespace test {

// MD5 of the packed planes of an 8-bit 4:2:0 picture, as ffmpeg's framemd5 prints it.
inline std::string PictureMd5(const VideoPicture &p)
{
    QCryptographicHash h(QCryptographicHash::Md5);
    for (int r = 0; r < p.u16Height; ++r)
        h.addData(reinterpret_cast<const char *>(p.pu8Y + static_cast<size_t>(r) * p.u16YPitch), p.u16Width);
    const int cw = (p.u16Width + 1) / 2;
    const int ch = (p.u16Height + 1) / 2;
    for (const OSAL_U8 *plane : {p.pu8U, p.pu8V})
        for (int r = 0; r < ch; ++r)
            h.addData(reinterpret_cast<const char *>(plane + static_cast<size_t>(r) * p.u16UvPitch), cw);
    return h.result().toHex().toStdString();
}

// Keeps the FFmpeg libraries mapped for the whole run, so that a leak report
// can still name their frames after a decoder unloaded them.
inline bool KeepFfmpegMapped()
{
    static QLibrary *libs[3] = {nullptr, nullptr, nullptr};
    // Runs before main: the file names come straight from the platform layer.
    const char *files[3] = {OSAL_LIB_AVCODEC, OSAL_LIB_AVUTIL, OSAL_LIB_SWSCALE};
    for (int i = 0; i < 3; ++i)
        if (libs[i] == nullptr) {
            libs[i] = new QLibrary(QString::fromLatin1(files[i]));
            libs[i]->load();
        }
    return true;
}

// A media player that only records the pictures its decoders announce.
class RecordingSink : public MediaPlayer {
public:
    OSAL_S32 OnPictureDecoded(VideoPicture *pstPicture, OSAL_S32 s32Flag) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        flags.push_back(s32Flag);
        pictures.push_back(pstPicture);
        return 0;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return flags.size();
    }
    std::vector<OSAL_S32> flags;
    std::vector<VideoPicture *> pictures;

private:
    std::mutex m_mutex;
};

} // namespace test
} // namespace Corvanex

#endif

// The settings file without a window: what a file gives (keys that are absent
// leave the values as they were, numbers read as the file's text), and what a
// save writes (the send port is kept, never written from the values).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "ShellSettings.h"

using namespace Corvanex;

namespace {

void Write(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ShellSettingsFile, LoadTakesOnlyWhatTheFileHolds)
{
    const struct {
        const char *file;
        const char *ip;
        const char *rec;
        int hw;
        unsigned port;
    } cases[] = {
        {nullptr, "10.0.0.0", "D:", 0, 0},
        {"[General]\nIP=192.168.1.5\n", "192.168.1.5", "D:", 0, 0},
        {"[General]\nRecFilePath=/rec\nDecodeHardwareType= 2 \nSendCfgPort= 9000\n", "10.0.0.0", "/rec", 2, 9000},
        {"[General]\nDecodeHardwareType=x\nSendCfgPort=-1\n", "10.0.0.0", "D:", 0, 0},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("config_stream.ini");
        if (c.file != nullptr)
            Write(path, c.file);
        ShellSettings s(path);
        ShellSettingsValues v;
        s.Load(&v);
        EXPECT_EQ(v.ip.toStdString(), c.ip) << (c.file ? c.file : "(no file)");
        EXPECT_EQ(v.recFilePath.toStdString(), c.rec);
        EXPECT_EQ(v.hwDecoder, c.hw);
        EXPECT_EQ(v.sendCfgPort, c.port);
        EXPECT_EQ(QFile::exists(path), c.file != nullptr) << "a load writes nothing";
    }
}

TEST(ShellSettingsFile, SaveWritesThreeKeysAndKeepsTheSendPort)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config_stream.ini");
    Write(path, "[General]\nIP=127.0.0.102\nSendCfgPort=7\n");
    ShellSettings s(path);
    ShellSettingsValues v;
    s.Load(&v);
    v.ip = "127.0.0.9";
    v.hwDecoder = 2;
    v.sendCfgPort = 1234; // never written
    s.Save(v);
    EXPECT_EQ(Read(path), "[General]\nDecodeHardwareType=2\nIP=127.0.0.9\nRecFilePath=D:\nSendCfgPort=7\n");
    ShellSettingsValues again;
    ShellSettings(path).Load(&again);
    EXPECT_EQ(again.ip, "127.0.0.9");
    EXPECT_EQ(again.sendCfgPort, 7u);
}

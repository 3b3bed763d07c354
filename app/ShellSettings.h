// The program's settings file: the board address, the record folder, the
// H.264 hardware decoder and the INI send port. No widget: the stream widget
// keeps the values, this reads and writes them.
#ifndef CORVANEX_SHELL_SETTINGS_H
#define CORVANEX_SHELL_SETTINGS_H

#include <QSettings>
#include <QString>

namespace Corvanex {

struct ShellSettingsValues {
    QString ip = QStringLiteral("10.0.0.0");
    QString recFilePath = QStringLiteral("D:");
    int hwDecoder = 0;
    unsigned sendCfgPort = 0;
};

class ShellSettings {
public:
    explicit ShellSettings(const QString &file);

    // Overwrites each value that the file holds; the others stay as given.
    void Load(ShellSettingsValues *values);
    // Writes the address, the record folder and the hardware decoder (the
    // send port is only ever read) and flushes the file.
    void Save(const ShellSettingsValues &values);

private:
    QSettings m_settings;
};

} // namespace Corvanex

#endif

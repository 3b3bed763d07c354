/*
 * Reads and writes the program's settings in an INI file; Load changes only the values whose keys
 * exist, so the caller fills in its defaults first.
 */
#include "ShellSettings.h"

#include "AppConstants.h"

namespace Corvanex {

ShellSettings::ShellSettings(const QString &file) : m_settings(file, QSettings::IniFormat) {}

void ShellSettings::Load(ShellSettingsValues *values)
{
    if (values == nullptr)
        return;
    if (m_settings.contains(AppConstants::kKeyIp))
        values->ip = m_settings.value(AppConstants::kKeyIp).toString();
    if (m_settings.contains(AppConstants::kKeyRecFilePath))
        values->recFilePath = m_settings.value(AppConstants::kKeyRecFilePath).toString();
    // The number is read as text and trimmed, so blanks around it do no harm. Text that is no
    // number gives 0, whereas a missing key keeps the caller's value.
    if (m_settings.contains(AppConstants::kKeyDecodeHardwareType))
        values->hwDecoder = m_settings.value(AppConstants::kKeyDecodeHardwareType).toString().trimmed().toInt();
    if (m_settings.contains(AppConstants::kKeySendCfgPort))
        values->sendCfgPort = m_settings.value(AppConstants::kKeySendCfgPort).toString().trimmed().toUInt();
}

void ShellSettings::Save(const ShellSettingsValues &values)
{
    m_settings.setValue(AppConstants::kKeyIp, values.ip);
    m_settings.setValue(AppConstants::kKeyRecFilePath, values.recFilePath);
    m_settings.setValue(AppConstants::kKeyDecodeHardwareType, values.hwDecoder);
    // Written to the file now, not at some later pass of the event loop, so the values outlast a
    // program that ends abruptly.
    m_settings.sync();
}

} // namespace Corvanex

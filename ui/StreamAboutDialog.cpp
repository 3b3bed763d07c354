/*
 * Fills the about box once, at construction, with the version and the build time.
 */
#include "StreamAboutDialog.h"

#include "ui_StreamAboutDialog.h"

namespace Corvanex {

StreamAboutDialog::StreamAboutDialog(QWidget *parent) : QDialog(parent), m_pUi(new Ui::StreamAboutDialog)
{
    m_pUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_pUi->toolVersion->setText(QStringLiteral("V%1").arg(QLatin1String(Version())));
    // Both macros expand when this source is compiled, so a build that reuses its object file
    // keeps the earlier time.
    m_pUi->compileTime->setText(
        QStringLiteral("Compile : %1 %2").arg(QLatin1String(__DATE__), QLatin1String(__TIME__)));
}

StreamAboutDialog::~StreamAboutDialog()
{
    delete m_pUi;
}

} // namespace Corvanex

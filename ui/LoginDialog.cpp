/*
 * Holds an address for the caller: SetAddress fills the stored values and the IP field, and OK
 * reads the field back, so a cancelled dialog still returns the values it was given.
 */
#include "LoginDialog.h"

#include <QDialogButtonBox>

#include "ui_LoginDialog.h"

namespace Corvanex {

LoginDialog::LoginDialog(QWidget *parent) : QDialog(parent), m_pUi(new Ui::LoginDialog)
{
    m_pUi->setupUi(this);
    connect(m_pUi->buttonBox, &QDialogButtonBox::accepted, this, &LoginDialog::OnButtonBoxAccepted);
    connect(m_pUi->buttonBox, &QDialogButtonBox::rejected, this, &LoginDialog::OnButtonBoxRejected);
}

LoginDialog::~LoginDialog()
{
    delete m_pUi;
}

void LoginDialog::SetAddress(const QString &ip, const QString &port)
{
    m_strIp = ip;
    m_strPort = port;
    m_pUi->edIPAddress->setText(ip);
}

void LoginDialog::OnButtonBoxAccepted()
{
    m_strIp = m_pUi->edIPAddress->text();
    // Replaces whatever port SetAddress stored.
    m_strPort = QStringLiteral("80");
    accept();
}

void LoginDialog::OnButtonBoxRejected()
{
    reject();
}

} // namespace Corvanex

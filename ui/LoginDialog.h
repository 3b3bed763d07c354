#ifndef CORVANEX_LOGIN_DIALOG_H
#define CORVANEX_LOGIN_DIALOG_H

#include <QDialog>
#include <QString>

namespace Ui {
class LoginDialog;
}

namespace Corvanex {

// Asks for the board's IP address; the port is shown but fixed at 80.
class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget *parent = nullptr);
    ~LoginDialog() override;

    void SetAddress(const QString &ip, const QString &port);
    QString Ip() const { return m_strIp; }
    QString Port() const { return m_strPort; }

private slots:
    void OnButtonBoxAccepted();
    void OnButtonBoxRejected();

private:
    QString m_strIp;
    QString m_strPort;
    Ui::LoginDialog *m_pUi;
};

} // namespace Corvanex

#endif

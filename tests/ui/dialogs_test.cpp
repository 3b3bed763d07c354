// The login, open-file and about dialogs in a real window system (Xvfb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "DialogResponder.h"
#include "LoginDialog.h"
#include "OpenFileDialog.h"
#include "StreamAboutDialog.h"

using namespace Corvanex;
using test::DialogResponder;

namespace {

// Opens each dialog for real with exec and lets a DialogResponder act as the user from inside that
// modal loop. Responses are pushed before exec, since exec does not return until the dialog is
// closed. The tests then compare the accepted values from the getters with the text left in the
// fields, which may differ after a cancel. One QApplication serves all tests and is made on first
// use.
QApplication *App()
{
    static int argc = 1;
    static char name[] = "ui_dialogs_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

class Dialogs : public ::testing::Test {
protected:
    // Early enough here, because the dialogs are built inside the test bodies and the fixture has
    // no widget members.
    void SetUp() override { App(); }
};

TEST_F(Dialogs, LoginTakesTheTypedAddressAndAlwaysPort80)
{
    LoginDialog dlg;
    EXPECT_EQ(dlg.objectName(), "LoginDialog");
    EXPECT_EQ(dlg.windowTitle(), "Corvanex");
    auto *ip = dlg.findChild<QLineEdit *>("edIPAddress");
    auto *port = dlg.findChild<QLineEdit *>("edPort");
    ASSERT_TRUE(ip && port);
    EXPECT_EQ(ip->text(), "255.255.255.255");
    EXPECT_FALSE(port->isEnabled());
    // The address shown at the start is just the field's text; Ip stays empty until the dialog has
    // been accepted.
    EXPECT_EQ(dlg.Ip(), QString());

    dlg.SetAddress("10.0.0.0", "80");
    EXPECT_EQ(ip->text(), "10.0.0.0");
    port->setText("8080");  // cannot happen through the UI; the accepted port ignores it anyway

    DialogResponder r;
    bool sawDisabledPort = false;
    // Pushed first so that it looks at the port field while the dialog is open, before the next
    // response accepts and closes it.
    r.Push(DialogResponder::Inspect([&](QWidget *w) {
        sawDisabledPort = !w->findChild<QLineEdit *>("edPort")->isEnabled();
    }));
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", " not an address "));
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_TRUE(sawDisabledPort);
    EXPECT_EQ(dlg.Ip(), " not an address ") << "taken exactly as typed";
    // The field held "8080" when the dialog was accepted, so this shows that the port is not taken
    // from the text.
    EXPECT_EQ(dlg.Port(), "80");

    // Cancel leaves the members as they were; the kept dialog shows the last text.
    r.Push(DialogResponder::SetTextAndAccept("edIPAddress", "127.0.0.9"));
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    r.Push(DialogResponder::Reject());
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(dlg.Ip(), "127.0.0.9");
    EXPECT_EQ(ip->text(), "127.0.0.9");
}

TEST_F(Dialogs, OpenFileFrameRateIsCorrectedOnLeavingAndOnAccept)
{
    OpenFileDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), "Open");
    EXPECT_EQ(dlg.FrameRate(), 30);
    auto *rate = dlg.findChild<QLineEdit *>("edFrameRate");
    auto *path = dlg.findChild<QLineEdit *>("edFilePath");
    ASSERT_TRUE(rate && path);
    EXPECT_TRUE(path->isReadOnly());
    EXPECT_EQ(rate->maxLength(), 4);

    // What is typed, what the field must show afterwards and the rate that is accepted. Zero,
    // negative and non-numeric text all become 1; 9999 is the largest number that fits the field's
    // 4 characters.
    struct Case {
        const char *typed;
        const char *shown;
        int accepted;
    } cases[] = {{"0", "1", 1}, {"-5", "1", 1}, {"abc", "1", 1}, {"25", "25", 25}, {"9999", "9999", 9999}};
    DialogResponder r;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Leaving the field corrects it...
        rate->setText(c.typed);
        // Setting the text from code does not emit editingFinished, so the signal is raised by
        // hand to stand for the user leaving the field.
        QMetaObject::invokeMethod(rate, "editingFinished");
        EXPECT_EQ(rate->text(), c.shown);
        // ...and accepting without leaving it corrects it too (a 0 would divide by zero later).
        r.Push([&](QWidget *w) {
            w->findChild<QLineEdit *>("edFrameRate")->setText(c.typed);
            w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            return true;
        });
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
        EXPECT_EQ(dlg.FrameRate(), c.accepted);
        EXPECT_EQ(rate->text(), c.shown);
    }
}

TEST_F(Dialogs, OpenFileCancelRestoresTheLastAcceptedPath)
{
    OpenFileDialog dlg;
    auto *path = dlg.findChild<QLineEdit *>("edFilePath");
    DialogResponder r;
    // A browse in this run puts its choice into the path field; the field is
    // read-only to the user, so the test writes it as the browse would.
    r.Push([&](QWidget *w) {
        // Acts just on the dialog under test and returns false for another widget.
        if (w != &dlg)
            return false;
        path->setText("/rec/first.svac3");
        dlg.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return true;
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.FilePath(), "/rec/first.svac3");
    r.Push([&](QWidget *w) {
        if (w != &dlg)
            return false;
        // Changes the field and then cancels, so the field and FilePath would disagree if the
        // dialog did not put the accepted path back.
        path->setText("/rec/second.svac3");
        dlg.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        return true;
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_EQ(path->text(), "/rec/first.svac3") << "cancel restores the last accepted path";
    EXPECT_EQ(dlg.FilePath(), "/rec/first.svac3");
    // An empty path is accepted as it is: playback reports it later.
    r.Push([&](QWidget *w) {
        path->setText("");
        w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        return true;
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.FilePath(), "");
}

TEST_F(Dialogs, AboutShowsVersionAndBuildTime)
{
    StreamAboutDialog dlg;
    EXPECT_EQ(dlg.windowTitle(), "About Corvanex Tools");
    EXPECT_EQ(dlg.findChild<QLabel *>("toolName")->text(), "Corvanex Tools");
    EXPECT_EQ(dlg.findChild<QLabel *>("toolVersion")->text(), "V1.0.48.2");
    const QString compiled = dlg.findChild<QLabel *>("compileTime")->text();
    // Month name, day, year and time, the layout of __DATE__ and __TIME__. The class [ 0-9] is
    // needed because __DATE__ pads a day below 10 with a space.
    EXPECT_TRUE(QRegularExpression("^Compile : [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}$")
                    .match(compiled)
                    .hasMatch())
        << compiled.toStdString();
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
}

} // namespace

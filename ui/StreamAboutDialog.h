/*
 * Declares a dialog that owns its form and offers its version through a static call, readable
 * without creating the dialog.
 */
#ifndef CORVANEX_STREAM_ABOUT_DIALOG_H
#define CORVANEX_STREAM_ABOUT_DIALOG_H

#include <QDialog>

namespace Ui {
class StreamAboutDialog;
}

namespace Corvanex {

class StreamAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit StreamAboutDialog(QWidget *parent = nullptr);
    ~StreamAboutDialog() override;

    static const char *Version() { return "1.0.48.2"; }

private:
    Ui::StreamAboutDialog *m_pUi;
};

} // namespace Corvanex

#endif

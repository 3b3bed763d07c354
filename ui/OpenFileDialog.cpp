#include "OpenFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "ui_OpenFileDialog.h"

namespace Corvanex {

OpenFileDialog::OpenFileDialog(QWidget *parent) : QDialog(parent), m_pUi(new Ui::OpenFileDialog)
{
    m_pUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(m_pUi->btnOpenFile, SIGNAL(clicked()), this, SLOT(OnBtnOpenFileClicked()));
    connect(m_pUi->buttonBox, SIGNAL(accepted()), this, SLOT(OnButtonBoxAccepted()));
    connect(m_pUi->buttonBox, SIGNAL(rejected()), this, SLOT(OnButtonBoxRejected()));
    connect(m_pUi->edFrameRate, SIGNAL(editingFinished()), this, SLOT(OnFrameRateEditingFinished()));
}

OpenFileDialog::~OpenFileDialog()
{
    delete m_pUi;
}

void OpenFileDialog::OnBtnOpenFileClicked()
{
    QString startDir = QStringLiteral("D:/");
    if (!m_pUi->edFilePath->text().isEmpty())
        startDir = QFileInfo(m_pUi->edFilePath->text()).path();
    const QString chosen =
        QFileDialog::getOpenFileName(this, tr("Open a record file"), startDir, tr("video files(*.svac3)"));
    if (!chosen.isEmpty())
        m_pUi->edFilePath->setText(chosen);
}

int OpenFileDialog::CorrectedFrameRate() const
{
    int rate = m_pUi->edFrameRate->text().toInt();  // not a number reads as 0
    return rate <= 0 ? 1 : rate;
}

void OpenFileDialog::OnFrameRateEditingFinished()
{
    m_pUi->edFrameRate->setText(QString::number(CorrectedFrameRate()));
}

void OpenFileDialog::OnButtonBoxAccepted()
{
    m_strFilePath = m_pUi->edFilePath->text();
    m_s32FrameRate = CorrectedFrameRate();
    m_pUi->edFrameRate->setText(QString::number(m_s32FrameRate));
    accept();
}

void OpenFileDialog::OnButtonBoxRejected()
{
    m_pUi->edFilePath->setText(m_strFilePath);
    reject();
}

} // namespace Corvanex

/*
 * Shows the Advanced page and keeps its settings in public fields. The owner sets the fields and
 * calls UpdateControls to push them into the controls. User actions write back through the
 * connected slots. OnReportBugsClicked ties Show Logs to Report Bugs, both for clicks and for
 * UpdateControls. The log file controls are disabled but still filled and wired.
 */
#include "app/dialogs/advanced_settings_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cwchar>

#include "app/controls/rich_edit_utils.h"
#include "app/dialogs/dialog_texts.h"
#include "app/util/widget_utils.h"
#include "core/logger/log_level.h"
#include "core/util/text_utils.h"

using apputil::LoadDlgLabelString;
using apputil::LoadDlgLinkString;
using apputil::LoadDlgString;

CAdvancedSettingsDlg::CAdvancedSettingsDlg(const apputil::TDialogHost& host, QWidget* parent)
    : CSettingsPage(host, "112", parent)
{
    m_reportBugsBox = apputil::MakeControl<QCheckBox>(this, 2049);
    m_viewLogsBox = apputil::MakeControl<QCheckBox>(this, 2048);
    m_logFileBox = apputil::MakeControl<QCheckBox>(this, 2039);
    m_levelLabel = apputil::MakeControl<QLabel>(this, 1050);
    m_levels = apputil::MakeControl<QComboBox>(this, 1051);
    m_pathLabel = apputil::MakeControl<QLabel>(this, 1053);
    m_pathEdit = apputil::MakeControl<QLineEdit>(this, 1052);
    m_pathEdit->setReadOnly(true);
    m_sizeLabel = apputil::MakeControl<QLabel>(this, 1055);
    m_sizeEdit = apputil::MakeControl<QLineEdit>(this, 1056);
    m_viewLogFile = apputil::MakeLinkLabel(this, 1069);

    // Entries run from Trace down to Off, each with its level number as data, which UpdateControls
    // matches with SelectComboItemByData.
    for (int level = tarvell::logger::LogLevelTrace; level >= tarvell::logger::LogLevelOff; --level)
        m_levels->addItem(QString::fromWCharArray(tarvell::logger::GetLogLevelName(level)), level);
    // The program writes no log file.
    for (QWidget* w : {static_cast<QWidget*>(m_logFileBox), static_cast<QWidget*>(m_pathLabel),
                       static_cast<QWidget*>(m_pathEdit), static_cast<QWidget*>(m_sizeLabel),
                       static_cast<QWidget*>(m_sizeEdit), static_cast<QWidget*>(m_viewLogsBox)})
        w->setEnabled(false);

    // activated fires only for user choices, not for the selection UpdateControls makes.
    connect(m_levels, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_logLevel = m_levels->itemData(index).toInt();
    });
    connect(m_reportBugsBox, &QCheckBox::clicked, this, &CAdvancedSettingsDlg::OnReportBugsClicked);
    connect(m_viewLogsBox, &QCheckBox::clicked, this, [this](bool checked) { m_showViewLogs = checked; });
    connect(m_logFileBox, &QCheckBox::clicked, this, [this](bool checked) { m_useLogFile = checked; });
    // textEdited ignores the text SetWindowInt writes; a text MaxSizeFromText rejects keeps the
    // last valid size.
    connect(m_sizeEdit, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_logFileMaxSize = MaxSizeFromText(t, m_logFileMaxSize); });
    connect(m_viewLogFile, &QLabel::linkActivated, this, &CAdvancedSettingsDlg::OnViewLogFileClick);

    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(m_reportBugsBox), static_cast<QWidget*>(m_viewLogsBox),
                       static_cast<QWidget*>(m_logFileBox), static_cast<QWidget*>(m_levelLabel),
                       static_cast<QWidget*>(m_levels), static_cast<QWidget*>(m_pathLabel),
                       static_cast<QWidget*>(m_pathEdit), static_cast<QWidget*>(m_sizeLabel),
                       static_cast<QWidget*>(m_sizeEdit), static_cast<QWidget*>(m_viewLogFile)})
        layout->addWidget(w);
    m_levels->setMaximumWidth(220);
    m_sizeEdit->setMaximumWidth(160);
    layout->addStretch(1);

    UpdateCultureTexts();
    // Besides filling the controls, this re-enables Show Logs, which was disabled with the log
    // file controls above, when Report Bugs is on.
    UpdateControls();
}

int CAdvancedSettingsDlg::MaxSizeFromText(const QString& text, int current)
{
    const std::wstring wide = text.toStdWString();
    if (!tarvell::util::IsIntegerText(wide))
        return current;
    // The range check before the cast turns an over-large number such as 99999999999 into current
    // instead of an int conversion.
    const double value = std::wcstod(wide.c_str(), nullptr);
    if (value < -2147483648.0 || value > 2147483647.0)
        return current;
    const int size = static_cast<int>(value);
    // "2048" gives 2048, while "49" or "60000" keep current.
    return size >= 50 && size <= 50000 ? size : current;
}

void CAdvancedSettingsDlg::UpdateControls()
{
    m_reportBugsBox->setChecked(m_showReportBugs);
    m_viewLogsBox->setChecked(m_showViewLogs);
    m_logFileBox->setChecked(m_useLogFile);
    // Runs after the boxes are set, so the Report Bugs rule can uncheck and disable Show Logs and
    // clear m_showViewLogs.
    OnReportBugsClicked(m_showReportBugs);
    tarvell::util::SetWindowInt(m_sizeEdit, m_logFileMaxSize);
    // A level missing from the list leaves the selection as it was.
    SelectComboItemByData(m_levels, m_logLevel);
    // The path is shown only when the host supplies logFilePath.
    if (m_host.logFilePath)
        m_pathEdit->setText(QString::fromStdWString(m_host.logFilePath()));
}

void CAdvancedSettingsDlg::OnReportBugsClicked(bool checked)
{
    m_showReportBugs = checked;
    // Show Logs is offered only together with Report Bugs.
    if (checked) {
        m_viewLogsBox->setEnabled(true);
    } else {
        // Turning Report Bugs off unchecks Show Logs and clears its field; turning it on only
        // enables the box.
        m_viewLogsBox->setChecked(false);
        m_viewLogsBox->setEnabled(false);
        m_showViewLogs = false;
    }
}

void CAdvancedSettingsDlg::OnViewLogFileClick()
{
    if (!m_host.logFilePath)
        return;
    const QFileInfo file(QString::fromStdWString(m_host.logFilePath()));
    // Only an existing file, not a folder, is handed to the host as a local file URL.
    if (file.exists() && !file.isDir())
        apputil::OpenHostUrl(m_host, QUrl::fromLocalFile(file.absoluteFilePath()));
}

void CAdvancedSettingsDlg::UpdateCultureTexts()
{
    m_reportBugsBox->setText(LoadDlgString(100220, L"Show Button to Report Bugs"));
    m_viewLogsBox->setText(LoadDlgString(100221, L"Show Button to View Logs"));
    m_logFileBox->setText(LoadDlgString(100222, L"Write Logs Into File"));
    m_levelLabel->setText(LoadDlgLabelString(100223, L"Log Level"));
    m_pathLabel->setText(LoadDlgLabelString(100224, L"Log File"));
    m_sizeLabel->setText(LoadDlgLabelString(100225, L"Log File Maximum Size (KB)"));
    m_viewLogFile->setText(LoadDlgLinkString(100226, L"View Log File"));
}

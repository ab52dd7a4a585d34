/*
 * Refreshes the main dialog's visible texts and button looks from the current language and
 * settings. UpdateCultureTexts reloads labels, check boxes, buttons and tooltips through ResText
 * and LabelText, each with an English fallback, and redraws the pieces that carry state (download
 * caption, status line, video information) from values the dialog keeps. ApplyViewSettings reads
 * the display options and sets button images, visibility, hints and the proxy refresh flag.
 */
#include "app/main/main_dlg_shared.h"

void CMainDlg::UpdateCultureTexts()
{
    LogTrace(Logger()) << L"Set culture";
    m_labelUrl->setText(ResText(100001, L"Enter a YouTube URL"));
    m_labelOutputDir->setText(LabelText(100002, L"Output Directory"));
    m_labelFiles->setText(LabelText(100003, L"Video Files To Download"));
    m_labelSections->setText(LabelText(100004, L"Number Of File Sections"));
    m_downloadImmediatelyBox->setText(ResText(100005, L"Download File Immediately"));
    m_shutdownBox->setText(ResText(100270, L"Shutdown After Download Is Complete"));
    // The button, the status line and the video information show what they
    // showed, in the new language.
    m_downloadButton->setText(ResText(m_downloadCaptionId, m_downloadCaption));
    // The status line is rewritten only when a status text source is set, and it keeps its current
    // color.
    if (m_statusText)
        SetRichEditText(m_statusLine, m_statusText(), m_statusColor);
    // The video information is rebuilt only while its box is shown, from a snapshot of the shared
    // state record taken through Get.
    if (!m_infoBox->isHidden()) {
        const _TCurrState state = m_state.Get();
        ShowVideoInfo(state.item, state.files.size(), state.errorText);
    }
    // The about action may not exist, hence the null check.
    if (m_aboutAction != nullptr)
        m_aboutAction->setText(ResText(101, L"&About Clipvane..."));
    m_settingsButton->setText(ResText(100034, L"Settings"));
    m_reportBugsButton->setText(ResText(100038, L"Report Bugs"));
    m_showLogsButton->setText(ResText(100039, L"Show Logs"));
    m_toolTips->SetToolLabel(IDC_PASTE, ResText(100080, L"Paste URL into application"));
    m_toolTips->SetToolLabel(IDC_OPEN_URL, ResText(100082, L"Open URL"));
    m_toolTips->SetToolLabel(IDC_OPEN_OUTPUT_DIR, ResText(100084, L"Open output directory"));
    m_toolTips->SetToolLabel(IDC_DOWNLOAD, ResText(100086, L"Start/Stop operation"));
}

void CMainDlg::ApplyViewSettings()
{
    const bool showIcon = ReadBool(names::kShowIconOnButton, true);
    const bool showHint = ReadBool(names::kShowHintOnButton, true);
    const bool showReport = ReadBool(names::kShowBtnReportBugs, false);
    const bool showLogs = ReadBool(names::kShowBtnViewLogs, false);
    const bool allowShutdown = ReadBool(names::kAllowUsersToShutdown, false);
    // With icons on, the small buttons get empty text. With icons off they fall back to the short
    // texts "P", "..." or "." so they still show something.
    const QString empty;
    const QString paste = QStringLiteral("P");
    const QString dots = QStringLiteral("...");
    const QString dot = QStringLiteral(".");
    SetButtonImage(m_downloadButton, 140, nullptr, showIcon);
    SetButtonImage(m_settingsButton, 137, nullptr, showIcon);
    SetButtonImage(m_pasteButton, 144, showIcon ? &empty : &paste, showIcon);
    SetButtonImage(m_openUrlButton, 143, showIcon ? &empty : &dots, showIcon);
    SetButtonImage(m_browseButton, 133, showIcon ? &empty : &dots, showIcon);
    SetButtonImage(m_openDirButton, 141, showIcon ? &empty : &dot, showIcon);
    SetButtonImage(m_reportBugsButton, 142, nullptr, showIcon);
    SetButtonImage(m_showLogsButton, 138, nullptr, showIcon);
    m_reportBugsButton->setVisible(showReport);
    // The log button appears only when both the report and the log options are on.
    m_showLogsButton->setVisible(showReport && showLogs);
    m_shutdownBox->setVisible(allowShutdown);
    {
        // The proxy value is guarded by its own lock, so the refresh flag is set only while
        // holding it.
        std::lock_guard g(m_proxy);
        m_proxy.Value().refresh = true;
    }
    m_toolTips->Activate(showHint);
    LogTrace(Logger()) << L"Application settings were changed";
}

#pragma once
// The Advanced page: the Report Bugs and Show Logs buttons of the main
// window (Show Logs only together with Report Bugs), the log level, and the
// log file settings, which are shown disabled because the program writes no
// log file.
#include <QLabel>

#include "app/dialogs/settings_page.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class CAdvancedSettingsDlg : public apputil::CSettingsPage {
    Q_OBJECT
public:
    CAdvancedSettingsDlg(const apputil::TDialogHost& host, QWidget* parent = nullptr);

    void UpdateControls();
    void UpdateCultureTexts() override;

    // The size a typed text gives: an integer text within the 32-bit range
    // whose value lies in 50..50000, else `current`.
    static int MaxSizeFromText(const QString& text, int current);

    bool m_showReportBugs = false;
    bool m_showViewLogs = false;
    bool m_useLogFile = false;
    int m_logFileMaxSize = 1000;
    int m_logLevel = 0;

private:
    void OnReportBugsClicked(bool checked);
    void OnViewLogFileClick();

    QCheckBox* m_reportBugsBox = nullptr; // 2049
    QCheckBox* m_viewLogsBox = nullptr;   // 2048
    QCheckBox* m_logFileBox = nullptr;    // 2039
    QLabel* m_levelLabel = nullptr;       // 1050
    QComboBox* m_levels = nullptr;        // 1051
    QLabel* m_pathLabel = nullptr;        // 1053
    QLineEdit* m_pathEdit = nullptr;      // 1052
    QLabel* m_sizeLabel = nullptr;        // 1055
    QLineEdit* m_sizeEdit = nullptr;      // 1056
    QLabel* m_viewLogFile = nullptr;      // 1069
};

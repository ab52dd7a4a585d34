#pragma once
// The Shortcut Keys page: the main window's four shortcuts with their
// descriptions, read-only.
#include "app/dialogs/settings_page.h"

class QTableWidget;

class CShortkeysSettingsDlg : public apputil::CSettingsPage {
    Q_OBJECT
public:
    CShortkeysSettingsDlg(const apputil::TDialogHost& host, QWidget* parent = nullptr);

    void UpdateCultureTexts() override;

private:
    QTableWidget* m_list = nullptr; // 1219
};

#pragma once
// The View page: the visual style of every window, the tab style and tab
// position of the settings sheet, and pictures and hints on buttons. The
// values take effect when the sheet applies them.
#include <QLabel>

#include "app/dialogs/settings_page.h"

class QCheckBox;
class QComboBox;

class CViewSettingsDlg : public apputil::CSettingsPage {
    Q_OBJECT
public:
    CViewSettingsDlg(const apputil::TDialogHost& host, QWidget* parent = nullptr);

    void UpdateControls();
    void UpdateCultureTexts() override;

    int m_visualStyle = 5;
    int m_tabStyle = 0;
    int m_tabsLocation = 1;
    bool m_showIcons = true;
    bool m_showHints = true;

private:
    QCheckBox* m_iconsBox = nullptr;  // 3106
    QCheckBox* m_hintsBox = nullptr;  // 3107
    QLabel* m_styleLabel = nullptr;   // 2063
    QComboBox* m_styles = nullptr;    // 2064
    QLabel* m_tabStyleLabel = nullptr; // 2065
    QComboBox* m_tabStyles = nullptr; // 3068
    QLabel* m_locationLabel = nullptr; // 3067
    QComboBox* m_locations = nullptr; // 3070
};

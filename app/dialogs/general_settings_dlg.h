#pragma once
// The General page: what happens after a download and which file the main
// window prefers, plus the URL history links, which act at once. The six
// values are read and written by the settings sheet; the page's own
// handlers only change the values, never the store.
#include <QComboBox>
#include <QLabel>
#include <map>

#include "app/dialogs/settings_page.h"

class QCheckBox;

class CGeneralSettingsDlg : public apputil::CSettingsPage {
    Q_OBJECT
public:
    CGeneralSettingsDlg(const apputil::TDialogHost& host, QWidget* parent = nullptr);

    void UpdateControls();
    void UpdateCultureTexts() override;

    bool m_playSound = true;
    bool m_showAlert = true;
    bool m_confirmStop = true;
    bool m_allowShutdown = false;
    int m_preferredFormat = 1005;
    int m_preferredFrame = 200;

private:
    void OnViewHistory();
    void OnReloadHistory();
    void OnClearHistory();

    QCheckBox* m_playSoundBox = nullptr;     // 2045
    QCheckBox* m_showAlertBox = nullptr;     // 2047
    QCheckBox* m_confirmStopBox = nullptr;   // 2050
    QCheckBox* m_allowShutdownBox = nullptr; // 2051
    QLabel* m_formatLabel = nullptr;         // 1065
    QComboBox* m_formats = nullptr;          // 1060
    QLabel* m_frameLabel = nullptr;          // 1066
    QComboBox* m_frames = nullptr;           // 1061
    QLabel* m_viewHistory = nullptr;         // 1064
    QLabel* m_reloadHistory = nullptr;       // 1068
    QLabel* m_clearHistory = nullptr;        // 1062
    QLabel* m_checkUpdates = nullptr;        // 1063
};

#pragma once
// The Language page: the eight interface languages. Picking one switches
// every window at once: the page tells its own culture holder, where the
// application's culture sink is registered while the page exists. The page
// does not hear language changes itself.
#include <QWidget>
#include <cstdint>

#include "app/dialogs/dialog_host.h"

class QComboBox;
class QLabel;

class CLanguageSettingsDlg : public QWidget, public tarvell::i18n::CCultureAdviseSinkHolder {
    Q_OBJECT
public:
    CLanguageSettingsDlg(const apputil::TDialogHost& host, QWidget* parent = nullptr);
    ~CLanguageSettingsDlg() override;

    void UpdateCultureTexts();
    // Selects the entry of m_language (the first when none matches).
    void UpdateControls();

    std::uint32_t m_language = 0;

private:
    void OnLanguageActivated(int index);

    const apputil::TDialogHost& m_host;
    QLabel* m_label = nullptr;     // 2060
    QComboBox* m_languages = nullptr; // 2062
};

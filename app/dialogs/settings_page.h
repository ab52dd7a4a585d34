#pragma once
// Shared pieces of the settings pages: the page base, which hears language
// changes through the application's culture holder from construction to
// destruction, and small widget helpers. User-interface thread only.
#include <QLabel>
#include <QWidget>
#include <cstdint>

#include "app/dialogs/dialog_host.h"

namespace apputil {

class CSettingsPage : public QWidget, public tarvell::i18n::CCultureAdviseSink {
    Q_OBJECT
public:
    CSettingsPage(const TDialogHost& host, const char* templateId, QWidget* parent);
    ~CSettingsPage() override;

    virtual void UpdateCultureTexts() = 0;
    void OnCultureChanged(std::uint32_t, std::int32_t) override { UpdateCultureTexts(); }

protected:
    const TDialogHost& m_host;
};

// A label that shows one link; linkActivated is its click. `label`: the
// label to set up (null: a new QLabel).
QLabel* MakeLinkLabel(QWidget* parent, int id, QLabel* label = nullptr);
// The widget's id as its object name.
void SetControlId(QObject* control, int id);
// A new child control named by its id.
template <class T>
T* MakeControl(QWidget* parent, int id)
{
    auto* control = new T(parent);
    SetControlId(control, id);
    return control;
}

} // namespace apputil

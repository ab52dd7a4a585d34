/*
 * Registers each settings page with the culture holder for as long as the page exists, so that a
 * language change reaches UpdateCultureTexts, and names controls by their numeric id.
 */
#include "app/dialogs/settings_page.h"

namespace apputil {

CSettingsPage::CSettingsPage(const TDialogHost& host, const char* templateId, QWidget* parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(QString::fromLatin1(templateId));
    // The destructor unregisters under the same null test, so the holder is never left pointing at
    // a destroyed page; m_host is a reference, so the host must outlive the page.
    if (m_host.cultureHolder != nullptr)
        m_host.cultureHolder->Advise(this);
}

CSettingsPage::~CSettingsPage()
{
    if (m_host.cultureHolder != nullptr)
        m_host.cultureHolder->Unadvise(this);
}

QLabel* MakeLinkLabel(QWidget* parent, int id, QLabel* label)
{
    // A label passed in is reused, so an existing widget can be turned into a link label.
    if (label == nullptr)
        label = new QLabel(parent);
    SetControlId(label, id);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

// The id becomes the decimal object name: 1219 gives "1219".
void SetControlId(QObject* control, int id) { control->setObjectName(QString::number(id)); }

} // namespace apputil

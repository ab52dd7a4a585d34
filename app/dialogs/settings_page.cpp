#include "app/dialogs/settings_page.h"

#include <QComboBox>

namespace apputil {

CSettingsPage::CSettingsPage(const TDialogHost& host, const char* templateId, QWidget* parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(QString::fromLatin1(templateId));
    if (m_host.cultureHolder != nullptr)
        m_host.cultureHolder->Advise(this);
}

CSettingsPage::~CSettingsPage()
{
    if (m_host.cultureHolder != nullptr)
        m_host.cultureHolder->Unadvise(this);
}

QLabel* MakeLinkLabel(QWidget* parent, int id)
{
    auto* label = new QLabel(parent);
    SetControlId(label, id);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

bool SelectComboItemByData(QComboBox* combo, int data)
{
    if (combo == nullptr)
        return false;
    const int index = combo->findData(data);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

void SetControlId(QObject* control, int id) { control->setObjectName(QString::number(id)); }

} // namespace apputil

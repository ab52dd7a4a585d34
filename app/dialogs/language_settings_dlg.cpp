#include "app/dialogs/language_settings_dlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

#include "app/controls/rich_edit_utils.h"
#include "app/dialogs/dialog_texts.h"
#include "app/dialogs/settings_page.h"
#include "localisation/tables/culture_table.h"

CLanguageSettingsDlg::CLanguageSettingsDlg(const apputil::TDialogHost& host, QWidget* parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("108"));
    m_label = new QLabel(this);
    apputil::SetControlId(m_label, 2060);
    m_languages = new QComboBox(this);
    apputil::SetControlId(m_languages, 2062);
    for (const TCultureInfo& culture : g_SupportedCultures)
        m_languages->addItem(QString::fromWCharArray(culture.displayName.data(), static_cast<int>(culture.displayName.size())),
                             static_cast<int>(culture.lcid));
    if (m_languages->count() > 0)
        m_languages->setCurrentIndex(0);
    connect(m_languages, &QComboBox::activated, this, &CLanguageSettingsDlg::OnLanguageActivated);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_languages);
    layout->addStretch(1);
    layout->setAlignment(Qt::AlignTop);

    if (m_host.cultureSink != nullptr)
        Advise(m_host.cultureSink);
    UpdateCultureTexts();
    UpdateControls();
}

CLanguageSettingsDlg::~CLanguageSettingsDlg()
{
    if (m_host.cultureSink != nullptr)
        Unadvise(m_host.cultureSink);
}

void CLanguageSettingsDlg::UpdateCultureTexts()
{
    m_label->setText(apputil::LoadDlgLabelString(100201, L"Language"));
}

void CLanguageSettingsDlg::UpdateControls()
{
    if (!SelectComboItemByData(m_languages, static_cast<int>(m_language)) && m_languages->count() > 0)
        m_languages->setCurrentIndex(0);
}

void CLanguageSettingsDlg::OnLanguageActivated(int index)
{
    if (index < 0)
        return;
    m_language = static_cast<std::uint32_t>(m_languages->itemData(index).toInt());
    NotifyAll(m_language, 0);
    UpdateCultureTexts();
}

/*
 * Builds the View page and keeps its five choices in public fields. A user's click or selection
 * writes straight into the matching field. UpdateControls copies the fields back into the
 * controls, and UpdateCultureTexts sets every text and refills the tab-location list. Each combo
 * item carries its style or location number as item data, so the fields hold numbers rather than
 * list positions.
 */
#include "app/dialogs/view_settings_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QVBoxLayout>
#include <string>

#include "app/controls/rich_edit_utils.h"
#include "app/dialogs/dialog_texts.h"
#include "app/styles/visual_styles.h"

using apputil::LoadDlgLabelString;
using apputil::LoadDlgString;

CViewSettingsDlg::CViewSettingsDlg(const apputil::TDialogHost& host, QWidget* parent)
    : CSettingsPage(host, "109", parent)
{
    m_iconsBox = apputil::MakeControl<QCheckBox>(this, 3106);
    m_hintsBox = apputil::MakeControl<QCheckBox>(this, 3107);
    m_styleLabel = apputil::MakeControl<QLabel>(this, 2063);
    m_styles = apputil::MakeControl<QComboBox>(this, 2064);
    m_tabStyleLabel = apputil::MakeControl<QLabel>(this, 2065);
    m_tabStyles = apputil::MakeControl<QComboBox>(this, 3068);
    m_locationLabel = apputil::MakeControl<QLabel>(this, 3067);
    m_locations = apputil::MakeControl<QComboBox>(this, 3070);

    // Styles are added in order, so style 5 is the fifth item, at index 4, and carries 5 as its
    // data.
    for (int style = 1; style <= 9; ++style) {
        std::wstring name;
        apputil::GetVisualStyleName(name, style);
        m_styles->addItem(QString::fromStdWString(name), style);
    }
    m_styles->setCurrentIndex(0);
    // Only the tab styles that GetTabStyleName names are offered, so 2 and 3 are skipped.
    for (const int style : {0, 1, 4, 5, 6}) {
        std::wstring name;
        apputil::GetTabStyleName(name, style);
        m_tabStyles->addItem(QString::fromStdWString(name), style);
    }
    m_tabStyles->setCurrentIndex(0);

    // clicked and activated fire only on user actions, not on setChecked, setCurrentIndex or
    // clear. Because of this, UpdateControls and the refill in UpdateCultureTexts never write back
    // into the fields.
    connect(m_iconsBox, &QCheckBox::clicked, this, [this](bool checked) { m_showIcons = checked; });
    connect(m_hintsBox, &QCheckBox::clicked, this, [this](bool checked) { m_showHints = checked; });
    connect(m_styles, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_visualStyle = m_styles->itemData(index).toInt();
    });
    connect(m_tabStyles, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_tabStyle = m_tabStyles->itemData(index).toInt();
    });
    connect(m_locations, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_tabsLocation = m_locations->itemData(index).toInt();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_iconsBox);
    layout->addWidget(m_hintsBox);
    auto* grid = new QGridLayout;
    grid->addWidget(m_styleLabel, 0, 0);
    grid->addWidget(m_styles, 0, 1);
    grid->addWidget(m_tabStyleLabel, 1, 0);
    grid->addWidget(m_tabStyles, 1, 1);
    grid->addWidget(m_locationLabel, 2, 0);
    grid->addWidget(m_locations, 2, 1);
    // The empty third column takes the spare width, so the labels and combos keep their natural
    // size.
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    // Texts come first because the location combo has no items until UpdateCultureTexts adds them,
    // and UpdateControls could not select m_tabsLocation before that.
    UpdateCultureTexts();
    UpdateControls();
}

void CViewSettingsDlg::UpdateControls()
{
    m_iconsBox->setChecked(m_showIcons);
    m_hintsBox->setChecked(m_showHints);
    SelectComboItemByData(m_styles, m_visualStyle);
    SelectComboItemByData(m_tabStyles, m_tabStyle);
    SelectComboItemByData(m_locations, m_tabsLocation);
}

void CViewSettingsDlg::UpdateCultureTexts()
{
    m_styleLabel->setText(LoadDlgLabelString(100202, L"Visual Style"));
    m_tabStyleLabel->setText(LoadDlgLabelString(100203, L"Style of Tab Sheet"));
    m_locationLabel->setText(LoadDlgLabelString(100204, L"Tabs Location"));
    m_iconsBox->setText(LoadDlgString(100205, L"Show the Icons on Buttons"));
    m_hintsBox->setText(LoadDlgString(100206, L"Show the Hints on Buttons"));
    // Filled here, in the page's language; the selected position stays.
    int selected = m_locations->currentIndex();
    m_locations->clear();
    m_locations->addItem(LoadDlgString(100208, L"Tabs are located at the bottom"), 0);
    m_locations->addItem(LoadDlgString(100207, L"Tabs are located at the top"), 1);
    // The position is kept rather than the data because both items come back in the same order
    // each time. On the first call the list is empty, currentIndex is -1 and index 0 (bottom) is
    // taken; UpdateControls then selects the field's value, which is 1 (top) by default.
    m_locations->setCurrentIndex(selected < 0 ? 0 : selected);
}

/*
 * Shows a fixed, read-only two-column table of the main window's shortcuts, with the key text in
 * the first column and a translated description in the second. The constructor sets up the table
 * and fills it once; after that the culture holder's change notice refills it through
 * UpdateCultureTexts.
 */
#include "app/dialogs/shortkeys_settings_dlg.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/dialogs/dialog_texts.h"

using apputil::LoadDlgString;

namespace {

// keys is shown as written in every language; textId picks the translated description, and
// description is the default text passed to LoadDlgString with it.
struct TShortcut {
    const wchar_t* keys;
    std::uint32_t textId;
    const wchar_t* description;
};

const TShortcut kShortcuts[] = {
    {L"F5", 100053, L"Start/Stop downloading or URL recognizing"},
    {L"CTRL+D", 100054, L"Paste text from Clipboard into application"},
    {L"CTRL+F1", 100055, L"Open URL in the default browser"},
    {L"CTRL+F2", 100056, L"Open output directory"},
};

} // namespace

CShortkeysSettingsDlg::CShortkeysSettingsDlg(const apputil::TDialogHost& host, QWidget* parent)
    : CSettingsPage(host, "116", parent)
{
    m_list = new QTableWidget(0, 2, this);
    apputil::SetControlId(m_list, 1219);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setSectionsClickable(false);
    m_list->setColumnWidth(0, 100);
    m_list->setColumnWidth(1, 300);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    // The base class calls UpdateCultureTexts only on a language change, so the first fill happens
    // here.
    UpdateCultureTexts();
}

void CShortkeysSettingsDlg::UpdateCultureTexts()
{
    m_list->setHorizontalHeaderLabels(
        {LoadDlgString(100050, L"Shortcut Key"), LoadDlgString(100051, L"Description")});
    // Dropping all rows first makes each refill start empty, so repeated language changes do not
    // stack copies of the rows.
    m_list->setRowCount(0);
    for (const TShortcut& shortcut : kShortcuts) {
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        m_list->setItem(row, 0, new QTableWidgetItem(QString::fromWCharArray(shortcut.keys)));
        m_list->setItem(row, 1, new QTableWidgetItem(LoadDlgString(shortcut.textId, shortcut.description)));
    }
}

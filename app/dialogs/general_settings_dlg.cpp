#include "app/dialogs/general_settings_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/controls/rich_edit_utils.h"
#include "app/controls/link_ex_ctrl.h"
#include "app/dialogs/dialog_texts.h"
#include "app/util/widget_utils.h"
#include "recognition/dwnld/video_format.h"

using apputil::LoadDlgLabelString;
using apputil::LoadDlgLinkString;
using apputil::LoadDlgString;

namespace {

constexpr int kFrameIds[] = {10, 11, 12, 13, 14, 100, 101, 102, 200, 201, 300, 301, 501, 502, 701};

// The format's picture: its extension on a colour of its own, 32 x 16.
QIcon MakeFormatIcon(int format)
{
    static const QColor kColours[] = {QColor(90, 90, 160), QColor(40, 120, 200), QColor(150, 60, 120),
                                      QColor(110, 110, 110), QColor(50, 150, 70), QColor(60, 100, 140),
                                      QColor(30, 80, 170), QColor(200, 70, 40), QColor(120, 140, 40)};
    std::wstring extension;
    tarvell::dwnld::GetMediaFormatExtension(extension, format - tarvell::dwnld::kVideoFormatFirst);
    return apputil::MakeFormatBadge(QString::fromStdWString(extension),
                                    kColours[(format - tarvell::dwnld::kVideoFormatFirst) % 9]);
}

} // namespace

CGeneralSettingsDlg::CGeneralSettingsDlg(const apputil::TDialogHost& host, QWidget* parent)
    : CSettingsPage(host, "110", parent)
{
    auto makeBox = [this](int id, bool& value) {
        auto* box = new QCheckBox(this);
        apputil::SetControlId(box, id);
        connect(box, &QCheckBox::clicked, this, [&value](bool checked) { value = checked; });
        return box;
    };
    m_playSoundBox = makeBox(2045, m_playSound);
    m_showAlertBox = makeBox(2047, m_showAlert);
    m_confirmStopBox = makeBox(2050, m_confirmStop);
    m_allowShutdownBox = makeBox(2051, m_allowShutdown);

    m_formatLabel = apputil::MakeControl<QLabel>(this, 1065);
    m_formats = apputil::MakeControl<QComboBox>(this, 1060);
    m_formats->setIconSize(QSize(32, 16));
    for (int format = tarvell::dwnld::kVideoFormatFirst; format <= tarvell::dwnld::kVideoFormatLast; ++format) {
        std::wstring name;
        tarvell::dwnld::GetMediaFormatName(name, format - tarvell::dwnld::kVideoFormatFirst);
        m_formats->addItem(MakeFormatIcon(format), QString::fromStdWString(name), format);
    }
    connect(m_formats, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_preferredFormat = m_formats->itemData(index).toInt();
    });

    m_frameLabel = apputil::MakeControl<QLabel>(this, 1066);
    m_frames = apputil::MakeControl<QComboBox>(this, 1061);
    for (const int frame : kFrameIds) {
        std::wstring text;
        if (tarvell::dwnld::FormatFrameSize(frame, text))
            m_frames->addItem(QString::fromStdWString(text), frame);
    }
    connect(m_frames, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            m_preferredFrame = m_frames->itemData(index).toInt();
    });

    m_viewHistory = apputil::MakeLinkLabel(this, 1064);
    m_reloadHistory = apputil::MakeLinkLabel(this, 1068);
    m_clearHistory = apputil::MakeLinkLabel(this, 1062);
    m_checkUpdates = apputil::MakeLinkLabel(this, 1063, new tarvell::mfc::CLinkExCtrl(this));
    // Shown, inert: a disabled link reads as grey text, which the label
    // draws only for plain text (rich text keeps the live link colour).
    m_checkUpdates->setTextFormat(Qt::PlainText);
    m_checkUpdates->setTextInteractionFlags(Qt::NoTextInteraction);
    m_checkUpdates->setEnabled(false);
    connect(m_viewHistory, &QLabel::linkActivated, this, &CGeneralSettingsDlg::OnViewHistory);
    connect(m_reloadHistory, &QLabel::linkActivated, this, &CGeneralSettingsDlg::OnReloadHistory);
    connect(m_clearHistory, &QLabel::linkActivated, this, &CGeneralSettingsDlg::OnClearHistory);

    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(m_playSoundBox), static_cast<QWidget*>(m_showAlertBox),
                       static_cast<QWidget*>(m_confirmStopBox), static_cast<QWidget*>(m_allowShutdownBox)})
        layout->addWidget(w);
    auto* grid = new QGridLayout;
    grid->addWidget(m_formatLabel, 0, 0);
    grid->addWidget(m_formats, 0, 1);
    grid->addWidget(m_frameLabel, 1, 0);
    grid->addWidget(m_frames, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    for (QWidget* w : {m_viewHistory, m_reloadHistory, m_clearHistory, m_checkUpdates})
        layout->addWidget(w);
    layout->addStretch(1);

    UpdateCultureTexts();
    UpdateControls();
}

void CGeneralSettingsDlg::UpdateControls()
{
    m_playSoundBox->setChecked(m_playSound);
    m_showAlertBox->setChecked(m_showAlert);
    m_confirmStopBox->setChecked(m_confirmStop);
    m_allowShutdownBox->setChecked(m_allowShutdown);
    SelectComboItemByData(m_formats, m_preferredFormat);
    SelectComboItemByData(m_frames, m_preferredFrame);
}

void CGeneralSettingsDlg::UpdateCultureTexts()
{
    m_playSoundBox->setText(LoadDlgString(100260, L"Play Sound When Complete"));
    m_showAlertBox->setText(LoadDlgString(100261, L"Show Alert When Complete"));
    m_confirmStopBox->setText(LoadDlgString(100262, L"Show Confirm Dialog to Stop Download"));
    m_allowShutdownBox->setText(LoadDlgString(100269, L"Allow Users To Shutdown"));
    m_formatLabel->setText(LoadDlgLabelString(100263, L"Preferred Video Format"));
    m_frameLabel->setText(LoadDlgLabelString(100264, L"Preferred Video Frame Size"));
    m_clearHistory->setText(LoadDlgLinkString(100265, L"Clear History"));
    m_viewHistory->setText(LoadDlgLinkString(100267, L"View History"));
    m_reloadHistory->setText(LoadDlgLinkString(100268, L"Reload History"));
    m_checkUpdates->setText(LoadDlgString(100266, L"Check for Updates"));
}

void CGeneralSettingsDlg::OnViewHistory()
{
    if (m_host.openUrlHistoryFile)
        m_host.openUrlHistoryFile();
}

void CGeneralSettingsDlg::OnReloadHistory()
{
    if (m_host.loadUrlHistory)
        m_host.loadUrlHistory();
    if (m_host.notifyMainWindow)
        m_host.notifyMainWindow(604);
}

void CGeneralSettingsDlg::OnClearHistory()
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, LoadDlgString(100392, L"Clear History"), LoadDlgString(100393, L"Are you sure you want to delete history?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (m_host.clearUrlHistory)
        m_host.clearUrlHistory();
    if (m_host.saveUrlHistory)
        m_host.saveUrlHistory();
    if (m_host.notifyMainWindow)
        m_host.notifyMainWindow(603);
}

#include "app/main/main_dlg.h"

#include <cmath>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/controls/combo_box_file_ctrl.h"
#include "app/controls/combo_box_url_ctrl.h"
#include "app/controls/custom_tool_tip_ctrl.h"
#include "app/controls/desktop_alert_wnd.h"
#include "app/controls/gdi_pic_box_for_file_ctrl.h"
#include "app/controls/rich_edit_utils.h"
#include "app/controls/shell_opener.h"
#include "app/controls/static_ex_ctrl.h"
#include "app/main/main_messages.h"
#include "app/main/main_texts.h"
#include "app/main/output_file.h"
#include "app/main/proxy_settings.h"
#include "app/power/shutdown_due.h"
#include "app/util/file_name_utils.h"
#include "app/util/widget_utils.h"
#include "core/io/stream_base.h"
#include "core/io/stream_file.h"
#include "core/logger/log_record.h"
#include "core/settings/settings_changer.h"
#include "core/settings/settings_provider.h"
#include "core/util/os_version.h"
#include "core/util/path_utils.h"
#include "core/util/sys_utils.h"
#include "core/util/text_utils.h"
#include "download/http/url_helpers.h"
#include "localisation/errors/err_msg_builder.h"
#include "localisation/errors/system_messages.h"
#include "localisation/names/setting_names.h"
#include "recognition/dwnld/video_format.h"

using namespace mainmsg;
using tarvell::dwnld::TMediaFile;
using tarvell::dwnld::TMediaItem;
using tarvell::logger::LogDebug;
using tarvell::logger::LogError;
using tarvell::logger::LogInformation;
using tarvell::logger::LogTrace;
using tarvell::logger::LogWarning;
namespace names = tarvell::names;
namespace fs = std::filesystem;

namespace {

using TStateLock = std::lock_guard<tarvell::sys::CSafeDataHolder<CMainDlg::_TCurrState>>;

QString Q(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

std::wstring W(const QString& text)
{
    return text.toStdWString();
}

fs::path NativePath(const std::wstring& path)
{
    return fs::path(tarvell::util::WideToUtf8(path));
}

bool IsExistingFolder(const std::wstring& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_directory(NativePath(path), ec);
}

bool IsExistingFile(const std::wstring& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(NativePath(path), ec);
}

// A folder that exists or could be made, with every missing level.
bool IsUsableFolder(const std::wstring& path)
{
    if (path.empty())
        return false;
    if (IsExistingFolder(path))
        return true;
    std::error_code ec;
    fs::create_directories(NativePath(path), ec);
    return IsExistingFolder(path);
}

void RemoveFileIfExists(const std::wstring& path)
{
    if (!IsExistingFile(path))
        return;
    std::error_code ec;
    fs::remove(NativePath(path), ec);
}

// The folder of a file path, without its closing separator (the root keeps it).
std::wstring FolderOf(const std::wstring& path)
{
    std::wstring folder = tarvell::util::GetPathDirectory(path);
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    return folder;
}

std::wstring ResultText(TResult result)
{
    return tarvell::errhlp::FormatResult(result);
}

// The picture of a button: the program's artwork is the desktop theme's icons.
QIcon ButtonImage(int imageId)
{
    QStyle* style = QApplication::style();
    switch (imageId) {
    case 139: return style->standardIcon(QStyle::SP_MediaStop);
    case 140: return style->standardIcon(QStyle::SP_ArrowDown);
    case 137: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 144: return style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton);
    case 143: return style->standardIcon(QStyle::SP_CommandLink);
    case 133: return style->standardIcon(QStyle::SP_DirOpenIcon);
    case 141: return style->standardIcon(QStyle::SP_DirIcon);
    case 142: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case 138: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    default: return {};
    }
}

void SetButtonImage(QAbstractButton* button, int imageId, const QString* text, bool show)
{
    apputil::SetButtonTextAndImage(button, ButtonImage(imageId), text, show);
}

// The small picture of a file format in the file list.
QIcon MakeFormatImage(int formatId)
{
    std::wstring name = L"?";
    if (formatId >= tarvell::dwnld::kVideoFormatFirst && formatId <= tarvell::dwnld::kVideoFormatLast) {
        std::wstring extension;
        tarvell::dwnld::GetMediaFormatExtension(extension, formatId - tarvell::dwnld::kVideoFormatFirst);
        name = extension;
    }
    static const QColor colors[] = {QColor(0x80, 0x80, 0x80), QColor(0x2e, 0x7d, 0x32), QColor(0x15, 0x65, 0xc0),
                                    QColor(0x6a, 0x1b, 0x9a), QColor(0x8d, 0x6e, 0x63), QColor(0xc6, 0x28, 0x28),
                                    QColor(0x00, 0x83, 0x8f), QColor(0x45, 0x5a, 0x64), QColor(0xef, 0x6c, 0x00),
                                    QColor(0x5d, 0x40, 0x37)};
    const int index = formatId == 0 ? 0 : (formatId - tarvell::dwnld::kVideoFormatFirst + 1) % 10;
    QImage image(32, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colors[index]);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 15), 3, 3);
    QFont f = p.font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 32, 16), Qt::AlignCenter, Q(name).toUpper());
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

QPushButton* MakeButton(QWidget* parent, int id, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    return button;
}

// The section spin box with its edit field reachable as its own control.
class CSectionSpin : public QSpinBox {
public:
    explicit CSectionSpin(QWidget* parent) : QSpinBox(parent) {}
    QLineEdit* Editor() const { return lineEdit(); }
};

} // namespace

CMainDlg::CMainDlg(CMainDlgHost& host, CMainDlgEnvironment& environment, TMainDlgEngine engine, QWidget* parent)
    : QDialog(parent),
      m_host(host),
      m_environment(environment),
      m_entry1(*this, &CMainDlg::RunUrlRecognizer, L"URL recognizer is started", L"URL recognizer is finished"),
      m_entry10(*this, &CMainDlg::RunFileSizeProcessor, L"Processor to get file size is started",
                L"Processor to get file size is finished"),
      m_entry100(*this, &CMainDlg::RunStartStopListener, L"'Listener' is started", L"'Listener' is finished"),
      m_engine(std::move(engine)),
      m_mailer(environment.MakeMailer())
{
    m_thread1.SetRequestFunction(&m_entry1);
    m_thread1.SetRequestCallback(&m_entry1);
    m_thread10.SetRequestFunction(&m_entry10);
    m_thread10.SetRequestCallback(&m_entry10);
    m_thread100.SetRequestFunction(&m_entry100);
    m_thread100.SetRequestCallback(&m_entry100);
    if (auto* content = m_engine.contentDownloader.get()) {
        TResult r = 0;
        content->SetOutputStream(r, &m_outputFile);
        content->SetCallback(r, this);
        content->SetDownloaderFactory(r, m_engine.downloaderFactory.get());
        content->SetChunkInitializer(r, m_engine.sectionInitializer.get());
    }
    m_urlProcessor.SetCallback(this);
    m_urlProcessor.SetItemIdGenerator(&m_idGenerator);
    if (m_engine.registerRecognizers)
        m_recognizers = m_engine.registerRecognizers(m_urlProcessor);

    BuildControls();
    ConnectControls();
    OnInitDialog();
}

CMainDlg::~CMainDlg()
{
    m_windowExists = false;
    m_closing.Set(true);
    m_urlProcessor.Stop();
    m_thread1.Stop();
    StopWorkers();
    // The temporary thumbnail goes with the window.
    const std::wstring imagePath = m_state.Get().imagePath;
    RemoveFileIfExists(imagePath);
    if (m_alertWnd)
        delete m_alertWnd.data();
}

void CMainDlg::LogTraceLine(const wchar_t* text)
{
    LogTrace(Logger()) << text;
}

namespace {

// The setting's value, or the fallback when it cannot be read.
template <typename T, typename Getter>
T ReadSetting(tarvell::settings::CSettingsProvider* settings, const wchar_t* name, T fallback, Getter getter)
{
    T value = fallback;
    if (settings == nullptr || (settings->*getter)(name, value) != 0)
        return fallback;
    return value;
}

} // namespace

bool CMainDlg::ReadBool(const wchar_t* name, bool fallback)
{
    return ReadSetting(m_host.GetSettings(), name, fallback, &tarvell::settings::CSettingsProvider::GetBool);
}

std::int32_t CMainDlg::ReadInt(const wchar_t* name, std::int32_t fallback)
{
    return ReadSetting(m_host.GetSettings(), name, fallback, &tarvell::settings::CSettingsProvider::GetInt);
}

std::uint32_t CMainDlg::ReadULong(const wchar_t* name, std::uint32_t fallback)
{
    return ReadSetting(m_host.GetSettings(), name, fallback, &tarvell::settings::CSettingsProvider::GetULong);
}

std::wstring CMainDlg::ReadString(const wchar_t* name)
{
    return ReadSetting(m_host.GetSettings(), name, std::wstring(), &tarvell::settings::CSettingsProvider::GetString);
}

QWidget* CMainDlg::GetControl(int id) const
{
    return findChild<QWidget*>(QString::number(id));
}

void CMainDlg::BuildControls()
{
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("Clipvane"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    m_icon = QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
    setWindowIcon(m_icon);

    auto makeLabel = [this](int id, const QString& text) {
        auto* label = new tarvell::mfc::CStaticExCtrl(this);
        label->setObjectName(QString::number(id));
        label->setText(text);
        return label;
    };
    m_labelUrl = makeLabel(IDC_LABEL_URL, QStringLiteral("Enter a YouTube URL"));
    m_labelOutputDir = makeLabel(IDC_LABEL_OUTPUT_DIR, QStringLiteral("Output directory:"));
    m_labelFiles = makeLabel(IDC_LABEL_FILES, QStringLiteral("Video Files To Download:"));
    m_labelSections = makeLabel(IDC_LABEL_SECTIONS, QStringLiteral("Number Of File Sections:"));

    m_urlBox = new CComboBoxUrlCtrl(this);
    m_urlBox->setObjectName(QString::number(IDC_URL));
    m_pasteButton = MakeButton(this, IDC_PASTE, QStringLiteral("P"));
    m_openUrlButton = MakeButton(this, IDC_OPEN_URL, QStringLiteral("..."));

    m_outputDirBox = new tarvell::mfc::CComboBoxFileCtrl(this);
    m_outputDirBox->setObjectName(QString::number(IDC_OUTPUT_DIR));
    m_browseButton = MakeButton(this, IDC_BROWSE_OUTPUT_DIR, QStringLiteral("..."));
    m_openDirButton = MakeButton(this, IDC_OPEN_OUTPUT_DIR, QStringLiteral("."));

    m_fileList = new QComboBox(this);
    m_fileList->setObjectName(QString::number(IDC_FILES));
    m_fileList->setIconSize(QSize(32, 16));
    m_fileList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_fileList->setMinimumContentsLength(28);

    auto* spin = new CSectionSpin(this);
    m_sectionSpin = spin;
    m_sectionSpin->setObjectName(QString::number(IDC_SECTIONS_SPIN));
    m_sectionBox = spin->Editor();
    m_sectionBox->setObjectName(QString::number(IDC_SECTIONS));

    m_downloadImmediatelyBox = new QCheckBox(QStringLiteral("Download the file immediately "), this);
    m_downloadImmediatelyBox->setObjectName(QString::number(IDC_DOWNLOAD_IMMEDIATELY));
    m_shutdownBox = new QCheckBox(QStringLiteral("Shutdown after download is complete "), this);
    m_shutdownBox->setObjectName(QString::number(IDC_SHUTDOWN));

    m_statusLine = new QTextEdit(this);
    m_statusLine->setObjectName(QString::number(IDC_STATUS));
    m_statusLine->setReadOnly(true);
    m_statusLine->setFrameShape(QFrame::NoFrame);
    m_statusLine->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_statusLine->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_statusLine->setFixedHeight(m_statusLine->fontMetrics().lineSpacing() * 2 + 8);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(IDC_PROGRESS));
    m_progress->setTextVisible(false);

    m_infoBox = new QTextEdit(this);
    m_infoBox->setObjectName(QString::number(IDC_INFO));
    m_infoBox->setReadOnly(true);
    m_thumbnail = new tarvell::mfc::CGdiPicBoxForFileCtrl(this);
    m_thumbnail->setObjectName(QString::number(IDC_THUMBNAIL));
    m_thumbnail->setFixedSize(160, 120);

    auto* separator = new QFrame(this);
    separator->setObjectName(QString::number(IDC_SEPARATOR));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    m_downloadButton = MakeButton(this, IDC_DOWNLOAD, QStringLiteral("Download"));
    m_downloadButton->setMinimumWidth(120);
    m_settingsButton = MakeButton(this, IDC_SETTINGS, QStringLiteral("Settings"));
    m_reportBugsButton = MakeButton(this, IDC_REPORT_BUGS, QStringLiteral("Report Bugs"));
    m_showLogsButton = MakeButton(this, IDC_SHOW_LOGS, QStringLiteral("Show Logs"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_labelUrl, 0, 0, 1, 4);
    grid->addWidget(m_urlBox, 1, 0, 1, 2);
    grid->addWidget(m_pasteButton, 1, 2);
    grid->addWidget(m_openUrlButton, 1, 3);
    grid->addWidget(m_labelOutputDir, 2, 0, 1, 4);
    grid->addWidget(m_outputDirBox, 3, 0, 1, 2);
    grid->addWidget(m_browseButton, 3, 2);
    grid->addWidget(m_openDirButton, 3, 3);
    grid->addWidget(m_labelFiles, 4, 0);
    grid->addWidget(m_labelSections, 4, 1, 1, 3);
    grid->addWidget(m_fileList, 5, 0);
    grid->addWidget(m_sectionSpin, 5, 1, Qt::AlignLeft);
    auto* checks = new QHBoxLayout;
    checks->addWidget(m_downloadImmediatelyBox);
    checks->addWidget(m_shutdownBox);
    checks->addStretch(1);
    grid->addLayout(checks, 6, 0, 1, 4);
    auto* info = new QHBoxLayout;
    info->addWidget(m_thumbnail, 0, Qt::AlignTop);
    info->addWidget(m_infoBox, 1);
    grid->addLayout(info, 7, 0, 1, 4);
    grid->addWidget(m_statusLine, 8, 0, 1, 4);
    grid->addWidget(m_progress, 9, 0, 1, 4);
    grid->addWidget(separator, 10, 0, 1, 4);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_reportBugsButton);
    buttons->addWidget(m_showLogsButton);
    buttons->addStretch(1);
    buttons->addWidget(m_settingsButton);
    buttons->addWidget(m_downloadButton);
    grid->addLayout(buttons, 11, 0, 1, 4);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(7, 1);
    resize(690, 470);

    // The window menu of the desktop is not ours to extend; the About item
    // sits in the window's own context menu instead.
    const QString about = ResText(101, L"&About Clipvane...");
    if (!about.isEmpty()) {
        auto* action = new QAction(about, this);
        action->setObjectName(QStringLiteral("16"));
        connect(action, &QAction::triggered, this, &CMainDlg::OnAbout);
        addAction(action);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    m_toolTips = new CCustomToolTipCtrl(this);
    m_toolTips->SetTextLoader([](unsigned id, const wchar_t* english) { return ResText(id, english); });
}

void CMainDlg::ConnectControls()
{
    connect(m_pasteButton, &QPushButton::clicked, this, &CMainDlg::OnPasteUrl);
    connect(m_openUrlButton, &QPushButton::clicked, this, &CMainDlg::OnOpenUrl);
    connect(m_downloadButton, &QPushButton::clicked, this, &CMainDlg::OnDownload);
    connect(m_settingsButton, &QPushButton::clicked, this, &CMainDlg::OnSettings);
    connect(m_browseButton, &QPushButton::clicked, this, &CMainDlg::OnBrowseOutputDir);
    connect(m_reportBugsButton, &QPushButton::clicked, this, &CMainDlg::OnReportBugs);
    connect(m_showLogsButton, &QPushButton::clicked, this, &CMainDlg::OnShowLogs);
    connect(m_openDirButton, &QPushButton::clicked, this, &CMainDlg::OnOpenOutputDir);
    connect(m_downloadImmediatelyBox, &QCheckBox::clicked, this, &CMainDlg::OnDownloadImmediately);
    connect(m_shutdownBox, &QCheckBox::clicked, this, &CMainDlg::OnShutdownAfterComplete);
    connect(m_urlBox->lineEdit(), &QLineEdit::textEdited, this, &CMainDlg::OnUrlEditChange);
    connect(m_urlBox, QOverload<int>::of(&QComboBox::activated), this, &CMainDlg::OnUrlSelChange);
    connect(m_fileList, QOverload<int>::of(&QComboBox::activated), this, &CMainDlg::OnFileSelChange);
    // The workers read these two texts from the state record, never from the
    // widgets, so every change is copied there at once.
    connect(m_outputDirBox, &QComboBox::editTextChanged, this, [this](const QString& text) {
        TStateLock g(m_state);
        m_state.Value().outputDirText = W(text);
    });
    connect(m_sectionBox, &QLineEdit::textChanged, this, [this](const QString& text) {
        TStateLock g(m_state);
        m_state.Value().sectionText = W(text);
        m_state.Value().hasSectionBox = true;
    });

    struct TShortcut {
        QKeySequence keys;
        void (CMainDlg::*handler)();
    };
    const TShortcut shortcuts[] = {
        {QKeySequence(Qt::Key_F5), &CMainDlg::OnStartKey},
        {QKeySequence(Qt::CTRL | Qt::Key_D), &CMainDlg::OnPasteUrl},
        {QKeySequence(Qt::CTRL | Qt::Key_F1), &CMainDlg::OnOpenUrl},
        {QKeySequence(Qt::CTRL | Qt::Key_F2), &CMainDlg::OnOpenOutputDir},
    };
    for (const TShortcut& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, s.handler);
    }
    // The shortcuts come first, whichever control has the focus: text fields
    // would otherwise take Ctrl+D for themselves.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(child) != nullptr || qobject_cast<QTextEdit*>(child) != nullptr)
            child->installEventFilter(this);
    }
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        if (pressed == QKeySequence(Qt::CTRL | Qt::Key_D) || pressed == QKeySequence(Qt::Key_F5) ||
            pressed == QKeySequence(Qt::CTRL | Qt::Key_F1) || pressed == QKeySequence(Qt::CTRL | Qt::Key_F2)) {
            event->ignore();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool CMainDlg::OnInitDialog()
{
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->hide();
    m_thumbnail->hide();
    m_infoBox->hide();

    BuildFormatImages();

    m_labelUrl->SetBold();
    const QColor buttonFace = palette().color(QPalette::Button);
    m_thumbnail->SetBackgroundColor(buttonFace);
    QPalette statusPalette = m_statusLine->palette();
    statusPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    m_statusLine->setPalette(statusPalette);
    m_infoBox->setPalette(statusPalette);

    m_urlBox->lineEdit()->setMaxLength(4096);
    m_urlBox->SetFontFrom(&font());
    m_urlBox->m_historyLimit = kHistoryLimit;
    FillUrlList();

    m_outputDirBox->lineEdit()->setMaxLength(4096);
    m_outputDirBox->SetFontFrom(&font());
    m_outputDirBox->SetCallback(this, 0);

    m_toolTips->AddTool(m_pasteButton, IDC_PASTE, ResText(100080, L"Paste URL into application"));
    m_toolTips->AddTool(m_openUrlButton, IDC_OPEN_URL, ResText(100082, L"Open URL"));
    m_toolTips->AddTool(m_openDirButton, IDC_OPEN_OUTPUT_DIR, ResText(100084, L"Open output directory"));
    m_toolTips->AddTool(m_downloadButton, IDC_DOWNLOAD, ResText(100086, L"Start/Stop operation"));
    m_toolTips->Activate(true);

    m_sectionBox->setMaxLength(3);
    m_sectionSpin->setRange(1, 250);
    m_sectionSpin->setValue(12);
    const std::uint32_t threads = ReadULong(names::kNumberOfDownloadThreads, 0);
    if (threads >= 1 && threads <= 250)
        m_sectionSpin->setValue(static_cast<int>(threads));
    {
        TStateLock g(m_state);
        m_state.Value().sectionText = W(m_sectionBox->text());
        m_state.Value().hasSectionBox = true;
    }

    const bool immediately = ReadBool(names::kDownloadFileImmediately, false);
    m_downloadImmediatelyBox->setChecked(immediately);
    {
        TStateLock g(m_state);
        m_state.Value().downloadImmediately = immediately;
    }
    m_shutdownBox->setVisible(ReadBool(names::kAllowUsersToShutdown, false));
    m_shutdownBox->setChecked(ReadBool(names::kShutdownAfterComplete, false));

    const std::wstring outputDir = ReadString(names::kOutputDir);
    if (!outputDir.empty() && IsExistingFolder(outputDir)) {
        m_outputDirBox->AddToHistory(Q(outputDir));
    } else {
        const std::wstring dataDir = m_host.GetAppDataDir();
        if (!dataDir.empty())
            m_outputDirBox->AddToHistory(Q(tarvell::util::CombinePath(dataDir, L"Videos")));
    }
    {
        TStateLock g(m_state);
        m_state.Value().outputDirText = W(m_outputDirBox->currentText());
    }

    m_downloadButton->setText(ResText(100032, L"Recognize URL"));

    std::wstring randomName;
    m_environment.MakeRandomName(randomName);
    const std::wstring tempDir = tarvell::util::CombinePath(m_host.GetAppDataDir(), L"Temp");
    {
        TStateLock g(m_state);
        m_state.Value().imagePath = tarvell::util::MakeFilePath(tempDir, L"temp_image_" + randomName, L"jpg");
    }

    ApplyViewSettings();
    UpdateCultureTexts();

    m_windowExists = true;
    m_thread1.Start();
    m_thread10.Start();
    m_thread100.Start();
    return true;
}

void CMainDlg::FillUrlList()
{
    m_urlBox->m_fillMark = 123;
    const QString text = m_urlBox->currentText();
    m_urlBox->clear();
    const int count = m_host.GetUrlHistoryCount();
    for (int i = 0; i < count && m_urlBox->count() < m_urlBox->m_historyLimit; ++i) {
        std::wstring url;
        if (m_host.GetUrlHistoryItem(i, url))
            m_urlBox->addItem(Q(url));
    }
    if (m_urlBox->count() > 0)
        m_urlBox->setCurrentIndex(0);
    else
        m_urlBox->setEditText(text);
    m_urlBox->m_fillMark = 0;
}

void CMainDlg::BuildFormatImages()
{
    static const int rows[][2] = {{209, 0},    {200, 1001}, {201, 1002}, {202, 1003}, {203, 1004},
                                  {204, 1005}, {205, 1006}, {206, 1007}, {207, 1008}, {208, 1009}};
    int next = 0;
    bool all = true;
    for (const auto& row : rows) {
        if (!AddFormatImage(row[0], row[1], next)) {
            all = false;
            break;
        }
    }
    m_hasImageList = all;
    if (!m_hasImageList)
        m_formatToImage.clear();
}

bool CMainDlg::AddFormatImage(int bitmapId, int formatId, int& nextIndex)
{
    (void)bitmapId;
    const QIcon icon = MakeFormatImage(formatId);
    if (icon.isNull())
        return false;
    m_formatImages.push_back(icon);
    m_formatToImage[formatId] = nextIndex++;
    return true;
}

// ---------------------------------------------------------------- commands

bool CMainDlg::IsDownloadActive()
{
    if (m_engine.contentDownloader && m_engine.contentDownloader->IsRunning())
        return true;
    TStateLock g(m_state);
    return m_state.Value().downloadActive;
}

void CMainDlg::OnPasteUrl()
{
    if (IsDownloadActive()) {
        LogInformation(Logger()) << L"Try to paste URL: video downloader is busy";
        return;
    }
    PasteUrlFromClipboard();
}

void CMainDlg::PasteUrlFromClipboard()
{
    std::wstring text;
    if (tarvell::util::GetClipboardText(text) != 0)
        return;
    tarvell::util::TrimString(text);
    if (!text.empty())
        PasteUrl(text);
}

void CMainDlg::PasteUrl(const std::wstring& text)
{
    if (text.empty() || m_urlBox == nullptr)
        return;
    if (IsDownloadActive()) {
        LogInformation(Logger()) << L"Try to paste URL: video downloader is busy";
        return;
    }
    m_urlBox->setEditText(Q(text));
    m_urlBox->repaint();
    StartRecognizer();
    m_urlBox->setFocus();
}

void CMainDlg::OnOpenUrl()
{
    std::wstring text = W(m_urlBox->currentText());
    {
        TStateLock g(m_state);
        if (!m_state.Value().item.sourceUrl.empty())
            text = m_state.Value().item.sourceUrl;
    }
    tarvell::util::TrimString(text);
    if (text.empty())
        return;
    // Only web addresses go to the browser; anything else would be run by
    // whatever the desktop associates with it.
    if (!tarvell::mfc::IsWebAddress(Q(text))) {
        LogWarning(Logger()) << L"Open URL: not a web address: " << text;
        return;
    }
    tarvell::mfc::GetShellOpener()->OpenUrl(Q(text));
}

void CMainDlg::OnDownload()
{
    LogTrace(Logger()) << L"'Download' button was clicked";
    FireListener();
}

void CMainDlg::OnStartKey()
{
    LogTrace(Logger()) << L"Accelerator: start download (URL processing)";
    FireListener();
}

void CMainDlg::FireListener()
{
    std::uint32_t code = kRequestToggle;
    // The question is asked here, on the user-interface thread, before the
    // listener is told; the listener itself never waits for the user.
    if (IsDownloadActive() && ReadBool(names::kShowConfirmDialogToStopDownload, true)) {
        const auto answer = QMessageBox::question(this, ResText(100390, L"Stop Operation"),
                                                  ResText(100391, L"Are you sure you want to stop the operation?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        code = kRequestStopDownload;
    }
    if (!m_thread100.Request(code))
        LogTrace(Logger()) << L"Failed to start operation 'Download'";
}

void CMainDlg::OnSettings()
{
    LogTrace(Logger()) << L"Try view settings";
    m_host.RunSettingsDialog(this);
}

void CMainDlg::OnAbout()
{
    m_host.RunAboutDialog(this);
}

void CMainDlg::OnBrowseOutputDir()
{
    std::wstring text = W(m_outputDirBox->currentText());
    tarvell::util::TrimString(text);
    const QString start = IsExistingFolder(text) ? Q(text) : QString();
    QString chosen;
    if (!tarvell::mfc::GetShellOpener()->PickFolder(this, QStringLiteral("Select a Folder"), start, chosen))
        return;
    if (chosen.isEmpty())
        return;
    m_outputDirBox->AddToHistory(chosen);
}

void CMainDlg::OnReportBugs()
{
    LogTrace(Logger()) << L"Report bugs ...";
    tarvell::util::TOsVersionInfo os;
    tarvell::util::GetOsVersionInfo(os);
    const std::wstring osText = tarvell::util::GetOsVersionText(os);
    std::wstring body = L"Hi, ";
    body += kSupportFirstName;
    body += L"!\r\n\r\n";
    body += L"Clipvane not working correctly.\r\n";
    body += L"OS Version: " + osText + L".\r\n";
    body += L"Program Version: " + m_host.GetVersionText() + L".\r\n\r\n";
    body += L"Error description: ";
    body += L"\r\n\r\n\r\n\r\n";
    body += L"Thanks";
    if (m_mailer)
        m_mailer->Send(L"Clipvane Error", body, kSupportAddress);
}

void CMainDlg::OnShowLogs()
{
    m_host.ShowLogWindow();
}

void CMainDlg::OnOpenOutputDir()
{
    std::wstring text = W(m_outputDirBox->currentText());
    tarvell::util::TrimString(text);
    if (text.empty())
        return;
    if (IsExistingFile(text))
        text = FolderOf(text);
    const std::uint32_t code = OpenFolderInShell(text);
    if (code != 0) {
        LogError(Logger()) << L"Cannot open directory: " << text << L". Error: " << code << L", "
                           << tarvell::errhlp::FormatSystemMessage(code);
    }
}

void CMainDlg::OnDownloadImmediately()
{
    TStateLock g(m_state);
    m_state.Value().downloadImmediately = m_downloadImmediatelyBox->isChecked();
}

void CMainDlg::OnShutdownAfterComplete()
{
    if (auto* changer = m_host.GetSettingsChanger())
        changer->SetBool(names::kShutdownAfterComplete, m_shutdownBox->isChecked());
}

void CMainDlg::OnUrlEditChange()
{
    StartRecognizer();
    m_urlBox->setFocus();
}

void CMainDlg::OnUrlSelChange()
{
    if (m_urlBox->m_fillMark == 123)
        return;
    if (m_urlBox->count() > 0 && m_urlBox->currentIndex() >= 0)
        m_urlBox->setEditText(m_urlBox->itemText(m_urlBox->currentIndex()));
    StartRecognizer();
    m_urlBox->setFocus();
}

void CMainDlg::OnFileSelChange()
{
    const int position = m_fileList->currentIndex();
    if (position < 0) {
        LogWarning(Logger()) << L"File was not selected";
        return;
    }
    {
        TStateLock g(m_state);
        m_state.Value().selectedFile = position;
    }
    LogTrace(Logger()) << L"User selects a file: " << static_cast<std::int32_t>(position);
}

// ---------------------------------------------------------- starting work

void CMainDlg::StartRecognizer()
{
    // The running download uses the listed files; a new recognition would
    // take them away from it.
    if (IsDownloadActive()) {
        LogWarning(Logger()) << L"Start URL recognizer. Video downloader is busy (not completed)";
        return;
    }
    LogTrace(Logger()) << L"Trying to start URL recognizer";
    m_thumbnail->hide();
    m_infoBox->hide();
    m_infoBox->clear();
    ClearFileList();
    std::wstring text = W(m_urlBox->currentText());
    tarvell::util::TrimString(text);
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        s.item.Clear();
        s.files.clear();
        s.totalBytes = 0;
        s.bytesWritten = 0;
        s.averageSpeed = 0;
        s.error = 0;
        s.error2 = 0;
        s.selectedFile = -1;
        s.outputPath.clear();
        s.errorText.clear();
        s.recognizedUrl.clear();
        s.imageReady = false;
        s.thumbnail = QImage();
        s.state = kStateRecognizing;
        s.url = text;
        ++s.generation;
    }
    if (m_thread1.IsRunning())
        m_urlProcessor.Stop();
    if (!m_thread1.Request(0))
        LogError(Logger()) << L"Start URL recognizer. 'Fire' failed";
}

void CMainDlg::StartFileDownload()
{
    LogInformation(Logger()) << L"Starting file download";
    auto* content = m_engine.contentDownloader.get();
    if (IsDownloadActive()) {
        LogError(Logger()) << L"Video downloader is busy";
        return;
    }
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        s.state = kStateDownloading;
        s.downloadActive = true;
        // A new download starts clean: an old failure must not colour it.
        s.error = 0;
        s.error2 = 0;
        s.bytesWritten = 0;
        s.averageSpeed = 0;
        s.progressRange = kProgressRangeStep;
    }
    std::wstring fileUrl;
    std::wstring path;
    std::int64_t size = 0;
    if (content == nullptr || !MakeOutputPath(fileUrl, size, path)) {
        LogWarning(Logger()) << L"File to download is not defined";
        {
            TStateLock g(m_state);
            _TCurrState& s = m_state.Value();
            if (s.state != kStateDownloadStopped)
                s.state = kStateDownloadFailed;
            s.error = MakeResult(kModNoFileToDownload, 0);
            s.error2 = 0;
        }
        ShowFinalState();
        return;
    }
    LogTrace(Logger()) << L"Start downloading. File size: " << size;
    LogTrace(Logger()) << L"Start downloading. Output path: " << path;
    TMediaItem item;
    {
        TStateLock g(m_state);
        m_state.Value().outputPath = path;
        m_state.Value().totalBytes = size;
        item = m_state.Value().item;
    }
    OnUpdateOutputDir();
    SplitIntoSections();
    ApplyCookies(content->GetRequestHeaders(), fileUrl, item);

    tarvell::web::TNetProxy proxy;
    GetNetProxy(proxy, false);
    // A stop of this download from now on also ends its size probe.
    m_startSizeDownloader.Rearm();
    TResult r = 0;
    content->SetProxy(r, proxy);
    content->SetCredentials(r, tarvell::web::TNetCredentials{});
    content->SetOutputStream(r, &m_outputFile);
    content->SetUrl(r, fileUrl);
    content->Start(r);
    if (r != 0) {
        LogError(Logger()) << L"Video downloader failed. Error: " << ResultText(r);
        {
            TStateLock g(m_state);
            _TCurrState& s = m_state.Value();
            if (s.state != kStateDownloadStopped)
                s.state = kStateDownloadFailed;
            s.error = r;
            s.error2 = 0;
        }
        ShowFinalState();
        return;
    }
    LogTrace(Logger()) << L"Video downloader is running";
}

bool CMainDlg::MakeOutputPath(std::wstring& fileUrl, std::int64_t& size, std::wstring& path)
{
    std::wstring title;
    TMediaFile file;
    bool haveFile = false;
    {
        TStateLock g(m_state);
        const _TCurrState& s = m_state.Value();
        title = s.item.title;
        if (s.selectedFile >= 0 && s.selectedFile < static_cast<int>(s.files.size())) {
            file = s.files[static_cast<std::size_t>(s.selectedFile)];
            haveFile = true;
        }
    }
    if (!haveFile || file.url.empty())
        return false;
    const std::wstring base = title.empty() ? apputil::MakeDefaultFileTitle(m_environment.GetLocalTime()) : title;
    std::wstring replacement = ReadString(names::kWordToReplaceFNameReservedSymbol);
    if (replacement.empty())
        replacement = names::kDefaultReplacement;
    std::wstring folder;
    if (!GetOutputDir(folder))
        return false;
    std::wstring extension = L"mpg";
    if (file.format >= tarvell::dwnld::kVideoFormatFirst && file.format <= tarvell::dwnld::kVideoFormatLast) {
        std::wstring known;
        if (tarvell::dwnld::GetMediaFormatExtension(known, file.format - tarvell::dwnld::kVideoFormatFirst) &&
            !known.empty())
            extension = known;
    }
    std::wstring candidate;
    if (!apputil::MakeSafeFilePath(folder, base, extension, replacement, candidate))
        return false;
    // No free name: refuse rather than overwrite a file that is there.
    if (!mainfile::FindFreeFileName(candidate))
        return false;
    fileUrl = file.url;
    size = file.size > 0 ? file.size : 0;
    path = candidate;
    return true;
}

bool CMainDlg::GetOutputDir(std::wstring& folder)
{
    std::wstring boxText;
    {
        TStateLock g(m_state);
        boxText = m_state.Value().outputDirText;
    }
    tarvell::util::TrimString(boxText);
    if (!boxText.empty()) {
        std::wstring candidate = boxText;
        if (IsExistingFile(candidate))
            candidate = FolderOf(candidate);
        if (IsUsableFolder(candidate)) {
            folder = candidate;
            return true;
        }
    }
    const std::wstring setting = ReadString(names::kOutputDir);
    if (!setting.empty() && IsUsableFolder(setting)) {
        folder = setting;
        return true;
    }
    const std::wstring fallback = m_host.GetDefaultOutputDir();
    if (!fallback.empty() && IsUsableFolder(fallback)) {
        folder = fallback;
        return true;
    }
    return false;
}

std::uint32_t CMainDlg::GetSectionCount()
{
    std::int64_t count = ReadULong(names::kNumberOfDownloadThreads, 12);
    std::wstring text;
    bool hasBox = false;
    {
        TStateLock g(m_state);
        text = m_state.Value().sectionText;
        hasBox = m_state.Value().hasSectionBox;
    }
    if (hasBox) {
        tarvell::util::TrimString(text);
        count = 0;
        for (wchar_t c : text) {
            if (c < L'0' || c > L'9')
                break;
            count = count * 10 + (c - L'0');
            if (count > 1000)
                break;
        }
    }
    if (count < 1)
        count = 1;
    if (count > 250)
        count = 250;
    return static_cast<std::uint32_t>(count);
}

void CMainDlg::SplitIntoSections()
{
    auto* content = m_engine.contentDownloader.get();
    if (content == nullptr)
        return;
    std::int64_t total = 0;
    {
        TStateLock g(m_state);
        total = m_state.Value().totalBytes;
    }
    std::uint32_t n = GetSectionCount();
    LogInformation(Logger()) << L"Define bytes to download. Bytes: " << total << L", threads: " << n;
    if (total <= 0 || static_cast<std::int64_t>(n) >= total)
        n = 1;
    TResult r = 0;
    content->SetSectionCount(r, n, total > 0 ? total : 0);
    if (r != 0)
        return;
    if (n > 1) {
        const std::int64_t length = total / n;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int64_t first = length * i;
            const std::int64_t last = (i + 1 == n) ? total - 1 : length * (i + 1) - 1;
            content->SetSection(r, i, first, last);
        }
    } else {
        content->SetSection(r, 0, 0, total > 0 ? total - 1 : -1);
    }
}

void CMainDlg::ApplyCookies(tarvell::web::CBaseWebHeaders* headers, const std::wstring& fileUrl,
                            const TMediaItem& item)
{
    if (headers == nullptr)
        return;
    // One Cookie header per request, rebuilt each time, so cookies of an
    // earlier video never travel with this one.
    while (headers->Remove(L"Cookie") == 0) {
    }
    std::wstring cookies;
    if (m_urlProcessor.GetRecognizerCookies(item.providerId, cookies) != 0 || cookies.empty())
        return;
    // Cookies go back only to the host that set them (or one of its
    // subdomains), never to a third party that serves the file.
    std::wstring scheme, cookieHost, fileHost, path, extra;
    std::int32_t port = 0;
    const std::wstring& page = item.pageUrl.empty() ? item.sourceUrl : item.pageUrl;
    if (tarvell::http::CrackUrl(page, scheme, cookieHost, path, extra, port) != 0 ||
        tarvell::http::CrackUrl(fileUrl, scheme, fileHost, path, extra, port) != 0)
        return;
    const bool sameSite = fileHost == cookieHost ||
                          (fileHost.size() > cookieHost.size() + 1 &&
                           fileHost.compare(fileHost.size() - cookieHost.size(), cookieHost.size(), cookieHost) == 0 &&
                           fileHost[fileHost.size() - cookieHost.size() - 1] == L'.');
    if (!sameSite)
        return;
    std::vector<std::wstring> pieces;
    tarvell::util::SplitString(cookies, L"\r\n", pieces);
    const std::wstring value = tarvell::http::JoinCookieValues(pieces);
    if (!value.empty())
        headers->Add(L"Cookie", value);
}

// -------------------------------------------------------------- file list

void CMainDlg::ClearFileList()
{
    m_fileList->clear();
}

void CMainDlg::InsertFileEntry(int position, const TMediaFile& file)
{
    std::wstring text;
    file.GetDescription(text);
    QIcon icon;
    if (m_hasImageList) {
        auto it = m_formatToImage.find(file.format);
        const int index = it != m_formatToImage.end() ? it->second : 0;
        if (index >= 0 && index < static_cast<int>(m_formatImages.size()))
            icon = m_formatImages[static_cast<std::size_t>(index)];
    }
    // Entries show without a picture when the pictures could not be made.
    m_fileList->insertItem(position, icon, Q(text), QVariant::fromValue<qulonglong>(file.fileId));
}

void CMainDlg::RebuildFileList()
{
    std::uint64_t remembered = 0;
    bool haveRemembered = false;
    const int current = m_fileList->currentIndex();
    if (current >= 0 && m_fileList->itemData(current).isValid()) {
        remembered = m_fileList->itemData(current).toULongLong();
        haveRemembered = true;
    }
    std::vector<TMediaFile> files;
    int selected = -1;
    {
        TStateLock g(m_state);
        files = m_state.Value().files;
        selected = m_state.Value().selectedFile;
    }
    if (selected >= 0 && selected < static_cast<int>(files.size())) {
        remembered = files[static_cast<std::size_t>(selected)].fileId;
        haveRemembered = true;
    }
    ClearFileList();
    for (std::size_t i = 0; i < files.size(); ++i)
        InsertFileEntry(static_cast<int>(i), files[i]);
    int position = -1;
    if (haveRemembered) {
        for (int i = 0; i < m_fileList->count(); ++i) {
            if (m_fileList->itemData(i).toULongLong() == remembered) {
                position = i;
                m_fileList->setCurrentIndex(i);
                break;
            }
        }
    }
    if ((position < 0 || position >= m_fileList->count()) && m_fileList->count() > 0) {
        m_fileList->setCurrentIndex(0);
        position = 0;
    }
    TStateLock g(m_state);
    m_state.Value().selectedFile = m_fileList->count() > 0 ? position : -1;
}

bool CMainDlg::FindFileListEntry(const TMediaFile& file, int& position)
{
    for (int i = 0; i < m_fileList->count(); ++i) {
        if (m_fileList->itemData(i).toULongLong() == file.fileId) {
            position = i;
            return true;
        }
    }
    return false;
}

bool CMainDlg::UpdateFileListEntry(const TMediaFile& file)
{
    int position = -1;
    if (m_fileList->count() == 0 || file.fileId == 0 || !FindFileListEntry(file, position))
        return false;
    const int selected = m_fileList->currentIndex();
    std::wstring text;
    file.GetDescription(text);
    m_fileList->setItemText(position, Q(text));
    m_fileList->setCurrentIndex(selected >= 0 ? selected : 0);
    return true;
}

bool CMainDlg::SelectFileListEntry(std::uint64_t fileId)
{
    return SelectComboItemByData(m_fileList, fileId);
}

bool CMainDlg::IsFileSelected()
{
    TStateLock g(m_state);
    const _TCurrState& s = m_state.Value();
    return !s.files.empty() && s.selectedFile >= 0 && s.selectedFile < static_cast<int>(s.files.size()) &&
           !s.files[static_cast<std::size_t>(s.selectedFile)].url.empty();
}

bool CMainDlg::SetFileSize(std::uint64_t fileId, std::int64_t size)
{
    TStateLock g(m_state);
    for (TMediaFile& file : m_state.Value().files) {
        if (file.fileId == fileId) {
            file.size = size;
            return true;
        }
    }
    return false;
}

int CMainDlg::SelectFileToDownload(const std::vector<TMediaFile>& files, int preferredFormat, int preferredFrame)
{
    if (files.size() <= 1)
        return 0;
    std::vector<int> candidates;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].format == preferredFormat)
            candidates.push_back(static_cast<int>(i));
    }
    if (candidates.empty() && preferredFormat != tarvell::dwnld::kVideoFormatMp4) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (files[i].format == tarvell::dwnld::kVideoFormatMp4)
                candidates.push_back(static_cast<int>(i));
        }
    }
    if (candidates.empty())
        return 0;
    if (candidates.size() == 1)
        return candidates.front();
    int width = 0;
    int height = 0;
    if (!tarvell::dwnld::GetFrameSizeById(preferredFrame, width, height) ||
        static_cast<double>(width) * static_cast<double>(height) <= 0)
        return candidates.front();
    const double area = static_cast<double>(width) * static_cast<double>(height);
    // The nearest candidate, however far: a file of another format must
    // never win just because it is listed first.
    int best = candidates.front();
    double bestDistance = -1;
    for (int index : candidates) {
        const TMediaFile& f = files[static_cast<std::size_t>(index)];
        const double distance = std::fabs(static_cast<double>(f.width) * static_cast<double>(f.height) - area);
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = index;
        }
    }
    return best;
}

// ------------------------------------------------ final state and thumbnail

void CMainDlg::SetDownloadButton(unsigned textId, const wchar_t* text, int imageId)
{
    const QString caption = ResText(textId, text);
    SetButtonImage(m_downloadButton, imageId, &caption, ReadBool(names::kShowIconOnButton, true));
}

void CMainDlg::ShowFinalState()
{
    int state = 0;
    std::uint32_t systemCode = 0;
    std::uint32_t moduleCode = 0;
    std::uint32_t secondCode = 0;
    TMediaItem item;
    std::size_t fileCount = 0;
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        state = s.state;
        systemCode = GetSystemCode(s.error);
        moduleCode = GetModuleCode(s.error);
        secondCode = s.error2;
        item = s.item;
        fileCount = s.files.size();
        if (state == kStateDownloadStopped || state == kStateDownloadFailed || state == kStateDownloadComplete)
            s.downloadActive = false;
    }
    m_progress->setValue(0);
    m_progress->hide();
    const bool showIcon = ReadBool(names::kShowIconOnButton, true);
    const bool playSound = ReadBool(names::kPlaySoundWhenComplete, true);
    const bool showAlert = ReadBool(names::kShowAlertWhenComplete, true);
    const bool anyError = systemCode != 0 || moduleCode != 0 || secondCode != 0;

    QString status;
    std::uint32_t color = kColorBlack;
    QString caption;
    int sound = -1; // -1 none, 0 failure, 1 success
    int alertForm = 0; // 0 none, 'A' or 'B'
    switch (state) {
    case kStateRecognitionStopped:
    case kStateRecognized:
        if (IsFileSelected()) {
            status = ResText(100603, L"URL is recognized successfully");
            caption = ResText(100030, L"Download");
        } else {
            status = anyError ? Q(MakeErrorText(ResString(100602, L"URL not recognized").c_str(), systemCode,
                                                moduleCode, secondCode))
                              : ResText(100602, L"URL not recognized");
            color = kColorRed;
            caption = ResText(100032, L"Recognize URL");
        }
        break;
    case kStateDownloadStopped:
        status = ResText(100521, L"Downloading stopped");
        color = kColorRed;
        caption = ResText(100031, L"Re-download");
        sound = 0;
        alertForm = 'A';
        break;
    case kStateDownloadFailed:
        status = anyError ? Q(MakeErrorText(ResString(100522, L"Content file download failed").c_str(), systemCode,
                                            moduleCode, secondCode))
                          : ResText(100522, L"Content file download failed");
        color = kColorRed;
        caption = ResText(100031, L"Re-download");
        sound = 0;
        alertForm = 'A';
        break;
    case kStateDownloadComplete:
        if (anyError) {
            status = Q(MakeErrorText(ResString(100522, L"Content file download failed").c_str(), systemCode,
                                     moduleCode, secondCode));
            color = kColorRed;
            sound = 0;
        } else {
            status = ResText(100520, L"Download complete");
            sound = 1;
        }
        caption = ResText(100031, L"Re-download");
        alertForm = 'B';
        break;
    default:
        break;
    }
    if (!status.isEmpty() || !caption.isEmpty()) {
        SetRichEditText(m_statusLine, status, color);
        SetButtonImage(m_downloadButton, 140, &caption, showIcon);
    }
    if (sound >= 0 && playSound)
        m_host.PlayAppSound(sound == 1);
    if (alertForm != 0 && showAlert) {
        std::wstring alert = W(status);
        if (alertForm == 'A') {
            if (!item.title.empty())
                alert += L"\r\n\r\n" + W(LabelText(100501, L"Video")) + L" " + item.title;
        } else {
            if (!item.title.empty() || fileCount > 0)
                alert += L"\r\n";
            if (!item.title.empty())
                alert += L"\r\n" + W(LabelText(100501, L"Video")) + item.title;
            if (fileCount > 0)
                alert += L"\r\n" + W(LabelText(100504, L"Files")) + L" " + std::to_wstring(fileCount);
        }
        ShowDesktopAlert(alert);
    }
    EnableUrlInput(true);
    emit finalStateShown(state);
}

std::wstring CMainDlg::MakeErrorText(const wchar_t* fallback, std::uint32_t systemCode, std::uint32_t moduleCode,
                                     std::uint32_t secondModuleCode)
{
    if (systemCode == 0 && moduleCode == 0 && secondModuleCode == 0)
        return {};
    const std::wstring fallbackText = fallback != nullptr ? std::wstring(fallback)
                                                          : ResString(100500, L"An error occurred");
    apperr::CErrMsgBuilder builder;
    std::wstring text;
    tarvell::errhlp::BuildErrorMessage(builder, fallbackText, systemCode, moduleCode, secondModuleCode, text);
    return text;
}

void CMainDlg::ShowDesktopAlert(const std::wstring& text)
{
    if (text.empty())
        return;
    if (m_alertWnd) {
        m_alertWnd->disconnect(this);
        m_alertWnd->close();
    }
    auto* alert = new tarvell::mfc::CDesktopAlertWnd(this);
    connect(alert, &tarvell::mfc::CDesktopAlertWnd::closed, this,
            [this] { Post(AFX_WM_ON_CLOSEPOPUPWINDOW); });
    alert->SetCaption(QStringLiteral("Message"));
    alert->Create(m_icon, Q(text), kAlertMilliseconds);
    m_alertWnd = alert;
}

void CMainDlg::EnableUrlInput(bool enable)
{
    if (m_urlBox == nullptr)
        return;
    m_urlBox->setEnabled(enable);
    m_urlBox->SetColors(palette().color(QPalette::Base), palette().color(QPalette::Text));
    m_urlBox->repaint();
}

bool CMainDlg::DownloadThumbnail(const std::wstring& address)
{
    if (address.empty() || m_thumbnailDownloader.IsBusy())
        return false;
    m_thumbnailDownloader.SetUrl(address);
    if (auto* options = m_thumbnailDownloader.GetOptionsChanger())
        options->SetULongLong(names::kWebDefaultOutputBufferSize, 65535);
    tarvell::web::TNetProxy proxy;
    GetNetProxy(proxy, false);
    m_thumbnailDownloader.SetProxy(proxy);
    m_thumbnailDownloader.SetCredentials(tarvell::web::TNetCredentials{});
    TResult r = 0;
    m_thumbnailDownloader.Download(r);
    if (r != 0) {
        LogError(Logger()) << L"Failed to download image for video. " << ResultText(r);
        return false;
    }
    tarvell::io::CIStreamBase<char>* body = m_thumbnailDownloader.GetResponseBodyStream();
    if (body == nullptr) {
        LogError(Logger()) << L"Failed to read image for video";
        return false;
    }
    std::wstring imagePath;
    {
        TStateLock g(m_state);
        imagePath = m_state.Value().imagePath;
    }
    const std::wstring folder = tarvell::util::GetPathDirectory(imagePath);
    if (!folder.empty() && !IsExistingFolder(folder) && !IsUsableFolder(folder))
        LogError(Logger()) << L"Create directory for the image failed. Directory: '" << folder << L"'. Error: "
                           << static_cast<std::uint32_t>(5);
    RemoveFileIfExists(imagePath);
    {
        tarvell::io::COStreamFile file;
        const std::uint32_t status = file.Open(imagePath);
        if (status != 0) {
            LogError(Logger()) << L"Failed to open image file. File: " << imagePath << L". Error: " << status
                               << L". " << tarvell::errhlp::FormatSystemMessage(status);
            return false;
        }
        std::vector<char> buffer(65535);
        for (;;) {
            std::int32_t read = 0;
            if (!body->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), read) || read <= 0)
                break;
            file.Write(buffer.data(), static_cast<std::uint32_t>(read));
        }
    }
    LogInformation(Logger()) << L"Image download complete";
    // Decoded here, off the user-interface thread, within a memory limit.
    QImage image;
    const std::uint32_t decoded = tarvell::mfc::CGdiPicBoxForFileCtrl::DecodeImageFile(Q(imagePath), image);
    if (decoded != 0)
        LogWarning(Logger()) << L"The image for video cannot be read. Error: " << decoded;
    TStateLock g(m_state);
    m_state.Value().thumbnail = image;
    return true;
}

void CMainDlg::PostShowThumbnail()
{
    Post(WM_UPDATE_THUMBNAIL);
}

void CMainDlg::GetNetProxy(tarvell::web::TNetProxy& proxy, bool refreshAllowed)
{
    proxy.Reset();
    bool refresh = false;
    {
        std::lock_guard g(m_proxy);
        refresh = m_proxy.Value().refresh;
    }
    if (refresh && refreshAllowed)
        UpdateProxySettings();
    std::lock_guard g(m_proxy);
    proxy = m_proxy.Value().proxy;
}

void CMainDlg::UpdateProxySettings()
{
    LogTrace(Logger()) << L"Try to update the proxy settings";
    tarvell::web::TNetProxy proxy;
    const bool useSystem = ReadBool(names::kUseSystemNetSettings, true);
    const bool useProxy = ReadBool(names::kUseNetProxy, false);
    const std::wstring server = ReadString(names::kNetProxyServer);
    const std::int32_t port = ReadInt(names::kNetProxyPort, 0);
    const std::wstring login = ReadString(names::kNetProxyLogin);
    const std::wstring password = ReadString(names::kNetProxyPassword);
    if (useSystem) {
        TResult r = 0;
        m_environment.GetDefaultProxy(r, proxy);
        if (r != 0) {
            LogError(Logger()) << L"Failed to get default proxy settings. " << ResultText(r);
        }
        if (r == 0 && proxy.IsInUse()) {
            LogInformation(Logger()) << L"Default proxy settings will be used";
        } else {
            r = 0;
            proxy.Reset();
            m_environment.GetLocalProxy(r, proxy);
            if (r != 0) {
                proxy.Reset();
                LogError(Logger()) << L"Failed to get local proxy settings. " << ResultText(r);
                return;
            }
            LogInformation(Logger()) << L"Local proxy settings will be used";
        }
    } else if (useProxy && !server.empty() && port != 0) {
        std::wstring host = server;
        tarvell::util::TrimString(host);
        if (!mainproxy::IsUsableProxyHost(host) || !mainproxy::IsUsableProxyPort(port)) {
            // The host goes into the request layer's proxy address: anything
            // but a bare host name could redirect or break every request.
            LogError(Logger()) << L"Custom proxy settings cannot be used. Server: '" << server << L"', port: "
                               << port;
        } else {
            proxy.host = tarvell::util::WideToMultiByte(host);
            proxy.port = port;
            proxy.user = login;
            proxy.password = password;
            LogInformation(Logger()) << L"Custom proxy settings will be used. Server: '" << host << L"', port: "
                                     << port;
        }
    }
    {
        std::lock_guard g(m_proxy);
        m_proxy.Value().proxy = proxy;
        m_proxy.Value().refresh = false;
    }
    LogInformation(Logger()) << L"Proxy settings were updated";
}

// ------------------------------------------------------ request threads

bool CMainDlg::IsCurrentGeneration() const
{
    const std::uint64_t running = m_runningGeneration.Get();
    std::lock_guard g(m_state);
    return m_state.Value().generation == running;
}

void CMainDlg::RunUrlRecognizer(std::uint32_t)
{
    if (IsDownloadActive()) {
        LogWarning(Logger()) << L"URL recognizer. Cannot process URL - Video downloader is busy";
        return;
    }
    TResult ignored = 0;
    m_listSizeDownloader.Stop(ignored);
    std::wstring url;
    {
        TStateLock g(m_state);
        url = m_state.Value().url;
        m_state.Value().item.Clear();
        m_runningGeneration.Set(m_state.Value().generation);
    }
    LogTrace(Logger()) << L"URL recognizer. Trying to process URL: " << url;
    LogDebug(Logger()) << L"Try to stop URL recognizer";
    m_urlProcessor.Stop();
    LogDebug(Logger()) << L"URL recognizer was stopped";
    if (m_closing.Get())
        return;
    if (url.empty()) {
        LogError(Logger()) << L"URL recognizer. URL is not defined";
        return;
    }
    TResult r = 0;
    m_urlList.Parse(r, url);
    if (m_urlList.IsEmpty() || m_urlList.GetUrls().front().empty()) {
        LogError(Logger()) << L"URL recognizer. Invalid URL!";
        return;
    }
    // Only the first address is recognised, and only it may enter the
    // history: the rest of a pasted text is not an address we know.
    const std::wstring first = m_urlList.GetUrls().front();
    {
        TStateLock g(m_state);
        if (m_state.Value().generation == m_runningGeneration.Get())
            m_state.Value().recognizedUrl = first;
    }
    tarvell::web::TNetProxy proxy;
    GetNetProxy(proxy, true);
    m_urlProcessor.SetProxy(proxy);
    m_urlProcessor.SetCredentials(tarvell::web::TNetCredentials{});
    std::wstring language;
    if (tarvell::http::GetAcceptLanguage(m_host.GetLanguageId(), language)) {
        tarvell::util::TrimString(language);
        m_urlProcessor.SetAcceptLanguage(language);
    }
    r = 0;
    m_urlProcessor.Process(r, first);
    if (r != 0) {
        {
            TStateLock g(m_state);
            if (m_state.Value().generation == m_runningGeneration.Get()) {
                m_state.Value().error = r;
                m_state.Value().error2 = 0;
            }
        }
        LogError(Logger()) << L"URL recognizer failed. " << ResultText(r);
    }
}

void CMainDlg::RunFileSizeProcessor(std::uint32_t)
{
    // Armed before the closing flag is read, so a stop made by closing is
    // never lost between the two.
    m_listSizeDownloader.Rearm();
    if (m_closing.Get())
        return;
    if (m_listSizeDownloader.IsBusy()) {
        LogError(Logger()) << L"Processor to get file size is busy";
        return;
    }
    LogTrace(Logger()) << L"Processor to get file size: starting";
    TMediaItem item;
    std::vector<TMediaFile> files;
    {
        TStateLock g(m_state);
        item = m_state.Value().item;
        files = m_state.Value().files;
    }
    if (m_closing.Get())
        return;
    tarvell::web::TNetProxy proxy;
    GetNetProxy(proxy, true);
    m_listSizeDownloader.SetProxy(proxy);
    m_listSizeDownloader.SetCredentials(tarvell::web::TNetCredentials{});
    for (const TMediaFile& file : files) {
        if (m_closing.Get())
            break;
        if (file.url.empty())
            continue;
        m_listSizeDownloader.EndRequest();
        if (m_closing.Get())
            break;
        ApplyCookies(m_listSizeDownloader.GetRequestHeaders(), file.url, item);
        m_listSizeDownloader.SetUrl(file.url);
        TResult r = 0;
        m_listSizeDownloader.DownloadInfo(r);
        if (m_closing.Get())
            break;
        if (r != 0) {
            LogError(Logger()) << L"An error occurred at downloading file info. File id: " << file.fileId << L". "
                               << ResultText(r);
            continue;
        }
        const std::int64_t length = m_listSizeDownloader.GetContentLength();
        if (length <= 0) {
            LogError(Logger()) << L"File info is not downloaded. Response: "
                               << static_cast<std::int32_t>(m_listSizeDownloader.GetStatusCode())
                               << L". File id: " << file.fileId;
            continue;
        }
        if (SetFileSize(file.fileId, length)) {
            {
                TStateLock g(m_state);
                m_state.Value().sizedFileId = file.fileId;
            }
            // The id travels with the message too: the next probe may store
            // its own id before this message is handled.
            Post(WM_UPDATE_FILE_ENTRY, static_cast<std::uintptr_t>(file.fileId));
        } else {
            LogError(Logger()) << L"Cannot update the size of file. File id: " << file.fileId << L". Size: "
                               << length;
        }
    }
    LogTrace(Logger()) << L"Processor to get file size: work is complete";
}

void CMainDlg::RunStartStopListener(std::uint32_t code)
{
    Post(WM_ENABLE_DOWNLOAD_BUTTON, 0);
    TResult ignored = 0;
    auto* content = m_engine.contentDownloader.get();
    if (IsDownloadActive()) {
        LogTrace(Logger()) << L"Video downloader is busy";
        // The question, when the settings ask for one, was answered on the
        // user-interface thread before this request was made.
        LogTrace(Logger()) << L"Trying to stop Video downloader";
        m_urlProcessor.Stop();
        m_startSizeDownloader.Stop(ignored);
        m_thumbnailDownloader.Stop(ignored);
        if (content != nullptr)
            content->Stop(ignored);
        CloseOutputFile();
        std::wstring path;
        {
            TStateLock g(m_state);
            path = m_state.Value().outputPath;
            m_state.Value().state = kStateDownloadStopped;
        }
        // The partly written file does not survive a stop.
        RemoveOutputFile(path);
        Post(WM_DOWNLOADER_STOPPED);
        LogTrace(Logger()) << L"Video downloader was stopped";
    } else if (code == kRequestStopDownload) {
        // The download ended while the user was asked; nothing to stop.
        LogTrace(Logger()) << L"Video downloader is not running";
    } else if (m_urlProcessor.IsBusy()) {
        LogTrace(Logger()) << L"URL recognizer is busy, trying to stop";
        {
            TStateLock g(m_state);
            m_state.Value().state = kStateRecognitionStopped;
        }
        m_urlProcessor.Stop();
        m_startSizeDownloader.Stop(ignored);
        m_thumbnailDownloader.Stop(ignored);
        if (content != nullptr)
            content->Stop(ignored);
        CloseOutputFile();
        Post(WM_URL_PROCESSED);
        LogTrace(Logger()) << L"URL recognizer was stopped";
    } else {
        std::wstring url, path;
        std::int64_t size = 0;
        if (MakeOutputPath(url, size, path)) {
            LogTrace(Logger()) << L"Trying to run Video downloader";
            Post(WM_START_DOWNLOADER);
        } else {
            LogTrace(Logger()) << L"Trying to run URL recognizer";
            Post(WM_START_URL_RECOGNIZER);
        }
    }
    Post(WM_ENABLE_DOWNLOAD_BUTTON, 1);
}

void CMainDlg::CloseOutputFile()
{
    m_outputFile.Close();
}

void CMainDlg::RemoveOutputFile(const std::wstring& path)
{
    RemoveFileIfExists(path);
}

// --------------------------------------------------------------- callbacks

void CMainDlg::OnCultureChanged(std::uint32_t, std::int32_t)
{
    UpdateCultureTexts();
}

void CMainDlg::OnSettingsChanged(std::int32_t)
{
    LogTrace(Logger()) << L"Apply settings";
    ApplyViewSettings();
}

void CMainDlg::OnRecognizeBegin(std::uint64_t, int)
{
    // A stop made by closing before this recognition began was lost when
    // the processor cleared its flags; make it again now that it runs.
    if (m_closing.Get()) {
        m_urlProcessor.Stop();
        return;
    }
    if (IsCurrentGeneration())
        Post(WM_URL_RECOGNIZER_STARTED);
}

void CMainDlg::OnRecognizeEnd(std::uint64_t ownerId, int)
{
    LogInformation(Logger()) << L"All items were recognized. ID: " << ownerId;
    // A recognition the user has replaced by a newer one: its results must
    // not overwrite the newer video.
    if (!IsCurrentGeneration()) {
        LogDebug(Logger()) << L"Results of an earlier URL are dropped. ID: " << ownerId;
        return;
    }
    TMediaItem item;
    std::vector<TMediaFile> files;
    bool found = false;
    const int count = m_urlProcessor.GetItemCount();
    for (int i = 0; i < count && !found; ++i) {
        TMediaItem candidate;
        if (!m_urlProcessor.GetItem(i, candidate))
            continue;
        const int fileCount = m_urlProcessor.GetFileCount(candidate.itemId);
        if (fileCount <= 0)
            continue;
        item = candidate;
        for (int f = 0; f < fileCount; ++f) {
            TMediaFile file;
            if (m_urlProcessor.GetFile(candidate.itemId, f, file))
                files.push_back(file);
        }
        found = true;
    }
    if (!found) {
        for (int i = 0; i < count; ++i) {
            if (m_urlProcessor.GetItem(i, item))
                break;
        }
    }
    std::wstring errorText;
    for (const auto& [id, recognizer] : m_recognizers) {
        if (id == item.providerId && recognizer != nullptr) {
            int errorCode = 0;
            recognizer->GetRecognizeError(errorCode, errorText);
            break;
        }
    }
    bool imageReady = false;
    bool downloadImmediately = false;
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        if (s.generation != m_runningGeneration.Get())
            return;
        s.files = files;
        s.item = item;
        if (s.state != kStateRecognitionStopped)
            s.state = kStateRecognized;
        s.errorText = errorText;
        imageReady = s.imageReady;
        downloadImmediately = s.downloadImmediately;
    }
    if (!item.title.empty() || !item.description.empty() || !errorText.empty())
        Post(WM_UPDATE_VIDEO_INFO);
    if (!imageReady && DownloadThumbnail(item.thumbnailUrl)) {
        TStateLock g(m_state);
        if (m_state.Value().generation == m_runningGeneration.Get())
            m_state.Value().imageReady = true;
    }
    Post(WM_UPDATE_THUMBNAIL);
    if (!m_thread10.Request(0))
        LogError(Logger()) << L"Processor to get file size: 'Fire' failed";
    if (downloadImmediately) {
        LogTrace(Logger()) << L"'Download Immediately' feature is enabled. Trying to download the file";
        if (!files.empty())
            Post(WM_AUTO_START_DOWNLOADER);
        else
            LogWarning(Logger()) << L"'Download Immediately' feature is enabled. No files to download";
    }
    Post(WM_URL_PROCESSED);
}

void CMainDlg::OnItemBegin(std::uint64_t, std::uint64_t, std::uint64_t, int) {}

void CMainDlg::OnItemEnd(std::uint64_t ownerId, std::uint64_t itemId, std::uint64_t parentId, int)
{
    std::wstring thumbnailUrl;
    TMediaItem last;
    const int count = m_urlProcessor.GetItemCount();
    for (int i = 0; i < count; ++i) {
        TMediaItem candidate;
        if (!m_urlProcessor.GetItem(i, candidate))
            continue;
        last = candidate;
        if (m_urlProcessor.GetFileCount(candidate.itemId) > 0) {
            thumbnailUrl = candidate.thumbnailUrl;
            break;
        }
    }
    LogTrace(Logger()) << L"Some items were recognized. ID: " << ownerId << L"," << itemId << L"," << parentId
                       << L". " << last.title;
    if (!IsCurrentGeneration())
        return;
    bool imageReady = false;
    {
        TStateLock g(m_state);
        imageReady = m_state.Value().imageReady;
    }
    if (!thumbnailUrl.empty() && !imageReady && DownloadThumbnail(thumbnailUrl)) {
        {
            TStateLock g(m_state);
            if (m_state.Value().generation == m_runningGeneration.Get())
                m_state.Value().imageReady = true;
        }
        PostShowThumbnail();
    }
    if (!last.title.empty() || !last.description.empty())
        Post(WM_UPDATE_VIDEO_INFO);
    Post(WM_URL_ITEM_PROCESSED);
}

void CMainDlg::OnItemNotify(std::uint64_t, std::uint64_t, std::uint64_t, int)
{
    Post(WM_URL_ITEM_NOTIFY);
}

void CMainDlg::OnItemError(std::uint64_t, std::uint64_t, std::uint64_t, TResult)
{
    Post(WM_URL_RECOGNIZER_FAILED);
}

std::uint32_t CMainDlg::CreateOutputFile(std::wstring& path, std::int64_t size)
{
    // The name is taken in one step with the file's creation, so a file
    // that appeared since the name was chosen is never truncated.
    std::uint32_t status = mainfile::CreateFileExclusive(path);
    if (status != 0)
        return status;
    status = m_outputFile.Open(path, size);
    if (status != 0)
        RemoveFileIfExists(path);
    return status;
}

bool CMainDlg::OnPrepare()
{
    // Called by the content downloader itself as it starts, so its running
    // flag is already set here and says nothing about a second download.
    LogTrace(Logger()) << L"Prepare video downloader: start";
    bool ok = true;
    std::wstring fileUrl, path;
    std::int64_t size = 0;
    if (!MakeOutputPath(fileUrl, size, path)) {
        LogWarning(Logger()) << L"File to download is not defined";
        TStateLock g(m_state);
        m_state.Value().state = kStateDownloadFailed;
        m_state.Value().error = MakeResult(kModNoFileToDownload, 0);
        m_state.Value().error2 = 0;
        ok = false;
    }
    if (ok && size == 0) {
        TMediaItem item;
        {
            TStateLock g(m_state);
            item = m_state.Value().item;
        }
        LogInformation(Logger()) << L"File downloading. Size of file is not defined. Trying to get file size.";
        TResult r = 0;
        m_startSizeDownloader.EndRequest();
        ApplyCookies(m_startSizeDownloader.GetRequestHeaders(), fileUrl, item);
        tarvell::web::TNetProxy proxy;
        GetNetProxy(proxy, true);
        m_startSizeDownloader.SetProxy(proxy);
        m_startSizeDownloader.SetCredentials(tarvell::web::TNetCredentials{});
        m_startSizeDownloader.SetUrl(fileUrl);
        r = 0;
        m_startSizeDownloader.DownloadInfo(r);
        if (r != 0) {
            LogError(Logger()) << L"File downloading. An error occurred at downloading file info. " << ResultText(r);
        } else if (m_startSizeDownloader.GetContentLength() < 1) {
            LogError(Logger()) << L"File downloading. File info is not downloaded. Response: "
                               << static_cast<std::int32_t>(m_startSizeDownloader.GetStatusCode());
        } else {
            size = m_startSizeDownloader.GetContentLength();
            {
                TStateLock g(m_state);
                m_state.Value().totalBytes = size;
            }
            SplitIntoSections();
            LogInformation(Logger()) << L"File downloading. Updated file size: " << size;
        }
    }
    if (ok) {
        CloseOutputFile();
        const std::uint32_t status = CreateOutputFile(path, size);
        if (status != 0) {
            LogError(Logger()) << L"Failed to open output stream. Error: " << status << L", "
                               << tarvell::errhlp::FormatSystemMessage(status);
            TStateLock g(m_state);
            m_state.Value().state = kStateDownloadFailed;
            m_state.Value().error = MakeResult(kModOutputFile, status);
            m_state.Value().error2 = 0;
            ok = false;
        } else {
            {
                TStateLock g(m_state);
                m_state.Value().outputPath = path;
            }
            Post(WM_UPDATE_OUTPUT_DIR);
        }
    }
    std::int64_t total = 0;
    {
        TStateLock g(m_state);
        total = m_state.Value().totalBytes;
    }
    if (total > 0) {
        std::lock_guard g(m_estimatorLock);
        m_estimator.Reset(static_cast<std::uint64_t>(total), 0.025);
        m_estimatorReset = true;
    }
    return ok;
}

void CMainDlg::OnStart()
{
    LogTrace(Logger()) << L"Video downloader: start";
    Post(WM_DOWNLOADER_STARTED);
}

void CMainDlg::OnStop()
{
    LogTrace(Logger()) << L"Video downloader: stop";
    CloseOutputFile();
    {
        TStateLock g(m_state);
        m_state.Value().state = kStateDownloadStopped;
    }
    Post(WM_DOWNLOADER_STOPPED);
}

void CMainDlg::OnPause()
{
    LogTrace(Logger()) << L"Video downloader: pause";
    Post(WM_DOWNLOADER_PAUSED);
}

void CMainDlg::OnResume()
{
    LogTrace(Logger()) << L"Video downloader: resume";
    Post(WM_DOWNLOADER_RESUMED);
}

void CMainDlg::OnComplete(TResult)
{
    LogTrace(Logger()) << L"Video downloader: complete";
    CloseOutputFile();
    {
        std::lock_guard g(m_estimatorLock);
        m_estimator = tarvell::web::CRemainingTimeEstimator();
        m_estimatorReset = false;
    }
    std::wstring failedPath;
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        if (s.state != kStateDownloadStopped && s.state != kStateDownloadFailed)
            s.state = kStateDownloadComplete;
        if (s.state == kStateDownloadFailed)
            failedPath = s.outputPath;
    }
    // A failed download leaves no file of zeros under the video's name.
    RemoveOutputFile(failedPath);
    Post(WM_DOWNLOADER_FINISHED);
}

void CMainDlg::OnError(TResult result)
{
    LogError(Logger()) << L"Video downloader: an error occurred. " << ResultText(result);
    {
        TStateLock g(m_state);
        _TCurrState& s = m_state.Value();
        if (s.state != kStateDownloadStopped)
            s.state = kStateDownloadFailed;
        // The preparation's own failure (a disk or permission error) says
        // more than the downloader's "refused"; keep it.
        if (s.error == 0) {
            s.error = result;
            s.error2 = 0;
        }
    }
    Post(WM_DOWNLOADER_FAILED);
}

void CMainDlg::OnProgress(const tarvell::web::TWebContentProgress* progress)
{
    if (progress == nullptr)
        return;
    {
        TStateLock g(m_state);
        m_state.Value().bytesWritten = static_cast<std::int64_t>(progress->bytesWritten);
        m_state.Value().averageSpeed = progress->averageSpeed;
    }
    Post(WM_DOWNLOADER_PROGRESS);
}

void CMainDlg::OnFileDropped(int, const wchar_t* path)
{
    if (path == nullptr)
        return;
    const std::wstring text(path);
    m_outputDirBox->setEditText(Q(IsExistingFile(text) ? FolderOf(text) : text));
    m_outputDirBox->AddWindowTextToHistory();
}

void CMainDlg::OnPathEntered(int, const wchar_t* text)
{
    if (text == nullptr)
        return;
    const std::wstring path(text);
    m_outputDirBox->setEditText(Q(IsExistingFile(path) ? FolderOf(path) : path));
}

void CMainDlg::OnSendComplete(const TResult*)
{
    LogInformation(Logger()) << L"Email was sent";
}

// ---------------------------------------------------------------- messages

void CMainDlg::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Nothing is posted once the window is closing: its handlers would find
    // the workers stopped and the controls gone.
    if (!m_windowExists.load())
        return;
    QCoreApplication::postEvent(this, new CMainWindowMessage(message, wParam, lParam));
}

bool CMainDlg::event(QEvent* event)
{
    if (event->type() == CMainWindowMessage::EventType()) {
        const auto* message = static_cast<CMainWindowMessage*>(event);
        // A message posted before the window closed must not start work
        // on a window whose workers are stopped.
        if (m_closed)
            return true;
        Dispatch(message->Message(), message->WParam());
        emit messageHandled(message->Message());
        return true;
    }
    return QDialog::event(event);
}

void CMainDlg::Dispatch(std::uint32_t message, std::uintptr_t wParam)
{
    switch (message) {
    case WM_URL_RECOGNIZER_STARTED: OnUrlRecognizerStarted(); break;
    case WM_URL_ITEM_PROCESSED: OnUrlItemProcessed(); break;
    case WM_URL_PROCESSED: OnUrlProcessed(); break;
    case WM_URL_RECOGNIZER_FAILED: OnUrlRecognizerFailed(); break;
    case WM_URL_ITEM_NOTIFY: break;
    case WM_DOWNLOADER_STARTED: OnDownloaderStarted(); break;
    case WM_DOWNLOADER_STOPPED: OnDownloaderStopped(); break;
    case WM_DOWNLOADER_PAUSED: OnDownloaderPaused(); break;
    case WM_DOWNLOADER_RESUMED: OnDownloaderResumed(); break;
    case WM_DOWNLOADER_FINISHED: OnDownloaderFinished(); break;
    case WM_DOWNLOADER_FAILED: OnDownloaderFailed(); break;
    case WM_DOWNLOADER_PROGRESS: OnDownloaderProgress(); break;
    case WM_START_URL_RECOGNIZER: OnStartUrlRecognizer(); break;
    case WM_START_DOWNLOADER: OnStartDownloader(); break;
    case WM_AUTO_START_DOWNLOADER: OnAutoStartDownloader(); break;
    case WM_UPDATE_OUTPUT_DIR: OnUpdateOutputDir(); break;
    case WM_UPDATE_THUMBNAIL: OnUpdateThumbnail(); break;
    case WM_UPDATE_VIDEO_INFO: OnUpdateVideoInfo(); break;
    case WM_CLEAR_URL_LIST: OnClearUrlList(); break;
    case WM_RELOAD_URL_LIST: OnReloadUrlList(); break;
    case WM_UPDATE_FILE_ENTRY: OnUpdateFileEntry(wParam); break;
    case WM_ENABLE_DOWNLOAD_BUTTON: OnEnableDownloadButton(wParam); break;
    case AFX_WM_ON_CLOSEPOPUPWINDOW: OnAlertWindowClosed(); break;
    default: break;
    }
}

void CMainDlg::OnUrlRecognizerStarted()
{
    LogTrace(Logger()) << L"Message received: URL recognizer started";
    m_progress->setRange(0, 0); // a busy bar while the length of the work is unknown
    m_progress->show();
    SetRichEditText(m_statusLine, ResText(100601, L"URL recognizing ..."), kColorBlack);
    SetDownloadButton(100033, L"Stop", 139);
    m_urlBox->setFocus();
}

void CMainDlg::OnUrlItemProcessed()
{
    LogTrace(Logger()) << L"Message received: 'URL-item' is processed";
}

void CMainDlg::OnUrlProcessed()
{
    LogTrace(Logger()) << L"Message received: URL is processed";
    m_progress->setRange(0, 100);
    m_progress->hide();
    RebuildFileList();
    ShowFinalState();
    std::wstring url;
    std::uint64_t fileId = 0;
    {
        TStateLock g(m_state);
        const _TCurrState& s = m_state.Value();
        if (!s.files.empty()) {
            url = s.recognizedUrl.empty() ? s.url : s.recognizedUrl;
            if (s.selectedFile >= 0 && s.selectedFile < static_cast<int>(s.files.size()))
                fileId = s.files[static_cast<std::size_t>(s.selectedFile)].fileId;
        }
    }
    if (!url.empty()) {
        m_urlBox->AddToHistory(Q(url));
        m_host.AddUrlToHistory(url);
    }
    if (SelectFileListEntry(fileId)) {
        LogDebug(Logger()) << L"Message received: URL is processed. Selected file: " << fileId;
        m_fileList->update();
    } else {
        LogError(Logger()) << L"Message received: URL is processed. Failed to select file (id:" << fileId << L")";
    }
}

void CMainDlg::OnUrlRecognizerFailed()
{
    LogError(Logger()) << L"Message received: URL recognizer failed";
}

void CMainDlg::OnDownloaderStarted()
{
    LogTrace(Logger()) << L"Message received: Video downloader started";
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->show();
    EnableUrlInput(false);
    SetDownloadButton(100033, L"Stop", 139);
    SetRichEditText(m_statusLine, ResText(100600, L"Trying to download selected file"), kColorBlack);
}

void CMainDlg::OnDownloaderStopped()
{
    LogTrace(Logger()) << L"Message received: Video downloader stopped";
    ShowFinalState();
}

void CMainDlg::OnDownloaderPaused()
{
    LogTrace(Logger()) << L"Message received: Video downloader paused";
}

void CMainDlg::OnDownloaderResumed()
{
    LogTrace(Logger()) << L"Message received: Video downloader resumed";
}

static_assert(apputil::kStateComplete == CMainDlg::kStateDownloadComplete);

void CMainDlg::OnDownloaderFinished()
{
    LogTrace(Logger()) << L"Message received: Video downloader finished";
    ShowFinalState();
    EnableUrlInput(true);
    int state = 0;
    std::size_t files = 0;
    {
        TStateLock g(m_state);
        state = m_state.Value().state;
        files = m_state.Value().files.size();
    }
    tarvell::settings::CSettingsProvider* settings = m_host.GetSettings();
    if (settings == nullptr || !apputil::IsShutdownDue(*settings, state, files))
        return;
    m_host.ConfirmAndShutdown(this);
}

void CMainDlg::OnDownloaderFailed()
{
    TResult error = 0;
    std::uint32_t error2 = 0;
    {
        TStateLock g(m_state);
        error = m_state.Value().error;
        error2 = m_state.Value().error2;
    }
    LogError(Logger()) << L"Message received: Video downloader failed. "
                       << tarvell::errhlp::FormatErrorCodes(GetSystemCode(error), GetModuleCode(error), error2);
}

void CMainDlg::OnDownloaderProgress()
{
    std::int64_t written = 0;
    double speed = 0;
    std::int64_t range = 0;
    std::int64_t total = 0;
    {
        TStateLock g(m_state);
        written = m_state.Value().bytesWritten;
        speed = m_state.Value().averageSpeed;
        range = m_state.Value().progressRange;
        total = m_state.Value().totalBytes;
    }
    QString remaining;
    if (total > 0) {
        std::uint32_t hours = 0, minutes = 0, seconds = 0;
        bool estimated = false;
        {
            std::lock_guard g(m_estimatorLock);
            if (m_estimatorReset)
                estimated = m_estimator.Estimate(static_cast<std::uint64_t>(written), hours, minutes, seconds) == 0;
        }
        if (estimated) {
            const std::wstring h = std::to_wstring(hours), m = std::to_wstring(minutes), s = std::to_wstring(seconds);
            if (hours != 0)
                remaining = Q(tarvell::util::FormatPlaceholders(
                    ResString(100606, L"Remaining time: {#} hours {#} minutes {#} seconds"), h, m, s));
            else if (minutes != 0)
                remaining = Q(tarvell::util::FormatPlaceholders(
                    ResString(100607, L"Remaining time: {#} minutes {#} seconds"), m, s));
            else if (seconds != 0)
                remaining = Q(tarvell::util::FormatPlaceholders(ResString(100608, L"Remaining time: {#} seconds"), s));
        }
    }
    QString status;
    if (written != 0) {
        status = LabelText(100604, L"Downloaded bytes") + QStringLiteral(" ") +
                 Q(tarvell::web::FormatByteCount(written, true, false));
        if (total > 0)
            status += QStringLiteral("/") + Q(tarvell::web::FormatByteCount(total, false, false));
        if (speed > 0.001)
            status += QStringLiteral(" (") + Q(tarvell::web::FormatSpeed(speed)) + QStringLiteral(")");
    } else {
        status = ResText(100605, L"Downloading file") + QStringLiteral(" ...");
    }
    if (!remaining.isEmpty())
        status += QStringLiteral(". ") + remaining;
    SetRichEditText(m_statusLine, status, kColorBlack);

    float percent = 0;
    if (total > 0) {
        percent = static_cast<float>(written) * 100.0f / static_cast<float>(total);
    } else if (written < range) {
        percent = static_cast<float>(written) * 100.0f / static_cast<float>(range);
    } else {
        while (range <= written)
            range += kProgressRangeStep;
        {
            TStateLock g(m_state);
            m_state.Value().progressRange = range;
        }
        percent = static_cast<float>(written) * 100.0f / static_cast<float>(range);
    }
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    m_progress->setValue(static_cast<int>(percent));
}

void CMainDlg::OnStartUrlRecognizer()
{
    LogTrace(Logger()) << L"Message received: Start URL recognizer";
    StartRecognizer();
}

void CMainDlg::OnStartDownloader()
{
    LogTrace(Logger()) << L"Message received: Start Video downloader";
    StartFileDownload();
}

void CMainDlg::OnAutoStartDownloader()
{
    LogTrace(Logger()) << L"Message received: Auto start Video downloader";
    std::vector<TMediaFile> files;
    {
        TStateLock g(m_state);
        files = m_state.Value().files;
    }
    if (files.empty()) {
        LogWarning(Logger()) << L"Cannot start file downloading. No files to download";
        return;
    }
    const int index = SelectFileToDownload(files, ReadInt(names::kPreferredVideoFormat, 0),
                                           ReadInt(names::kPreferredVideoFrame, 0));
    if (index < 0) {
        LogWarning(Logger()) << L"Cannot start file downloading. A file to download is not found";
        return;
    }
    {
        TStateLock g(m_state);
        m_state.Value().selectedFile = index;
    }
    LogDebug(Logger()) << L"Trying to download the file. Index of selected file: " << static_cast<std::int32_t>(index);
    StartFileDownload();
}

void CMainDlg::OnUpdateOutputDir()
{
    std::wstring path;
    {
        TStateLock g(m_state);
        path = m_state.Value().outputPath;
    }
    if (path.empty())
        return;
    const std::wstring folder = FolderOf(path);
    if (!folder.empty())
        m_outputDirBox->AddToHistory(Q(folder));
}

void CMainDlg::OnUpdateThumbnail()
{
    bool ready = false;
    QImage image;
    std::wstring path;
    {
        TStateLock g(m_state);
        ready = m_state.Value().imageReady;
        image = m_state.Value().thumbnail;
        path = m_state.Value().imagePath;
    }
    m_thumbnail->show();
    if (!ready) {
        m_thumbnail->LoadDefaultImage();
    } else if (!image.isNull()) {
        m_thumbnail->FitImage(image);
    } else if (!path.empty()) {
        if (m_thumbnail->LoadImageFile(Q(path)) != 0)
            m_thumbnail->LoadDefaultImage();
    }
    m_thumbnail->update();
}

void CMainDlg::OnUpdateVideoInfo()
{
    TMediaItem item;
    std::size_t files = 0;
    std::wstring errorText;
    {
        TStateLock g(m_state);
        item = m_state.Value().item;
        files = m_state.Value().files.size();
        errorText = m_state.Value().errorText;
    }
    LogTrace(Logger()) << L"Processing of 'Update video info...' message. Try add the title: " << item.title;
    m_infoBox->show();
    m_infoBox->clear();
    if (!errorText.empty())
        AppendRichEditError(m_infoBox, Q(errorText + L"\r\n\r\n"));
    auto line = [this](unsigned id, const wchar_t* heading, const std::wstring& value) {
        if (value.empty())
            return;
        AppendRichEditHeading(m_infoBox, LabelText(id, heading));
        AppendRichEditNormal(m_infoBox, QStringLiteral(" "));
        AppendRichEditValue(m_infoBox, Q(value));
        AppendRichEditNormal(m_infoBox, QStringLiteral("\r\n"));
    };
    line(100501, L"Video", item.title);
    line(100502, L"Description", item.description);
    line(100503, L"About Author", item.author);
    line(100505, L"Category", item.category);
    line(100506, L"Artist", item.artist);
    if (files > 0)
        line(100504, L"Files", std::to_wstring(files));
    line(100507, L"Tags", item.tags);
    m_infoBox->moveCursor(QTextCursor::Start);
    m_infoBox->update();
}

void CMainDlg::OnClearUrlList()
{
    const QString text = m_urlBox->currentText();
    m_urlBox->m_fillMark = 123;
    m_urlBox->clear();
    m_urlBox->setEditText(text);
    m_urlBox->m_fillMark = 0;
    m_urlBox->update();
}

void CMainDlg::OnReloadUrlList()
{
    FillUrlList();
}

void CMainDlg::OnUpdateFileEntry(std::uintptr_t fileId)
{
    TMediaFile file;
    bool found = false;
    {
        TStateLock g(m_state);
        const std::uint64_t id = fileId != 0 ? fileId : m_state.Value().sizedFileId;
        for (const TMediaFile& f : m_state.Value().files) {
            if (f.fileId == id) {
                file = f;
                found = true;
                break;
            }
        }
    }
    if (found)
        UpdateFileListEntry(file);
}

void CMainDlg::OnEnableDownloadButton(std::uintptr_t enable)
{
    m_downloadButton->setEnabled(enable != 0);
}

void CMainDlg::OnAlertWindowClosed()
{
    LogTrace(Logger()) << L"Alert window was closed";
}

// ------------------------------------------------------------ texts, view

void CMainDlg::UpdateCultureTexts()
{
    LogTrace(Logger()) << L"Set culture";
    m_labelUrl->setText(ResText(100001, L"Enter a YouTube URL"));
    m_labelOutputDir->setText(LabelText(100002, L"Output Directory"));
    m_labelFiles->setText(LabelText(100003, L"Video Files To Download"));
    m_labelSections->setText(LabelText(100004, L"Number Of File Sections"));
    m_downloadImmediatelyBox->setText(ResText(100005, L"Download File Immediately"));
    m_shutdownBox->setText(ResText(100270, L"Shutdown After Download Is Complete"));
    int state = 0;
    {
        TStateLock g(m_state);
        state = m_state.Value().state;
    }
    if (state == kStateRecognizing || state == kStateDownloading)
        m_downloadButton->setText(ResText(100033, L"Stop"));
    else if (state >= kStateRecognitionStopped && state <= kStateRecognized)
        m_downloadButton->setText(IsFileSelected() ? ResText(100030, L"Download") : ResText(100032, L"Recognize URL"));
    else if (state >= kStateDownloadStopped && state <= kStateDownloadComplete)
        m_downloadButton->setText(ResText(100031, L"Re-download"));
    m_settingsButton->setText(ResText(100034, L"Settings"));
    m_reportBugsButton->setText(ResText(100038, L"Report Bugs"));
    m_showLogsButton->setText(ResText(100039, L"Show Logs"));
    m_toolTips->SetToolLabel(IDC_PASTE, ResText(100080, L"Paste URL into application"));
    m_toolTips->SetToolLabel(IDC_OPEN_URL, ResText(100082, L"Open URL"));
    m_toolTips->SetToolLabel(IDC_OPEN_OUTPUT_DIR, ResText(100084, L"Open output directory"));
    m_toolTips->SetToolLabel(IDC_DOWNLOAD, ResText(100086, L"Start/Stop operation"));
}

void CMainDlg::ApplyViewSettings()
{
    const bool showIcon = ReadBool(names::kShowIconOnButton, true);
    const bool showHint = ReadBool(names::kShowHintOnButton, true);
    const bool showReport = ReadBool(names::kShowBtnReportBugs, false);
    const bool showLogs = ReadBool(names::kShowBtnViewLogs, false);
    const bool allowShutdown = ReadBool(names::kAllowUsersToShutdown, false);
    const QString empty;
    const QString paste = QStringLiteral("P");
    const QString dots = QStringLiteral("...");
    const QString dot = QStringLiteral(".");
    SetButtonImage(m_downloadButton, 140, nullptr, showIcon);
    SetButtonImage(m_settingsButton, 137, nullptr, showIcon);
    SetButtonImage(m_pasteButton, 144, showIcon ? &empty : &paste, showIcon);
    SetButtonImage(m_openUrlButton, 143, showIcon ? &empty : &dots, showIcon);
    SetButtonImage(m_browseButton, 133, showIcon ? &empty : &dots, showIcon);
    SetButtonImage(m_openDirButton, 141, showIcon ? &empty : &dot, showIcon);
    SetButtonImage(m_reportBugsButton, 142, nullptr, showIcon);
    SetButtonImage(m_showLogsButton, 138, nullptr, showIcon);
    m_reportBugsButton->setVisible(showReport);
    m_showLogsButton->setVisible(showReport && showLogs);
    m_shutdownBox->setVisible(allowShutdown);
    {
        std::lock_guard g(m_proxy);
        m_proxy.Value().refresh = true;
    }
    m_toolTips->Activate(showHint);
    LogTrace(Logger()) << L"Application settings were changed";
}

// ----------------------------------------------------------------- closing

void CMainDlg::StopWorkers()
{
    TResult ignored = 0;
    if (m_mailer)
        m_mailer->Stop();
    m_startSizeDownloader.Stop(ignored);
    m_listSizeDownloader.Stop(ignored);
    m_thread10.Stop();
    m_thread100.Stop();
    m_urlProcessor.Stop();
    m_thumbnailDownloader.Stop(ignored);
    if (m_engine.contentDownloader)
        m_engine.contentDownloader->Stop(ignored);
}

void CMainDlg::CloseWindow()
{
    if (m_closed)
        return;
    m_closed = true;
    m_closing.Set(true);
    m_windowExists = false;
    if (auto* changer = m_host.GetSettingsChanger()) {
        changer->SetString(names::kOutputDir, W(m_outputDirBox->currentText()));
        const int position = m_sectionSpin->value();
        changer->SetULong(names::kNumberOfDownloadThreads,
                          position >= 1 && position <= 250 ? static_cast<std::uint32_t>(position) : 12u);
        changer->SetBool(names::kDownloadFileImmediately, m_downloadImmediatelyBox->isChecked());
        changer->SetBool(names::kShutdownAfterComplete, m_shutdownBox->isChecked());
    }
    const bool wasRunning = IsDownloadActive();
    CloseOutputFile();
    StopWorkers();
    if (wasRunning) {
        std::wstring path;
        {
            TStateLock g(m_state);
            path = m_state.Value().outputPath;
        }
        // A download interrupted by closing leaves no partial file.
        RemoveOutputFile(path);
    }
    if (m_alertWnd)
        m_alertWnd->close();
}

void CMainDlg::done(int result)
{
    CloseWindow();
    QDialog::done(result);
}

/*
 * Builds the main window and its small helpers: conversions between Qt and wide strings,
 * filesystem checks that report errors as false instead of throwing, and the pictures of buttons.
 * The constructor ties each request thread to its entry object. It gives the content downloader
 * the output file, this window as callback and the engine's factories, and registers the
 * recognizers. It then builds the controls, connects them and runs OnInitDialog, which starts the
 * threads last. Controls are found again by their numeric object names, and the destructor stops
 * every worker before it removes the temporary thumbnail.
 */
#include "app/main/main_dlg_shared.h"

#include "app/resources/app_icon.h"

namespace maindlg {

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
    // Errors land in ec, so a path that cannot be checked counts as no folder; an empty path is
    // false without touching the filesystem.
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
    // The error is ignored on purpose: the second check decides, so a folder that another process
    // made in the meantime still counts as usable.
    fs::create_directories(NativePath(path), ec);
    return IsExistingFolder(path);
}

void RemoveFileIfExists(const std::wstring& path)
{
    // Only a regular file is removed. A folder with this path stays, and a failed removal is
    // silent.
    if (!IsExistingFile(path))
        return;
    std::error_code ec;
    fs::remove(NativePath(path), ec);
}

// The folder of a file path, without its closing separator (the root keeps it).
std::wstring FolderOf(const std::wstring& path)
{
    std::wstring folder = tarvell::util::GetPathDirectory(path);
    // Trailing slashes are stripped, so "/a/b//" becomes "/a/b". "/" has size 1 and stays as it
    // is.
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
    // An id with no case here gives an empty icon, so SetButtonImage then shows a button without a
    // picture.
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

QPushButton* MakeButton(QWidget* parent, int id, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    // The id becomes the object name, which GetControl searches for.
    button->setObjectName(QString::number(id));
    // Not auto-default, so Enter does not press whichever of these buttons has the focus.
    button->setAutoDefault(false);
    return button;
}

} // namespace maindlg

CMainDlg::CMainDlg(CMainDlgHost& host, CMainDlgEnvironment& environment, TMainDlgEngine engine, QWidget* parent)
    : QDialog(parent),
      m_host(host),
      m_environment(environment),
      m_entry1(*this, &CMainDlg::RunUrlRecognizer, L"URL recognizer is started", L"URL recognizer is finished"),
      m_entry10(*this, &CMainDlg::RunFileSizeProcessor, L"Processor to get file size is started",
                L"Processor to get file size is finished"),
      m_entry100(*this, &CMainDlg::RunStartStopListener, L"'Listener' is started", L"'Listener' is finished"),
      m_mailer(environment.MakeMailer()),
      m_engine(std::move(engine))
{
    // Each thread runs its entry's body for every request and logs its start and finish lines
    // through the same entry.
    m_thread1.SetRequestFunction(&m_entry1);
    m_thread1.SetRequestCallback(&m_entry1);
    m_thread10.SetRequestFunction(&m_entry10);
    m_thread10.SetRequestCallback(&m_entry10);
    m_thread100.SetRequestFunction(&m_entry100);
    m_thread100.SetRequestCallback(&m_entry100);
    // Without a content downloader the engine's parts are simply not wired. r takes each setter's
    // result and is not read.
    if (auto* content = m_engine.contentDownloader.get()) {
        TResult r = 0;
        content->SetOutputStream(r, &m_outputFile);
        content->SetCallback(r, this);
        content->SetDownloaderFactory(r, m_engine.downloaderFactory.get());
        content->SetChunkInitializer(r, m_engine.sectionInitializer.get());
    }
    m_urlProcessor.SetCallback(this);
    m_urlProcessor.SetItemIdGenerator(&m_idGenerator);
    // registerRecognizers may be empty; m_recognizers then stays default-constructed.
    if (m_engine.registerRecognizers)
        m_recognizers = m_engine.registerRecognizers(m_urlProcessor);

    // The order is needed: ConnectControls connects widgets that BuildControls made, and
    // OnInitDialog fills them before it starts the threads whose results reach these widgets.
    BuildControls();
    ConnectControls();
    OnInitDialog();
}

CMainDlg::~CMainDlg()
{
    // Both closing flags are set before anything is stopped. The URL processor and thread 1 then
    // end before StopWorkers stops the rest.
    m_windowExists = false;
    m_closing.Set(true);
    m_urlProcessor.Stop();
    m_thread1.Stop();
    StopWorkers();
    // The temporary thumbnail goes with the window.
    const std::wstring imagePath = m_state.Get().imagePath;
    RemoveFileIfExists(imagePath);
    // QPointer is null once the alert window is gone, so it is deleted only while it still exists.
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
    // A missing provider or any nonzero result gives the fallback, even when the getter wrote into
    // value first.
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
    // A failed read gives an empty string, which OnInitDialog treats as no configured folder.
    return ReadSetting(m_host.GetSettings(), name, std::wstring(), &tarvell::settings::CSettingsProvider::GetString);
}

QWidget* CMainDlg::GetControl(int id) const
{
    // Qt searches children at any depth for the id's decimal text and returns the first match, or
    // null when none matches.
    return findChild<QWidget*>(QString::number(id));
}

void CMainDlg::BuildControls()
{
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("Clipvane"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    m_icon = apputil::GetAppIcon();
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

    // The spin box's editor gets its own id, so GetControl can reach both the spin box and its
    // text field.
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
    // Fixed at two line heights plus 8 pixels. With both scroll bars off, longer status text does
    // not scroll.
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

    // Twelve rows and four columns. Rows 1 and 3 pair a box across columns 0 and 1 with two
    // buttons. Column 0 gets three times the extra width of column 1, and row 7 (thumbnail and
    // info) takes all extra height.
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
    // When the text lookup gives nothing, no About action is added and the window keeps its
    // default context menu.
    if (!about.isEmpty()) {
        m_aboutAction = new QAction(about, this);
        m_aboutAction->setObjectName(QStringLiteral("16"));
        connect(m_aboutAction, &QAction::triggered, this, &CMainDlg::OnAbout);
        addAction(m_aboutAction);
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    m_toolTips = new CCustomToolTipCtrl(this);
    // Tool tips get their texts through the same ResText lookup, by id with the English fallback,
    // as the window's other texts.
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
    // textEdited fires only for the user's typing, so setEditText in FillUrlList does not reach
    // OnUrlEditChange.
    connect(m_urlBox->lineEdit(), &QLineEdit::textEdited, this, &CMainDlg::OnUrlEditChange);
    // activated fires only on a user's choice, so clear and setCurrentIndex in FillUrlList do not
    // call OnUrlSelChange.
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
    // WindowShortcut lets each key work while any widget of this window has the focus.
    for (const TShortcut& s : shortcuts) {
        auto* shortcut = new QShortcut(s.keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, s.handler);
    }
    // The shortcuts come first, whichever control has the focus: text fields
    // would otherwise take Ctrl+D for themselves.
    for (QWidget* child : findChildren<QWidget*>()) {
        // Only line and text edits that exist now are filtered; a field created later would take
        // these keys for itself.
        if (qobject_cast<QLineEdit*>(child) != nullptr || qobject_cast<QTextEdit*>(child) != nullptr)
            child->installEventFilter(this);
    }
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        // This list must match the shortcuts table in ConnectControls. A key added only there is
        // still claimed by a focused text field.
        if (pressed == QKeySequence(Qt::CTRL | Qt::Key_D) || pressed == QKeySequence(Qt::Key_F5) ||
            pressed == QKeySequence(Qt::CTRL | Qt::Key_F1) || pressed == QKeySequence(Qt::CTRL | Qt::Key_F2)) {
            // Ignoring ShortcutOverride and returning true keeps the field from accepting the key,
            // so Qt delivers it as the window's shortcut.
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
    // The status line and the info box take the window's background colour instead of the white of
    // a text field.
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

    // Three characters are enough for the spin range, whose largest value is 250.
    m_sectionBox->setMaxLength(3);
    m_sectionSpin->setRange(1, 250);
    m_sectionSpin->setValue(12);
    const std::uint32_t threads = ReadULong(names::kNumberOfDownloadThreads, 0);
    // The setting is used only when it is from 1 to 250. A failed read (0) or a value such as 300
    // keeps the default 12.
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
    // The shutdown box is shown only when the setting allows it, but its checked state is loaded
    // either way.
    m_shutdownBox->setVisible(ReadBool(names::kAllowUsersToShutdown, false));
    m_shutdownBox->setChecked(ReadBool(names::kShutdownAfterComplete, false));

    const std::wstring outputDir = ReadString(names::kOutputDir);
    // A configured folder is used only if it exists now. Otherwise "Videos" under the data folder
    // is offered, and with no data folder the box starts empty.
    if (!outputDir.empty() && IsExistingFolder(outputDir)) {
        m_outputDirBox->AddToHistory(Q(outputDir));
    } else {
        const std::wstring dataDir = m_host.GetAppDataDir();
        if (!dataDir.empty())
            m_outputDirBox->AddToHistory(Q(tarvell::util::CombinePath(dataDir, L"Videos")));
    }
    {
        TStateLock g(m_state);
        // Copied here so the workers see the starting folder before any edit.
        m_state.Value().outputDirText = W(m_outputDirBox->currentText());
    }

    m_downloadButton->setText(ResText(m_downloadCaptionId, m_downloadCaption));

    std::wstring randomName;
    m_environment.MakeRandomName(randomName);
    const std::wstring tempDir = tarvell::util::CombinePath(m_host.GetAppDataDir(), L"Temp");
    {
        TStateLock g(m_state);
        // The thumbnail path stays the same for the window's life, and the destructor removes that
        // file.
        m_state.Value().imagePath = tarvell::util::MakeFilePath(tempDir, L"temp_image_" + randomName, L"jpg");
    }

    ApplyViewSettings();
    UpdateCultureTexts();

    // Set only once every widget is ready, just before the threads start, because their work ends
    // in handlers that update these widgets.
    m_windowExists = true;
    m_thread1.Start();
    m_thread10.Start();
    m_thread100.Start();
    return true;
}

void CMainDlg::FillUrlList()
{
    m_urlBox->m_fillMark = 123;
    // The typed text is saved before clear, so it can be put back when the history turns out to be
    // empty.
    const QString text = m_urlBox->currentText();
    m_urlBox->clear();
    const int count = m_host.GetUrlHistoryCount();
    // The loop stops at m_historyLimit items. An index the host cannot give is skipped without
    // counting, so a later entry takes its place.
    for (int i = 0; i < count && m_urlBox->count() < m_urlBox->m_historyLimit; ++i) {
        std::wstring url;
        if (m_host.GetUrlHistoryItem(i, url))
            m_urlBox->addItem(Q(url));
    }
    // With any history, the newest entry (index 0) replaces whatever had been typed.
    if (m_urlBox->count() > 0)
        m_urlBox->setCurrentIndex(0);
    else
        m_urlBox->setEditText(text);
    m_urlBox->m_fillMark = 0;
}

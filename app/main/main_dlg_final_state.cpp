/*
 * Turns what the workers left in the shared state into what the user sees when an operation ends.
 * It also fetches the video thumbnail and resolves the proxy the downloads use. ShowFinalState
 * copies the state under the lock and picks a status, button caption, sound and desktop alert per
 * end state. It then re-enables the URL box and emits finalStateShown. DownloadThumbnail writes a
 * capped image body to the state's image path and decodes it into the state. GetNetProxy hands out
 * a proxy cached under m_proxy, which UpdateProxySettings rebuilds from settings when flagged.
 */
#include "app/main/main_dlg_shared.h"

void CMainDlg::SetDownloadButton(unsigned textId, const wchar_t* text, int imageId)
{
    // The caption's id and English text are kept in members besides being shown. The button icon
    // follows the show-icon setting, on by default.
    m_downloadCaptionId = textId;
    m_downloadCaption = text;
    const QString caption = ResText(textId, text);
    SetButtonImage(m_downloadButton, imageId, &caption, ReadBool(names::kShowIconOnButton, true));
}

void CMainDlg::ShowStatus(std::function<QString()> text, std::uint32_t color)
{
    // The maker is kept rather than its text; a null maker shows an empty line.
    m_statusText = std::move(text);
    m_statusColor = color;
    SetRichEditText(m_statusLine, m_statusText ? m_statusText() : QString(), color);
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
        // The flag is cleared for the three download end states under the same lock as the copy.
        // This lets IsDownloadActive turn false once the engine's downloader has stopped too.
        if (state == kStateDownloadStopped || state == kStateDownloadFailed || state == kStateDownloadComplete)
            s.downloadActive = false;
    }
    m_progress->setValue(0);
    m_progress->hide();
    const bool playSound = ReadBool(names::kPlaySoundWhenComplete, true);
    const bool showAlert = ReadBool(names::kShowAlertWhenComplete, true);
    // Any of the three codes counts as an error, including error2, which is kept apart from the
    // error value.
    const bool anyError = systemCode != 0 || moduleCode != 0 || secondCode != 0;

    // The texts are kept as their makers, so that a language change shows
    // them again in the new language.
    auto text = [](unsigned id, const wchar_t* english) -> std::function<QString()> {
        return [id, english] { return ResText(id, english); };
    };
    // A failure names its codes when it has any.
    auto errorText = [&](unsigned id, const wchar_t* english) -> std::function<QString()> {
        // With no codes the plain text is used. Otherwise the codes are captured by value, so the
        // text can be rebuilt later without touching the state.
        if (!anyError)
            return text(id, english);
        return [this, id, english, systemCode, moduleCode, secondCode] {
            return Q(MakeErrorText(ResString(id, english).c_str(), systemCode, moduleCode, secondCode));
        };
    };
    std::function<QString()> status;
    std::uint32_t color = kColorBlack;
    unsigned captionId = 0;
    const wchar_t* caption = nullptr;
    int sound = -1; // -1 none, 0 failure, 1 success
    int alertForm = 0; // 0 none, 'A' or 'B'
    // Recognition ends choose their status by IsFileSelected. Any other state leaves status empty,
    // so only the URL box and the signal below take effect.
    switch (state) {
    case kStateRecognitionStopped:
    case kStateRecognized:
        if (IsFileSelected()) {
            status = text(100603, L"URL is recognized successfully");
            captionId = 100030;
            caption = L"Download";
        } else {
            status = errorText(100602, L"URL not recognized");
            color = kColorRed;
            captionId = 100032;
            caption = L"Recognize URL";
        }
        break;
    case kStateDownloadStopped:
        status = text(100521, L"Downloading stopped");
        color = kColorRed;
        captionId = 100031;
        caption = L"Re-download";
        sound = 0;
        alertForm = 'A';
        break;
    case kStateDownloadFailed:
        status = errorText(100522, L"Content file download failed");
        color = kColorRed;
        captionId = 100031;
        caption = L"Re-download";
        sound = 0;
        alertForm = 'A';
        break;
    case kStateDownloadComplete:
        // A complete download that still carries an error code is shown as failed and plays the
        // failure sound, yet keeps alert form B.
        if (anyError) {
            status = errorText(100522, L"Content file download failed");
            color = kColorRed;
            sound = 0;
        } else {
            status = text(100520, L"Download complete");
            sound = 1;
        }
        captionId = 100031;
        caption = L"Re-download";
        alertForm = 'B';
        break;
    default:
        break;
    }
    if (status) {
        ShowStatus(status, color);
        SetDownloadButton(captionId, caption, 140);
    }
    if (sound >= 0 && playSound)
        m_host.PlayAppSound(sound == 1);
    if (alertForm != 0 && showAlert) {
        // Every state that sets an alert form also sets status. Form A adds the title after a
        // blank line. Form B adds a blank line, then the title and the file count.
        std::wstring alert = W(status());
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
    // All-zero codes give an empty text. A null fallback is replaced by the generic error text.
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
    // The old alert is disconnected before it closes, so only the newest alert's closing posts
    // AFX_WM_ON_CLOSEPOPUPWINDOW.
    if (m_alertWnd) {
        m_alertWnd->disconnect(this);
        m_alertWnd->close();
    }
    // Parented to the window, so Qt destroys it with the window if it is still open then.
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
    // The box's colors are reset from the palette's base and text colors whether it is enabled or
    // disabled.
    m_urlBox->SetColors(palette().color(QPalette::Base), palette().color(QPalette::Text));
    m_urlBox->repaint();
}

bool CMainDlg::DownloadThumbnail(const std::wstring& address)
{
    // Nothing is fetched while the downloader is busy, or for an address refused earlier for its
    // size.
    if (address.empty() || m_thumbnailDownloader.IsBusy())
        return false;
    {
        TStateLock g(m_state);
        if (m_state.Value().refusedImageUrl == address)
            return false;
    }
    m_thumbnailDownloader.SetUrl(address);
    if (auto* options = m_thumbnailDownloader.GetOptionsChanger()) {
        options->SetULongLong(names::kWebDefaultOutputBufferSize, 65535);
        // One byte over the cap, so that a longer body shows itself.
        options->SetULongLong(names::kWebNumberOfBytesToDownload, kMaxThumbnailSize + 1);
    }
    tarvell::web::TNetProxy proxy;
    // Refresh is not allowed here, so the cached proxy is used even when a settings refresh is
    // pending.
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
    // With a limit of kMaxThumbnailSize + 1, a body of exactly the cap passes, and one byte more
    // marks the address as refused. Later calls with that address then return false at once.
    if (body->GetSize() > kMaxThumbnailSize) {
        LogWarning(Logger()) << L"The image for video is larger than " << kMaxThumbnailSize
                             << L" bytes and is not shown";
        TStateLock g(m_state);
        m_state.Value().refusedImageUrl = address;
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
    // Any earlier image at the path is removed before the new one is written.
    RemoveFileIfExists(imagePath);
    {
        tarvell::io::COStreamFile file;
        const std::uint32_t status = file.Open(imagePath);
        if (status != 0) {
            LogError(Logger()) << L"Failed to open image file. File: " << imagePath << L". Error: " << status
                               << L". " << tarvell::errhlp::FormatSystemMessage(status);
            return false;
        }
        // Copies in 65535-byte blocks until Read fails or yields no bytes. The file object's scope
        // ends before the image is decoded from that path.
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
    // A decode failure is only logged. The state still receives the image as the decoder left it,
    // and the method returns true.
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
        // The lock is released before UpdateProxySettings, which takes it again itself. With
        // refreshAllowed false, a pending refresh waits for a later call.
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
    // System settings use the default proxy when it is obtained and in use, else the local one. If
    // the local lookup fails, the method returns without storing anything, so refresh stays set
    // and the next allowed call tries again.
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
            LogError(Logger()) << L"Custom proxy settings cannot be used. Server: '"
                               << apputil::MaskProxyUserInfo(server) << L"', port: " << port;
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
        // Every path that reaches here stores a proxy and clears the refresh flag. The proxy is
        // empty when neither the system settings nor a usable custom proxy applied.
        std::lock_guard g(m_proxy);
        m_proxy.Value().proxy = proxy;
        m_proxy.Value().refresh = false;
    }
    LogInformation(Logger()) << L"Proxy settings were updated";
}

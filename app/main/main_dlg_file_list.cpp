/*
 * Keeps the combo of downloadable files in step with the shared state's file list. Each entry
 * carries its file id as item data, so rebuilding, updating and selecting find entries by id
 * rather than by row, and the chosen row is written back to selectedFile. Format badges are built
 * once into m_formatImages, with a map from format id to image index; if any badge fails, entries
 * show without pictures. SelectFileToDownload picks the starting file by format and frame size.
 */
#include "app/main/main_dlg_shared.h"

namespace {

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
    // Format 0 takes color 0, and a video format takes its offset plus one, wrapped into ten:
    // kVideoFormatFirst gets color 1 and kVideoFormatFirst + 9 wraps to 0.
    const int index = formatId == 0 ? 0 : (formatId - tarvell::dwnld::kVideoFormatFirst + 1) % 10;
    return apputil::MakeFormatBadge(Q(name), colors[index]);
}

} // namespace

void CMainDlg::BuildFormatImages()
{
    static const int rows[][2] = {{209, 0},    {200, 1001}, {201, 1002}, {202, 1003}, {203, 1004},
                                  {204, 1005}, {205, 1006}, {206, 1007}, {207, 1008}, {208, 1009}};
    // Image indexes are handed out in row order, so the map points each format at the badge pushed
    // for it. One failure stops the loop and empties the map.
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
        // An unknown format falls back to image 0, and the bounds check keeps any index outside
        // the images from being used.
        const int index = it != m_formatToImage.end() ? it->second : 0;
        if (index >= 0 && index < static_cast<int>(m_formatImages.size()))
            icon = m_formatImages[static_cast<std::size_t>(index)];
    }
    // Entries show without a picture when the pictures could not be made.
    m_fileList->insertItem(position, icon, Q(text), QVariant::fromValue<qulonglong>(file.fileId));
}

void CMainDlg::RebuildFileList()
{
    // The current entry's id is remembered first; a valid selectedFile in the state then takes
    // precedence, so the selection follows the file rather than the row.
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
        // Files and selection are copied under the lock, which is released while the widget is
        // rebuilt.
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
    // Example: ids 7, 9, 4 with selectedFile 1 remember id 9, found again at row 1. If the id is
    // gone, row 0 is chosen, and an empty list stores -1.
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
    // Id 0 never matches. Only the text changes, and the index current before is put back, or row
    // 0 when none was current.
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
    // A file counts as selected only if the index is in range and that file has a non-empty URL;
    // an empty list or -1 does not count.
    return !s.files.empty() && s.selectedFile >= 0 && s.selectedFile < static_cast<int>(s.files.size()) &&
           !s.files[static_cast<std::size_t>(s.selectedFile)].url.empty();
}

bool CMainDlg::SetFileSize(std::uint64_t fileId, std::int64_t size)
{
    TStateLock g(m_state);
    // Only the first file with the id is changed; returns false when none has it.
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
    // Fewer than two files gives index 0. So does a list holding neither the preferred format nor,
    // as fallback, MP4.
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
    // An unknown frame id or a non-positive area picks the first candidate.
    if (!tarvell::dwnld::GetFrameSizeById(preferredFrame, width, height) ||
        static_cast<double>(width) * static_cast<double>(height) <= 0)
        return candidates.front();
    const double area = static_cast<double>(width) * static_cast<double>(height);
    // The nearest candidate, however far: a file of another format must
    // never win just because it is listed first.
    int best = candidates.front();
    // Example: a 1280x720 target (921600) against 640x360 (distance 691200) and 1920x1080
    // (distance 1152000) picks 640x360. Only a strictly smaller distance replaces the best, so
    // ties keep the earlier candidate.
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

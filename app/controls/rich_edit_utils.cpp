/*
 * Appends text to a rich text box in fixed character formats, keeps a per-box size limit as a
 * dynamic property, and holds small helpers for combo boxes, opening folders and wide strings.
 * Every public append goes through Append; the variants differ only in the TEffects they pass and
 * whether they scroll.
 */
#include "app/controls/rich_edit_utils.h"

#include <filesystem>

#include <QComboBox>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVariant>

#include "app/controls/shell_opener.h"
#include "core/util/text_utils.h"

namespace {

constexpr int kDefaultLimit = 32767;
constexpr const char* kLimitProperty = "clipvaneTextLimit";

// Reads 0x00BBGGRR with red in the low byte: kColorRed 0x0000FF becomes red 255.
QColor FromColorRef(std::uint32_t color)
{
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

struct TEffects {
    bool bold = false;
    bool italic = false;
    bool windowText = false;
    // Used only when windowText is false.
    std::uint32_t color = kColorBlack;
};

void Append(QTextEdit* edit, const QString& text, const TEffects& effects, bool scroll)
{
    if (edit == nullptr)
        return;
    // The count uses the text before CR LF is folded; with the limit 32767, a box of 32760
    // characters and a text of 10, the box is cleared first.
    if (edit->toPlainText().size() + text.size() > GetRichEditLimit(edit))
        edit->clear();
    QTextCharFormat format;
    format.setFontWeight(effects.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(effects.italic);
    format.setFontUnderline(false);
    format.setForeground(effects.windowText ? edit->palette().color(QPalette::Text) : FromColorRef(effects.color));
    // A cursor of its own at the document's end, not the box's caret, so the text lands at the end
    // wherever the user clicked.
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // Line ends of the callers are CR LF; the box wants one break per line.
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    cursor.insertText(plain, format);
    if (scroll && edit->verticalScrollBar() != nullptr)
        edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

} // namespace

void SetRichEditLimit(QTextEdit* edit, int limit)
{
    if (edit != nullptr)
        edit->setProperty(kLimitProperty, limit);
}

int GetRichEditLimit(const QTextEdit* edit)
{
    if (edit == nullptr)
        return 0;
    const QVariant v = edit->property(kLimitProperty);
    // Without the property the box uses 32767; a null box gives 0.
    return v.isValid() ? v.toInt() : kDefaultLimit;
}

void AppendRichEditNormal(QTextEdit* edit, const QString& text)
{
    // windowText is true here, so the colour 0 is not used.
    Append(edit, text, {false, false, true, 0}, false);
}

void AppendRichEditHeading(QTextEdit* edit, const QString& text)
{
    Append(edit, text, {true, true, true, 0}, false);
}

void AppendRichEditError(QTextEdit* edit, const QString& text)
{
    Append(edit, text, {false, true, false, kColorRed}, false);
}

void AppendRichEditValue(QTextEdit* edit, const QString& text)
{
    Append(edit, text, {false, true, false, kColorBlack}, false);
}

void AppendRichEditText(QTextEdit* edit, const QString& text)
{
    Append(edit, text, {true, false, false, kColorBlack}, false);
}

void AppendRichEditColored(QTextEdit* edit, const QString& text, std::uint32_t color)
{
    Append(edit, text, {false, false, false, color}, true);
}

void SetRichEditText(QTextEdit* edit, const QString& text, std::uint32_t color)
{
    if (edit == nullptr)
        return;
    edit->clear();
    // Clearing first means the limit check sees only the new text.
    AppendRichEditColored(edit, text, color);
}

bool SelectComboItemByData(QComboBox* combo, std::uint64_t data)
{
    if (combo == nullptr)
        return false;
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant v = combo->itemData(i);
        // Entries without data are skipped, and the first match wins.
        if (v.isValid() && v.toULongLong() == data) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

std::uint32_t OpenFolderInShell(const std::wstring& path)
{
    if (path.empty())
        return 87;
    std::wstring folder = path;
    tarvell::util::TrimString(folder);
    // Keeping at least one character lets the root "/" survive, while "/data/videos//" becomes
    // "/data/videos".
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    std::error_code ec;
    // The error_code form reports a failure as false instead of throwing, and that also gives 3.
    if (folder.empty() || !std::filesystem::is_directory(tarvell::util::WideToUtf8(folder), ec))
        return 3;
    // The result of OpenFolder is not checked, so 0 means only that the folder existed.
    tarvell::mfc::GetShellOpener()->OpenFolder(QString::fromStdWString(folder));
    return 0;
}

void AppendText(std::wstring& target, const wchar_t* text)
{
    if (text != nullptr)
        target += text;
}

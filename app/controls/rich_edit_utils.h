#pragma once
// Formatted text at the end of a rich text box (the main window's status line
// and information box, the shutdown countdown), choosing a combo entry by its
// data, and opening a folder with the desktop. User-interface thread only.
#include <cstdint>
#include <string>

#include <QString>

class QComboBox;
class QTextEdit;

// Colours in the 0x00BBGGRR form the callers use.
constexpr std::uint32_t kColorBlack = 0x000000;
constexpr std::uint32_t kColorRed = 0x0000FF;

// The number of characters a box holds before an append starts it over;
// 32767 unless set.
void SetRichEditLimit(QTextEdit* edit, int limit);
int GetRichEditLimit(const QTextEdit* edit);

// Each appends the text at the end with its own effects; a text that would
// pass the box's limit clears the box first, so the box never truncates.
void AppendRichEditNormal(QTextEdit* edit, const QString& text);  // window-text colour
void AppendRichEditHeading(QTextEdit* edit, const QString& text); // bold italic
void AppendRichEditError(QTextEdit* edit, const QString& text);   // italic red
void AppendRichEditValue(QTextEdit* edit, const QString& text);   // italic black
void AppendRichEditText(QTextEdit* edit, const QString& text);    // bold black
// In the caller's colour; keeps the end of the text in view.
void AppendRichEditColored(QTextEdit* edit, const QString& text, std::uint32_t color);
// Replaces the whole text by the text in the colour.
void SetRichEditText(QTextEdit* edit, const QString& text, std::uint32_t color);

// Selects the first entry whose data equals the value; false (selection
// unchanged) for a null box or no match.
bool SelectComboItemByData(QComboBox* combo, std::uint64_t data);

// Opens an existing folder with the desktop: 0; 87 for an empty path; 3 when
// the path, trimmed and without trailing separators (the root "/" stays), is
// not an existing folder.
std::uint32_t OpenFolderInShell(const std::wstring& path);

// Appends a text that may be null.
void AppendText(std::wstring& target, const wchar_t* text);

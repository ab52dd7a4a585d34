#pragma once
// Localized texts for the dialogs, from the program's string module; the
// English default when there is no module or no translation.
#include <QString>
#include <cstdint>

namespace apputil {

QString LoadDlgString(std::uint32_t id, const wchar_t* defaultText);
// With ":" appended when the text is not empty.
QString LoadDlgLabelString(std::uint32_t id, const wchar_t* defaultText);
// The text as a label link: white space trimmed, shown as one link.
QString LoadDlgLinkString(std::uint32_t id, const wchar_t* defaultText);
// Rich text of one link to `target` showing `text` (escaped).
QString MakeLinkHtml(const QString& text, const QString& target = QStringLiteral("#"));

} // namespace apputil

#pragma once
// Localized texts of the window by string id, with the English text as the
// default: from the string module in use, or the default when there is none.
#include <string>

#include <QString>

QString ResText(unsigned id, const wchar_t* english);
// The text followed by ":" when it is not empty.
QString LabelText(unsigned id, const wchar_t* english);
std::wstring ResString(unsigned id, const wchar_t* english);

/*
 * Looks up localized texts by id in the current culture module, with the given English text as
 * fallback, and converts them to Qt strings.
 */
#include "app/main/main_texts.h"

#include "localisation/strings/culture_resources.h"

std::wstring ResString(unsigned id, const wchar_t* english)
{
    const std::shared_ptr<CCultureResources> module = GetCurrentCultureResources();
    // With no module loaded the result is the English default, or empty text when that pointer is
    // null.
    if (!module)
        return english != nullptr ? std::wstring(english) : std::wstring();
    return LoadCultureString(module.get(), id, english);
}

QString ResText(unsigned id, const wchar_t* english)
{
    return QString::fromStdWString(ResString(id, english));
}

QString LabelText(unsigned id, const wchar_t* english)
{
    QString text = ResText(id, english);
    if (!text.isEmpty())
        text += QLatin1Char(':');
    return text;
}

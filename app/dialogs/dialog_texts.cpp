#include "app/dialogs/dialog_texts.h"

#include <string>

#include "localisation/strings/culture_resources.h"

namespace apputil {

QString LoadDlgString(std::uint32_t id, const wchar_t* defaultText)
{
    const std::shared_ptr<CCultureResources> module = GetCurrentCultureResources();
    if (!module)
        return QString::fromWCharArray(defaultText);
    return QString::fromStdWString(LoadCultureString(module.get(), id, defaultText));
}

QString LoadDlgLabelString(std::uint32_t id, const wchar_t* defaultText)
{
    QString text = LoadDlgString(id, defaultText);
    if (!text.isEmpty())
        text += QLatin1Char(':');
    return text;
}

QString LoadDlgLinkString(std::uint32_t id, const wchar_t* defaultText)
{
    return MakeLinkHtml(LoadDlgString(id, defaultText).trimmed());
}

QString MakeLinkHtml(const QString& text, const QString& target)
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace apputil

/*
 * Builds an Accept-Language value from a culture row's language code, adding English fallbacks at
 * lower weights for every lcid but 1033.
 */
#include "download/http/url_helpers.h"

#include "localisation/tables/culture_table.h"

namespace tarvell::http {

bool GetAcceptLanguage(std::uint32_t lcid, std::wstring& value)
{
    const TCultureInfo* culture = FindCultureRow(lcid);
    if (culture == nullptr)
        return false;
    value.assign(culture->languageCode);
    if (lcid != 1033)
        value += L";q=0.8,en-us;q=0.5,en;q=0.3";
    return true;
}

} // namespace tarvell::http

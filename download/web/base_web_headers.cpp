/*
 * Copies another header list into this one pair by pair through the virtual GetAt and Add, so any
 * implementation of either list works.
 */
#include "download/web/base_web_headers.h"

namespace tarvell::web {

std::uint32_t CBaseWebHeaders::Append(const CBaseWebHeaders* source)
{
    if (source == nullptr)
        return 0;
    const std::int32_t count = source->GetCount();
    for (std::int32_t i = 0; i < count; ++i) {
        std::wstring name;
        std::wstring value;
        std::uint32_t status = source->GetAt(i, name, value);
        if (status == 0)
            status = Add(name, value);
        if (status != 0)
            return status;
    }
    return 0;
}

} // namespace tarvell::web

#pragma once
// Tells the current interface culture. The application base implements it.
#include <cstdint>

namespace tarvell::i18n {

class CCultureProvider {
public:
    virtual ~CCultureProvider() = default;
    // The LCID of the current interface culture.
    virtual std::uint32_t GetLanguageId() = 0;
};

} // namespace tarvell::i18n

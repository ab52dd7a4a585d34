/*
 * Turns a double into its settings text: std::to_chars writes it in scientific form with 4 digits
 * after the point, and that string is then rebuilt. The 5 digits, taken without the point, and the
 * decimal exponent m decide between the exponent layout and the fixed layout.
 */
#include "core/settings/double_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/sys/result.h"

namespace tarvell::settings {

namespace {

constexpr int kDigits = 5;

void StripTrailingZeros(std::string& digits)
{
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

} // namespace

std::uint32_t FormatDoubleText(double value, std::wstring& text)
{
    if (std::isnan(value)) {
        text = L"nan";
        return tarvell::sys::kErrInvalidData;
    }
    if (std::isinf(value)) {
        text = value < 0 ? L"-inf" : L"inf";
        return tarvell::sys::kErrInvalidData;
    }

    // to_chars does not depend on the C locale, so a comma locale set by the
    // user interface cannot change the stored text.
    char buf[64];
    // The precision kDigits - 1 counts only the digits after the point, so 12345.6 comes out as
    // "1.2346e+04" with the rounding already done.
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific, kDigits - 1);
    if (res.ec != std::errc{}) {
        text.clear();
        return tarvell::sys::kErrInvalidData;
    }
    std::string sci(buf, res.ptr); // [-]d.dddde(+|-)xx
    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out += '-';
        pos = 1;
    }
    const std::size_t ePos = sci.find('e', pos);
    std::string digits;
    for (std::size_t i = pos; i < ePos; ++i) {
        if (sci[i] != '.')
            digits += sci[i];
    }
    int m = 0;
    const char* expBegin = sci.data() + ePos + 1;
    // from_chars accepts a leading minus but not a plus, so the '+' of "+04" is skipped before m
    // is read.
    if (*expBegin == '+')
        ++expBegin;
    std::from_chars(expBegin, sci.data() + sci.size(), m);

    if (m < -1 || m > 4) {
        std::string frac = digits.substr(1);
        StripTrailingZeros(frac);
        out += digits[0];
        out += '.';
        out += frac;
        out += 'e';
        out += m < 0 ? '-' : '+';
        std::string exp = std::to_string(std::abs(m));
        // Pads to three digits: 0.025 gives digits "25000" and m = -2, which becomes "2.5e-002".
        if (exp.size() < 3)
            exp.insert(0, 3 - exp.size(), '0');
        out += exp;
    } else if (m == -1) {
        // m = -1 needs no shift: 0.25 gives digits "25000", which becomes "0.25".
        StripTrailingZeros(digits);
        out += "0.";
        out += digits;
    } else {
        // Here 0 <= m <= 4, so the first m + 1 digits are the integer part. 12345.6 gives m = 4,
        // so all five digits go before the point, the fraction is empty, and the text is "12346.".
        const auto intLen = static_cast<std::size_t>(m) + 1;
        std::string frac = digits.substr(intLen);
        StripTrailingZeros(frac);
        out += digits.substr(0, intLen);
        out += '.';
        out += frac;
    }
    text.assign(out.begin(), out.end());
    return tarvell::sys::kOk;
}

} // namespace tarvell::settings

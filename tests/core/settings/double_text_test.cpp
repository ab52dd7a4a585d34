// The text form of a double setting, case by case (the same table as in
// core/settings/double_text.h).
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/settings/double_text.h"
#include "core/sys/result.h"

namespace {

struct TDoubleCase {
    double value;
    const wchar_t* text;
    std::uint32_t status;
};

TEST(DoubleText, TableOfCases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const TDoubleCase cases[] = {
        // fixed form, point kept, trailing zeros gone
        {3.0, L"3.", 0},
        {0.0, L"0.", 0},
        {-0.0, L"-0.", 0},
        {0.25, L"0.25", 0},
        {0.1, L"0.1", 0},
        {-2.5, L"-2.5", 0},
        {1.0, L"1.", 0},
        {10.0, L"10.", 0},
        {1234.5678, L"1234.6", 0},
        {12345.6, L"12346.", 0},
        {99999.0, L"99999.", 0},
        {0.12345678, L"0.12346", 0},
        // exactly representable ties round to even
        {12344.5, L"12344.", 0},
        {12345.5, L"12346.", 0},
        {0.15625, L"0.15625", 0},
        // exponent form below m = -1 and above m = 4
        {0.025, L"2.5e-002", 0},
        {0.099999, L"9.9999e-002", 0},
        {1234567.0, L"1.2346e+006", 0},
        {100000.0, L"1.e+005", 0},
        {-1.5e-10, L"-1.5e-010", 0},
        {1e100, L"1.e+100", 0},
        {1e-100, L"1.e-100", 0},
        {DBL_MAX, L"1.7977e+308", 0},
        {4.9e-324, L"4.9407e-324", 0},
        {DBL_MIN, L"2.2251e-308", 0},
        // rounding carries move the exponent and so may switch the form
        {99999.5, L"1.e+005", 0},    // m 4 to 5: fixed form becomes exponent
        {99999.4, L"99999.", 0},
        {9.99996, L"10.", 0},
        {9999.96, L"10000.", 0},
        {0.0999996, L"0.1", 0},      // m -2 to -1: exponent form becomes fixed
        {0.00999996, L"1.e-002", 0}, // m -3 to -2: still the exponent form
        // no digits to write
        {nan, L"nan", tarvell::sys::kErrInvalidData},
        {-nan, L"nan", tarvell::sys::kErrInvalidData},
        {inf, L"inf", tarvell::sys::kErrInvalidData},
        {-inf, L"-inf", tarvell::sys::kErrInvalidData},
    };
    for (const auto& c : cases) {
        std::wstring text = L"junk";
        const std::uint32_t status = tarvell::settings::FormatDoubleText(c.value, text);
        EXPECT_EQ(status, c.status) << c.value;
        EXPECT_EQ(text, c.text) << c.value;
    }
}

} // namespace

#pragma once
// The text form of a double setting: the general format with 5 significant
// digits that the settings have always been written in.
//
// Rules, in order:
//  1. NaN is "nan" (whatever its sign bit), the infinities "inf" and "-inf";
//     these have no digits to write, so the status is 13 with that text.
//  2. The value is rounded to 5 significant digits (ties to even, on the
//     exact binary value). m is the decimal exponent of the leading digit
//     AFTER rounding, so a carry moves it (99999.5 gives m = 5).
//  3. m < -1 or m > 4: exponent form. The mantissa d.dddd loses its trailing
//     zeros but keeps its point, then "e", the sign, and the exponent with at
//     least three digits.
//  4. Otherwise the fixed form with 5 significant digits; trailing zeros
//     after the point are removed, the point stays.
//  5. Zero is "0.", negative zero "-0.".
//
//  value          text             value          text
//  3              "3."             0              "0."
//  0.25           "0.25"           -0.0           "-0."
//  0.025          "2.5e-002"       -2.5           "-2.5"
//  0.1            "0.1"            1234567        "1.2346e+006"
//  12345.6        "12346."         99999          "99999."
//  12344.5        "12344." (even)  12345.5        "12346." (even)
//  99999.5        "1.e+005"        100000         "1.e+005"
//  9.99996        "10."            0.0999996      "0.1"
//  0.099999       "9.9999e-002"    1e100          "1.e+100"
//  -1.5e-10       "-1.5e-010"      4.9e-324       "4.9407e-324"
//  DBL_MAX        "1.7977e+308"    NaN/inf        "nan"/"inf"/"-inf", 13
#include <cstdint>
#include <string>

namespace tarvell::settings {

// Writes the text form of value into text; 0, or 13 for NaN and infinities.
std::uint32_t FormatDoubleText(double value, std::wstring& text);

} // namespace tarvell::settings

#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace sabrel::text {

// Reads a whole text as a signed 32-bit integer: leading blanks (U+0020), an optional sign, then decimal
// digits up to the end; "$", "x", "X", "0x" or "0X" after the sign introduce up to eight hexadecimal
// digits read as a 32-bit pattern. Anything else (a trailing blank, an empty text, an out-of-range
// value) gives no value.
std::optional<std::int32_t> parseInt32(QStringView text);

// parseInt32, or `fallback` when the text holds no such integer.
inline std::int32_t strToIntDef(QStringView text, std::int32_t fallback = 0) {
    return parseInt32(text).value_or(fallback);
}

// The general text form of a floating-point value: at most 15 significant digits, no trailing zeros,
// '.' as decimal separator; scientific form ("1.5E20", "1E-5") only when the decimal exponent is
// above 14 or below -4.
QString floatToGeneral(double value);

} // namespace sabrel::text

/*
 * Turns text into numbers and numbers into text, independent of locale. parseInt32 reads a whole
 * string as a signed 32-bit value, written either in decimal or as a hexadecimal 32-bit pattern.
 * floatToGeneral prints a double with at most 15 significant digits and switches to an exponent
 * form outside a fixed range of exponents.
 */
#include "platform/text/NumberText.h"

#include "platform/text/AsciiText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace sabrel::text {

std::optional<std::int32_t> parseInt32(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only U+0020 is skipped here, so a leading tab or no-break space reaches the digit loop and
    // makes the text fail.
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }

    // The prefix comes after the sign, so "-$FF" reads as -255; a lone "0" stays decimal because
    // the "0x" test needs a second character.
    bool hex = false;
    if (i < n &&
        (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // A text that holds nothing after its sign or prefix, such as "-" or "0x", gives no value.
    if (i >= n)
        return std::nullopt;

    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        const int digit = hexDigitValue(c);
        // hexDigitValue gives a negative value for a non-hex character, and decimal mode also
        // rejects a to f.
        if (digit < 0 || (!hex && digit > 9))
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        // The check runs after every digit, so the 64-bit accumulator can never overflow. The
        // decimal limit is 2^31 so that "-2147483648" can be read; the hex limit allows eight full
        // digits.
        if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull))
            return std::nullopt;
    }

    if (hex) {
        // The digits are a 32-bit pattern; a sign negates the pattern's value.
        const auto pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        // The sign is applied modulo 2^32: "-$1" gives -1, "$FFFFFFFF" gives -1, and "-$FFFFFFFF"
        // gives 1.
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(pattern)) : pattern;
    }
    if (negative)
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    // +2147483648 got past the loop only so that its negative form could be read, and it is
    // rejected here.
    if (value > 0x7FFFFFFFull)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

QString floatToGeneral(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");

    // 15 significant digits in scientific form gives the digits and the exponent after rounding.
    char buf[40];
    // One digit before the point and 14 after make 15 rounded significant digits: 1234.5 gives
    // "1.23450000000000e+03".
    std::snprintf(buf, sizeof buf, "%.14e", value);
    std::string s(buf);
    const auto e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    std::string digits;
    const bool negative = s[0] == '-';
    // The sign and the point are skipped, so "1.23450000000000" gives "123450000000000", which the
    // trim below cuts to "12345".
    for (std::size_t k = negative ? 1 : 0; k < e; ++k) {
        if (s[k] != '.')
            digits += s[k];
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // 1e15 gives "1E15" and 0.00001 gives "1E-5".
    if (exponent > 14 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        // Exponent 3 means four integer digits: "12345" becomes "1234.5", and "1" is padded to
        // "1000".
        const auto intDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits;
            out.append(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits);
            out += '.';
            out += digits.substr(intDigits);
        }
    }
    return QString::fromStdString(out);
}

} // namespace sabrel::text

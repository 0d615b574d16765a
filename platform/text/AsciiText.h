#pragma once
// Small helpers on ASCII letters and hexadecimal digits. Protocol names (header fields, JSON member names
// matched loosely, archive part names, number format codes) fold only A-Z; Unicode case folding would let
// characters such as U+212A KELVIN SIGN pass for "k".

#include <QStringView>
#include <string_view>

namespace sabrel::text {

constexpr char16_t asciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}
constexpr char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// True when `a` and `b` differ at most in the case of ASCII letters.
bool equalsIgnoringAsciiCase(QStringView a, QStringView b);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The upper-case hexadecimal digit of the low four bits of `value`.
constexpr char hexDigit(unsigned value) {
    return "0123456789ABCDEF"[value & 0x0F];
}

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

} // namespace sabrel::text

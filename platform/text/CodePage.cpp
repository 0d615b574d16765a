/*
 * Converts text to and from two single-byte code pages through tables of their upper halves built
 * at compile time; a byte below 0x80 stands for the code point of the same value. toHttp8Bit() and
 * fromHttp8Bit() take either page, while toAnsi() and fromAnsi() always use Windows-874. Encoding
 * searches a table linearly and writes '?' for a character the page lacks; decoding indexes the
 * table. A byte the page leaves undefined decodes to the code point of the same value in
 * fromHttp8Bit() and to U+FFFD in fromAnsi().
 */
#include "platform/text/CodePage.h"

#include <array>

namespace sabrel::text {
namespace {

// Zero can mark a gap because no filled entry of either table holds U+0000.
constexpr char16_t kUndefined = 0;

// Characters of the upper half (0x80..0xFF) of each code page; kUndefined where the page has none.
using UpperHalf = std::array<char16_t, 128>;

constexpr UpperHalf makeWindows874() {
    UpperHalf t{};
    t[0x80 - 0x80] = 0x20AC;
    t[0x85 - 0x80] = 0x2026;
    const char16_t quotes[] = {0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014};
    for (int i = 0; i < 7; ++i)
        t[0x91 - 0x80 + i] = quotes[i];
    t[0xA0 - 0x80] = 0x00A0;
    // Byte 0xA1 maps to 0x0E01 and each following byte to the next code point, up to 0xDA and
    // 0x0E3A; bytes 0xDB..0xDE are left as gaps.
    for (int b = 0xA1; b <= 0xDA; ++b)
        t[b - 0x80] = char16_t(0x0E01 + (b - 0xA1));
    // Byte 0xDF maps to 0x0E3F, and so on up to 0xFB and 0x0E5B.
    for (int b = 0xDF; b <= 0xFB; ++b)
        t[b - 0x80] = char16_t(0x0E3F + (b - 0xDF));
    return t;
}

constexpr UpperHalf makeWindows1252() {
    UpperHalf t{};
    const char16_t x80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                              0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        t[i] = x80[i];
    // Bytes 0xA0..0xFF map to the code point of the same value.
    for (int b = 0xA0; b <= 0xFF; ++b)
        t[b - 0x80] = char16_t(b);
    return t;
}

constexpr UpperHalf kWindows874 = makeWindows874();
constexpr UpperHalf kWindows1252 = makeWindows1252();

const UpperHalf& table(CodePage page) {
    return page == CodePage::Windows874 ? kWindows874 : kWindows1252;
}

// The byte of `c` in the upper half of `t`, or 0 when the page lacks it.
unsigned char upperByte(const UpperHalf& t, char16_t c) {
    // The first match wins. The callers only pass code points of 0x80 or more, so a gap never
    // matches.
    for (int i = 0; i < 128; ++i) {
        if (t[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    }
    return 0;
}

} // namespace

QByteArray toHttp8Bit(QStringView text, CodePage page) {
    const UpperHalf& t = table(page);
    QByteArray out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        // Code points up to 0xFF go out as a byte of the same value, without a table lookup.
        if (c <= 0xFF) {
            out.append(static_cast<char>(c));
        } else {
            const unsigned char b = upperByte(t, c);
            out.append(b ? static_cast<char>(b) : '?');
        }
    }
    return out;
}

QString fromHttp8Bit(QByteArrayView bytes, CodePage page) {
    const UpperHalf& t = table(page);
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80 || t[b - 0x80] == kUndefined)
            out.append(QChar(char16_t(b)));
        else
            out.append(QChar(t[b - 0x80]));
    }
    return out;
}

QByteArray toAnsi(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out.append(static_cast<char>(c));
            continue;
        }
        // A surrogate pair is one character and becomes one '?'.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        const unsigned char b = upperByte(kWindows874, c);
        out.append(b ? static_cast<char>(b) : '?');
    }
    return out;
}

QString fromAnsi(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.append(QChar(char16_t(b)));
        else if (kWindows874[b - 0x80] != kUndefined)
            out.append(QChar(kWindows874[b - 0x80]));
        else
            out.append(QChar(QChar::ReplacementCharacter));
    }
    return out;
}

} // namespace sabrel::text

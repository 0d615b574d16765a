/*
 * Turns model values into the text of the .xlsx XML parts, appending to std::string buffers:
 * QString text escaped as UTF-8, and integers and doubles as decimal text, either bare or as
 * attributes.
 */
#include "platform/workbook/XlsxWriteXml.h"

#include "platform/text/AsciiText.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace sabrel::workbook::xlsx {

// Encodes s to UTF-8 once and walks its bytes: ASCII bytes are escaped one by one and multi-byte
// sequences are copied whole, while unit follows the UTF-16 position in s just past the current
// character.
void appendEscaped(std::string& out, QStringView s, bool attribute) {
    const QByteArray utf8 = s.toUtf8();
    qsizetype unit = 0; // index into s, kept in step for the _xHHHH_ test
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            ++unit;
            switch (b) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += attribute ? "&quot;" : "\"";
                continue;
            case '\t':
            case '\n':
                // In an attribute, a tab or line feed leaves the switch and is written as _x0009_
                // or _x000A_.
                if (attribute)
                    break;
                out += char(b);
                continue;
            case '_':
                // An underscore followed by xHHHH_ becomes _x005F_, and the rest is copied by
                // later iterations, so the text _x0041_ comes out as _x005F_x0041_ and reads back
                // unchanged.
                if (s.size() - unit >= 6 && s[unit] == u'x' &&
                    text::hexDigitValue(s[unit + 1].unicode()) >= 0 &&
                    text::hexDigitValue(s[unit + 2].unicode()) >= 0 &&
                    text::hexDigitValue(s[unit + 3].unicode()) >= 0 &&
                    text::hexDigitValue(s[unit + 4].unicode()) >= 0 && s[unit + 5] == u'_') {
                    out += "_x005F_";
                    continue;
                }
                out += '_';
                continue;
            default:
                if (b >= 0x20) {
                    out += char(b);
                    continue;
                }
            }
            // Control bytes arrive here; for example, a carriage return is written as _x000D_.
            char buf[8];
            std::snprintf(buf, sizeof buf, "_x%04X_", b);
            out += buf;
            continue;
        }
        // A multi-byte sequence: copy it whole; U+FFFE and U+FFFF (EF BF BE/BF) are not XML characters.
        const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (len == 3 && b == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
            static_cast<unsigned char>(utf8[i + 2]) >= 0xBE) {
            out += static_cast<unsigned char>(utf8[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_";
        } else {
            // The min keeps a sequence cut short at the end of the data within the buffer.
            out.append(utf8.constData() + i, std::size_t(std::min<qsizetype>(len, utf8.size() - i)));
        }
        i += len - 1;
        // A four-byte sequence is one character taking two UTF-16 units in s.
        unit += len == 4 ? 2 : 1;
    }
}

bool needsPreserve(QStringView s) {
    return !s.isEmpty() && (s.front().isSpace() || s.back().isSpace());
}

void appendNumber(std::string& out, double v) {
    // 9007199254740992 is 2^53; a whole number up to that size converts to long long exactly, so
    // 3.0 is written as 3 and -0.0 as 0.
    if (v == std::trunc(v) && std::fabs(v) <= 9007199254740992.0) {
        appendInt(out, static_cast<long long>(v));
        return;
    }
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars with no format gives the shortest text that reads back as the same double; if it
    // fails, nothing is appended.
    for (char* p = buf; ec == std::errc() && p != end; ++p)
        out += *p == 'e' ? 'E' : *p;
}

void appendAttribute(std::string& out, const char* name, long long value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendInt(out, value);
    out += '"';
}

void appendNumberAttribute(std::string& out, const char* name, double value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendNumber(out, value);
    out += '"';
}

} // namespace sabrel::workbook::xlsx

#pragma once
// Text helpers shared by the tests.

#include "platform/text/AsciiText.h"

#include <QByteArray>
#include <QString>
#include <ostream>

// Readable failure messages for texts (gtest finds PrintTo by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Bytes with line ends, backslashes and everything outside printable ASCII escaped, so that a file's exact
// content reads in a failure message.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"';
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\r')
            *os << "\\r";
        else if (b == '\n')
            *os << "\\n";
        else if (b == '\\')
            *os << "\\\\";
        else if (b >= 0x20 && b < 0x7F)
            *os << ch;
        else
            *os << "\\x" << sabrel::text::hexDigit(b >> 4) << sabrel::text::hexDigit(b & 0xF);
    }
    *os << '"';
}

namespace sabrel::test {

// A text from UTF-8 source characters, so that tests can write u8("\u0E01") for Thai letters.
inline QString u8(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace sabrel::test

/*
 * PrintTo overloads that GoogleTest uses when an assertion on QString or QByteArray fails.
 */
#pragma once
// Readable failure output: texts as UTF-8, bytes with line ends and non-ASCII bytes escaped.

#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *os << '"';
    // A backslash is doubled so it cannot be mistaken for an escape. Control bytes below 0x20
    // other than CR and LF, and DEL, print as \xHH like non-ASCII bytes.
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
            *os << "\\x" << kHex[b >> 4] << kHex[b & 0xF];
    }
    *os << '"';
}

#pragma once
// Text helpers shared by the tests.

#include <QString>
#include <ostream>

// Readable failure messages for texts (gtest finds PrintTo by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace sabrel::test {

// A text from UTF-8 source characters, so that tests can write u8("\u0E01") for Thai letters.
inline QString u8(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace sabrel::test

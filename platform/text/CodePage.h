#pragma once
// Conversions between UTF-16 text and 8-bit code pages.
//
// Two different conversions are in use:
//  * the HTTP client's conversion, one byte per UTF-16 code unit: U+0000..U+00FF keep their value and only
//    the characters of the selected code page above that range take their code-page byte;
//  * the system's ANSI code page (Windows-874 on the Thai desktops we serve), a true code-page conversion.

#include <QByteArray>
#include <QString>

namespace sabrel::text {

enum class CodePage { Windows1252, Windows874 };

// The HTTP conversion: each code unit becomes one byte. U+0000..U+00FF become the byte of the same value,
// the characters of `page` above U+00FF take their byte, everything else becomes '?'.
QByteArray toHttp8Bit(QStringView text, CodePage page);
// Reverse direction: bytes the code page defines become its characters, others stay U+0080..U+00FF.
QString fromHttp8Bit(QByteArrayView bytes, CodePage page);

// The system's ANSI code page (Windows-874). A character outside it becomes '?', one per character.
QByteArray toAnsi(QStringView text);
// Bytes that Windows-874 leaves undefined become U+FFFD.
QString fromAnsi(QByteArrayView bytes);

} // namespace sabrel::text

/*
 * fromUtf8Replacing decodes UTF-8 and gives one U+FFFD for each malformed run. A valid start of a
 * sequence that is cut off counts once, and each byte that can neither start nor continue a valid
 * sequence counts on its own. Valid four-byte forms become surrogate pairs, and a zero byte stays
 * as U+0000.
 */
#include "platform/text/Utf8Text.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

using namespace sabrel::text;
using sabrel::test::u8;

TEST(Utf8Text, OneReplacementPerMalformedSequence) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("\xE0\xB8\x81\xE0\xB8\xB2"), u8("\u0E01\u0E32")},
        {QByteArray("\xF0\x9F\x98\x80"), u8("\U0001F600")},
        {QByteArray("\xF4\x8F\xBF\xBF"), QString(QChar(0xDBFF)) + QChar(0xDFFF)},
        {QByteArray("a\0b", 3), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {QByteArray("\xE0\xB8"), u8("\uFFFD")},                           // cut short: one
        {QByteArray("\xE0\xB8x"), u8("\uFFFDx")},                         // broken off: one, then on
        {QByteArray("\x80\xBF"), u8("\uFFFD\uFFFD")},                     // stray continuations: one each
        {QByteArray("\xC0\xAF"), u8("\uFFFD\uFFFD")},                     // overlong lead never starts one
        {QByteArray("\xE0\x80\xAF"), u8("\uFFFD\uFFFD\uFFFD")},           // overlong three-byte form
        {QByteArray("\xED\xA0\x80"), u8("\uFFFD\uFFFD\uFFFD")},           // an encoded surrogate
        {QByteArray("\xF4\x90\x80\x80"), u8("\uFFFD\uFFFD\uFFFD\uFFFD")}, // beyond U+10FFFF
        {QByteArray("\xF0\x9F\x98"), u8("\uFFFD")},
    };
    for (const Case& c : cases) {
        // Bytes are traced as hex since many of them cannot print.
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(fromUtf8Replacing(c.bytes), c.text);
    }
}

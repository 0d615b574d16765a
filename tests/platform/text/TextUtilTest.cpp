/*
 * utf8Trim removes code units up to U+0020 from both ends only, so no-break and ideographic spaces
 * stay. percentEncodeUtf8 turns text into a query value byte by byte.
 */
#include "platform/text/TextUtil.h"

#include <gtest/gtest.h>

using namespace sabrel::text;

TEST(Utf8Trim, DropsControlCharactersAndBlanksOnly) {
    struct Case {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"blanks and line breaks", QStringLiteral(" \t\r\n abc \r\n"), QStringLiteral("abc")},
        {"inner blanks stay", QStringLiteral("  a b  "), QStringLiteral("a b")},
        {"control characters", QString(QChar(0)) + QStringLiteral("x") + QChar(0x1F), QStringLiteral("x")},
        {"no-break space stays", QString(QChar(0x00A0)) + QStringLiteral("x "), QString(QChar(0x00A0)) + "x"},
        {"ideographic space stays", QString(QChar(0x3000)), QString(QChar(0x3000))},
        {"only blanks", QStringLiteral(" \t "), QString()},
        {"empty", QString(), QString()},
        {"thai", QString::fromUtf8(" ทดสอบ\n"), QString::fromUtf8("ทดสอบ")},
    };
    // Only the ends are trimmed; inner blanks and everything above U+0020 stay.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8Trim(c.in), c.out);
    }
    // Lengths count UTF-16 code units: a 13-character CID with blanks around it trims to 13.
    EXPECT_EQ(utf8Trim(QStringLiteral(" 1234567890123 ")).size(), 13);
}

// Letters, digits and -._~ stay, a space becomes '+', and every other UTF-8 byte becomes %HH in
// upper-case hex, so U+0E01 gives %E0%B8%81. Output stops at the first U+0000.
TEST(PercentEncodeUtf8, EncodesEachUtf8ByteOfAQueryValue) {
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("john doe"), QStringLiteral("john+doe")},
        {QStringLiteral("a-b.c_d~e"), QStringLiteral("a-b.c_d~e")},
        {QStringLiteral("Az09"), QStringLiteral("Az09")},
        {QStringLiteral("@*+%"), QStringLiteral("%40%2A%2B%25")},
        {QString(QChar(0x0E01)), QStringLiteral("%E0%B8%81")},
        {QStringLiteral("a&b=c/"), QStringLiteral("a%26b%3Dc%2F")},
        {QString(), QString()},
        {QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"), QStringLiteral("ab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(percentEncodeUtf8(c.in), c.out);
    }
}

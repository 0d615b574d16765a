#include "platform/text/AsciiText.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

using namespace sabrel::text;
using sabrel::test::u8;

// Only A-Z fold: letters outside ASCII that Unicode folding would match (KELVIN SIGN for "k", LATIN
// SMALL LETTER DOTLESS I for "i", U+00C9 for U+00E9) stay different.
TEST(AsciiText, EqualsIgnoringAsciiCaseFoldsAToZOnly) {
    struct Case {
        QString a;
        QString b;
        bool equal;
    };
    const Case cases[] = {
        {QStringLiteral("Content-Type"), QStringLiteral("content-TYPE"), true},
        {QStringLiteral("result"), QStringLiteral("results"), false},
        {QStringLiteral("[@]^_`{"), QStringLiteral("[@]^_`{"), true},
        {QStringLiteral("@"), QStringLiteral("`"), false}, // 0x40 and 0x60 differ by the case bit only
        {QStringLiteral("k"), u8("\u212A"), false},
        {QStringLiteral("I"), u8("\u0131"), false},
        {u8("\u00C9"), u8("\u00E9"), false},
        {QString(), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal);
        const QByteArray a = c.a.toUtf8(), b = c.b.toUtf8();
        EXPECT_EQ(equalsIgnoringAsciiCase(std::string_view(a.constData(), std::size_t(a.size())),
                                          std::string_view(b.constData(), std::size_t(b.size()))),
                  c.equal);
    }
}

TEST(AsciiText, HexDigitsBothWays) {
    for (unsigned v = 0; v < 16; ++v) {
        EXPECT_EQ(hexDigitValue(char16_t(hexDigit(v))), int(v));
        EXPECT_EQ(hexDigit(v + 0x30), hexDigit(v)); // only the low four bits count
    }
    EXPECT_EQ(hexDigit(10), 'A');
    EXPECT_EQ(hexDigitValue(u'f'), 15);
    for (char16_t c : {u'g', u'G', u'/', u':', u'@', u'`', char16_t(0xFF10) /* fullwidth 0 */})
        EXPECT_EQ(hexDigitValue(c), -1) << int(c);
}

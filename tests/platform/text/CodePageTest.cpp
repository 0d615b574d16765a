/*
 * Tests two kinds of conversion between text and single bytes. toHttp8Bit maps each UTF-16 code
 * unit to one byte, keeping Latin-1 code units as their own byte value and giving '?' for anything
 * else the page lacks. fromHttp8Bit maps bytes back, and a byte the page leaves undefined becomes
 * the code unit of the same value, so every byte round-trips. toAnsi and fromAnsi use the page
 * proper: Latin-1 letters the page lacks become '?', a surrogate pair becomes a single '?', and
 * undefined bytes decode to U+FFFD.
 */
#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

using namespace sabrel::text;

namespace {

// Builds a QString from the listed UTF-16 code units as they are.
QString u(std::initializer_list<char16_t> units) {
    QString s;
    for (char16_t c : units)
        s.append(QChar(c));
    return s;
}

} // namespace

TEST(CodePage, HttpThaiConversionMapsEachCodeUnitToOneByte) {
    struct Case {
        const char* name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"ascii path", QStringLiteral("/api?cid=1&x=y"), "/api?cid=1&x=y"},
        {"latin-1 keeps its byte value", u({0x00E9, 0x00A0, 0x00FF}), "\xE9\xA0\xFF"},
        {"first and last thai letters", u({0x0E01, 0x0E3A}), "\xA1\xDA"},
        {"thai digits and signs", u({0x0E3F, 0x0E50, 0x0E5B}), "\xDF\xF0\xFB"},
        {"euro and ellipsis", u({0x20AC, 0x2026}), "\x80\x85"},
        {"quotes and dashes", u({0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014}),
         "\x91\x92\x93\x94\x95\x96\x97"},
        {"outside the page", u({0x4E2D, 0x0E3B, 0x0100}), "???"},
        {"surrogate pair is two code units", QString::fromUtf8("\xF0\x9F\x98\x80"), "??"},
        {"empty", QString(), QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHttp8Bit(c.text, CodePage::Windows874), c.bytes);
    }
}

TEST(CodePage, HttpThaiReverseKeepsUndefinedBytesAsLatin1) {
    EXPECT_EQ(fromHttp8Bit("\xA1\xDA\xDF\xFB", CodePage::Windows874), u({0x0E01, 0x0E3A, 0x0E3F, 0x0E5B}));
    EXPECT_EQ(fromHttp8Bit("\x80\x85\x91\x97\xA0", CodePage::Windows874),
              u({0x20AC, 0x2026, 0x2018, 0x2014, 0x00A0}));
    // 0x81, 0xDB and 0xFF have no Windows-874 character.
    EXPECT_EQ(fromHttp8Bit("\x81\xDB\xFF", CodePage::Windows874), u({0x0081, 0x00DB, 0x00FF}));
}

TEST(CodePage, HttpConversionRoundTripsEveryThaiByte) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Every byte survives fromHttp8Bit and then toHttp8Bit under either page, because a byte with
    // no character comes back as its own Latin-1 code unit.
    EXPECT_EQ(toHttp8Bit(fromHttp8Bit(all, CodePage::Windows874), CodePage::Windows874), all);
    EXPECT_EQ(toHttp8Bit(fromHttp8Bit(all, CodePage::Windows1252), CodePage::Windows1252), all);
}

TEST(CodePage, Windows1252DiffersFromThaiAboveLatin1) {
    // Windows-1252 has no byte for U+0E01, so it becomes '?'.
    EXPECT_EQ(toHttp8Bit(u({0x0E01, 0x20AC, 0x0160}), CodePage::Windows1252), "?\x80\x8A");
}

TEST(CodePage, AnsiIsWindows874Proper) {
    struct Case {
        const char* name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"ascii", QStringLiteral("Passw0rd!"), "Passw0rd!"},
        {"thai", QString::fromUtf8("กข๙"), "\xA1\xA2\xF9"},
        {"no-break space", u({0x00A0}), "\xA0"},
        {"latin-1 letters are not in the page", u({0x00E9, 0x00FC}), "??"},
        {"a surrogate pair is one character", QString::fromUtf8("a\xF0\x9F\x98\x80z"), "a?z"},
        {"cjk", u({0x4E2D}), "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toAnsi(c.text), c.bytes);
    }
    // Unlike fromHttp8Bit, fromAnsi gives U+FFFD for 0xDB and 0xFF, so those bytes cannot come
    // back.
    EXPECT_EQ(fromAnsi("a\xA1\xDB\xFF"), u({'a', 0x0E01, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(fromAnsi(toAnsi(QString::fromUtf8("ทดสอบ 123"))), QString::fromUtf8("ทดสอบ 123"));
}

/*
 * Checks TZotKeluRTC::GetJWTPayLoad, which renders a token's claims as text indented with tabs and
 * ending lines with CR LF. Errors from the claims step are logged, and a closing message entry is
 * added.
 */
#include "client/ZotKeluRTCUnit.h"
#include "platform/jose/Base64Url.h"
#include "platform/log/Capture.h"
#include "tests/client/SignedToken.h"

#include <gtest/gtest.h>

using sabrel::client::TZotKeluRTC;

namespace {

// The text returned when no claims are read: an opening brace, CR LF, one tab and the closing
// brace.
const char* const kEmptyLayout = "{\r\n\t}";

} // namespace

// The claims as human-readable text, with the error entry of the claims step and the closing message entry.
TEST(GetJWTPayLoad, HumanReadableClaimsAndLogEntries) {
    // An array member's opening bracket goes on its own line, one tab in, after the name's line.
    // 1.2345 stays a number while 1.23456 is written as quoted text.
    struct Case {
        const char* name;
        QString token;
        const char* text;
        const char* error; // nullptr for none
    } cases[] = {
        {"empty text", QString(), kEmptyLayout, "JWT Error : Malformed Compact Serialization"},
        {"five parts", QStringLiteral("a.b.c.d.e"), kEmptyLayout,
         "JWT Error : Compact Serialization appears to be a JWE Token wich is not (yet) supported"},
        {"alg none",
         QString::fromLatin1(sabrel::jose::base64UrlEncode(R"({"alg":"none"})") + '.' +
                             sabrel::jose::base64UrlEncode(R"({"sub":"kelu"})") + '.'),
         kEmptyLayout, nullptr},
        {"a string, then an array of two strings",
         sabrel::test::hs256Token(R"({"sub":"kelu","roles":["a","b"]})", "k"),
         "{\r\n"
         "\t\"sub\": \"kelu\",\r\n"
         "\t\"roles\": \r\n"
         "\t[\r\n"
         "\t\t\"a\",\r\n"
         "\t\t\"b\"\r\n"
         "\t]\r\n"
         "}",
         nullptr},
        {"four decimals stay a number, five become a string",
         sabrel::test::hs256Token(R"({"n":1.5,"m":1.2345,"q":1.23456})", "k"),
         "{\r\n\t\"n\": 1.5,\r\n\t\"m\": 1.2345,\r\n\t\"q\": \"1.23456\"\r\n}", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sabrel::log::Capture capture;
        const QString text = TZotKeluRTC::GetJWTPayLoad(QStringLiteral("k"), c.token);
        EXPECT_EQ(text.toStdString(), c.text);
        EXPECT_EQ(capture.errors(), c.error ? QStringList(QString::fromUtf8(c.error)) : QStringList());
        // The closing entry appears in every case, and after its prefix it repeats the returned
        // text exactly.
        EXPECT_EQ(capture.messages(),
                  QStringList(QStringLiteral("TZotKeluRTC.GetJWTPayLoad>") + QString::fromUtf8(c.text)));
    }
}

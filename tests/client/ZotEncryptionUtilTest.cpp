/*
 * Checks the client's hex and digest helpers. StrToHex and DigestToHex should give upper-case hex,
 * and HMACSHA256Hex is checked against known vectors. PasswordDigest is checked for trimming,
 * code-page conversion and where its key comes from. DigestKeyEnvironment sets the key variable
 * only for its own scope, so each key-dependent check runs inside one and the previous state comes
 * back when it ends.
 */
#include "client/ZotEncryptionUtil.h"

#include <gtest/gtest.h>

namespace {

// Takes the character first and the count second, the reverse of QByteArray's own constructor, so
// the cases read as byte then length.
QByteArray repeat(char c, int n) {
    return QByteArray(n, c);
}

// Sets SABREL_DIGEST_KEY for one test and puts back what was there.
class DigestKeyEnvironment {
public:
    // The old state is read before anything changes. A null value unsets the variable, while an
    // empty but non-null value sets it to empty text.
    explicit DigestKeyEnvironment(const QByteArray& value)
        : hadValue_(qEnvironmentVariableIsSet("SABREL_DIGEST_KEY")), old_(qgetenv("SABREL_DIGEST_KEY")) {
        if (value.isNull())
            qunsetenv("SABREL_DIGEST_KEY");
        else
            qputenv("SABREL_DIGEST_KEY", value);
    }
    // A variable that was unset at the start is unset again rather than left as empty text.
    ~DigestKeyEnvironment() {
        if (hadValue_)
            qputenv("SABREL_DIGEST_KEY", old_);
        else
            qunsetenv("SABREL_DIGEST_KEY");
    }

private:
    // Kept apart from old_ because qgetenv gives an empty array both for an unset variable and for
    // one set to empty.
    bool hadValue_;
    QByteArray old_;
};

} // namespace

TEST(StrToHex, UpperCaseDigitsHighNibbleFirst) {
    EXPECT_EQ(StrToHex("abc"), "616263");
    EXPECT_EQ(StrToHex(""), "");
    // The length is passed explicitly because the bytes include NUL. Each byte gives two digits
    // with the high nibble first: 0x0F gives 0F and 0xF0 gives F0.
    EXPECT_EQ(StrToHex(QByteArray("\x00\x0f\xf0\xff", 4)), "000FF0FF");
}

TEST(DigestToHex, SixtyFourDigitsInByteOrder) {
    Sha256Digest digest{};
    EXPECT_EQ(DigestToHex(digest), QString(64, QChar('0')));
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(i * 8 + 7);
    EXPECT_EQ(DigestToHex(digest), "070F171F272F373F474F575F676F777F878F979FA7AFB7BFC7CFD7DFE7EFF7FF");
}

// RFC 4231, HMAC-SHA-256 results of test cases 1 to 4, 6 and 7. The message comes first, the key second.
TEST(HMACSHA256Hex, Rfc4231Vectors) {
    QByteArray key4;
    // Bytes 1 through 25 in order; 25 fits in any char, so the loop ends.
    for (char b = 1; b <= 25; ++b)
        key4 += b;
    struct Case {
        const char* name;
        QByteArray message;
        QByteArray key;
        const char* hmac;
    } cases[] = {
        {"1", "Hi There", repeat('\x0b', 20),
         "B0344C61D8DB38535CA8AFCEAF0BF12B881DC200C9833DA726E9376C2E32CFF7"},
        {"2", "what do ya want for nothing?", "Jefe",
         "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843"},
        {"3", repeat('\xdd', 50), repeat('\xaa', 20),
         "773EA91E36800E46854DB8EBD09181A72959098B3EF8C122D9635514CED565FE"},
        {"4", repeat('\xcd', 50), key4, "82558A389A443C0EA4CC819899F2083A85F0FAA3E578F8077A2E3FF46729665B"},
        {"6", "Test Using Larger Than Block-Size Key - Hash Key First", repeat('\xaa', 131),
         "60E431591EE0B67F0D8A26AACBF5B77F8E0BC6213728C5140546040F0EE37F54"},
        {"7",
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to "
         "be hashed before being used by the HMAC algorithm.",
         repeat('\xaa', 131), "9B09FFA71B942FCB27635FBCD5B0E944BFDC63644F0713938A7F51535C3A35E2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HMACSHA256Hex(c.message, c.key), QString::fromLatin1(c.hmac));
    }
}

TEST(PasswordDigest, TrimsConvertsToTheAnsiCodePageAndDigestsUnderTheKey) {
    // Every expected digest below depends on this key being in place before each PasswordDigest
    // call.
    const DigestKeyEnvironment key("Kelu#2024!");
    // Expected values from an independent HMAC-SHA256 over the Windows-874 bytes under that key.
    const QString pass = "0D73685B3984F960773D4990A288A389D707FA22B452592E878575CCBC748615";
    // Both the empty case and the blanks-only case expect this value, because trimming leaves
    // nothing to digest.
    const QString empty = "AE5E1E3963D4FB35A79708E39A13FD3CC3E8C11F58A8F7493AB1EE66810A01FD";
    // Characters missing from the code page share one digest, so é and 中 must match each other.
    const QString questionMark = "852A6F68C6A66E5745185D8B0366894EF22BE7BE82C35E119886D8AACBB9D2CD";
    struct Case {
        const char* name;
        QString password;
        QString digest;
    } cases[] = {
        {"plain", "pass", pass},
        {"blanks and line breaks around", " \t pass\r\n", pass},
        {"control characters around", QChar(0) + QString("pass") + QChar(0x1F), pass},
        {"inner blank counts", "pa ss", "23ED862B74E2F88412342BB22B1EC1EE2E4201500EB20BB37C3FE4C02D1A2780"},
        {"no-break space at the end counts", QString("pass") + QChar(0x00A0),
         "72A53746B2C8871965804EFC7084885BF3DEEED2FFF7D987266C33AEB7267150"},
        {"Thai letters as their code-page bytes", QString::fromUtf8("กข"),
         "62D141CC7B7FDCA5984FBB1722CF26BB1D793B1E55E7456A078A217A94E545A7"},
        {"a character the code page lacks", QString::fromUtf8("é"), questionMark},
        {"another such character gives the same digest", QString::fromUtf8("中"), questionMark},
        {"empty", "", empty},
        {"only blanks", "  \t ", empty},
    };
    // Blanks, line breaks and control characters at either end are trimmed. A trailing no-break
    // space and an inner blank are kept and change the digest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PasswordDigest(c.password), c.digest);
    }
}

TEST(PasswordDigest, KeyFromTheEnvironmentElseFromTheBuild) {
    {
        // Kept in its own block so the variable is restored before the unset cases run.
        const DigestKeyEnvironment key("Kelu#2024!");
        EXPECT_EQ(DigestKey(), "Kelu#2024!");
    }
    // Both a null and an empty value count as no key, so either one falls back to
    // CONFIGURED_KEY_HEX decoded from hex.
    for (const QByteArray& unset : {QByteArray(), QByteArray("")}) {
        const DigestKeyEnvironment key(unset);
        EXPECT_EQ(DigestKey(), QByteArray::fromHex(CONFIGURED_KEY_HEX));
        // With the fallback key in place, the digest of an ASCII password equals the plain HMAC of
        // its bytes under that key.
        EXPECT_EQ(PasswordDigest("pass"), HMACSHA256Hex("pass", QByteArray::fromHex(CONFIGURED_KEY_HEX)));
    }
}

/*
 * Runs JwtClaims and TakeErrorAnswer over tables of inputs, checking both the log entries and the
 * JSON that comes back. hs256 builds a signed compact token from raw header and payload text. Doc
 * names three result shapes: an empty document whose member lookup throws, a parsed document with
 * no members whose lookups give null, and the full claims. A Capture is created for each case, so
 * every case sees only its own entries.
 */
#include "client/ZotJwtClaims.h"
#include "platform/jose/Base64Url.h"
#include "platform/log/Capture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

using namespace sabrel;

namespace {

// Unlike hs256Token, the header is a parameter and the payload may be any JSON text, such as a
// bare string.
QByteArray hs256(const QByteArray& header, const QByteArray& payload, const QByteArray& key) {
    const QByteArray input = jose::base64UrlEncode(header) + '.' + jose::base64UrlEncode(payload);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(input.constData()), static_cast<size_t>(input.size()), mac,
         &n);
    return input + '.' + jose::base64UrlEncode(QByteArray(reinterpret_cast<const char*>(mac), n));
}

enum class Doc { Empty, ParsedWithoutMembers, Claims };

} // namespace

TEST(JwtClaims, OutcomesByTokenText) {
    const QByteArray claims = R"({"sub":"kelu","roles":["a","b"]})";
    const QByteArray header = R"({"alg":"HS256","typ":"JWT"})";
    struct Case {
        const char* name;
        QString token;
        QString key;
        const char* error; // the error entry, nullptr for none
        Doc doc;
    } cases[] = {
        {"empty text", "", "k", "JWT Error : Malformed Compact Serialization", Doc::Empty},
        {"two parts", "a.b", "k", "JWT Error : Malformed Compact Serialization", Doc::Empty},
        {"five parts", "a.b.c.d.e", "k",
         "JWT Error : Compact Serialization appears to be a JWE Token wich is not (yet) supported",
         Doc::Empty},
        {"a JSON error answer", R"({"code":"401","message":"Unauthorized"})", "k",
         "JWT Error : Malformed Compact Serialization", Doc::Empty},
        {"alg none", jose::base64UrlEncode(R"({"alg":"none"})") + '.' + jose::base64UrlEncode(claims) + '.',
         "k", nullptr, Doc::Empty},
        {"payload that is no object or array", hs256(header, R"("text")", "k"), "k", nullptr,
         Doc::ParsedWithoutMembers},
        {"signed under the key", hs256(header, claims, "k"), "k", nullptr, Doc::Claims},
        {"signed under another key", hs256(header, claims, "k"), "other", nullptr, Doc::Claims},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop so that entries from one case do not carry over to the next.
        log::Capture capture;
        const json::Value doc = JwtClaims(c.key, c.token);
        // Each case expects at most one error entry and no message entries at all.
        EXPECT_EQ(capture.errors(), c.error ? QStringList{QString::fromUtf8(c.error)} : QStringList{});
        EXPECT_TRUE(capture.messages().isEmpty());
        switch (c.doc) {
        case Doc::Empty:
            EXPECT_EQ(doc.count(), 0);
            // A rejected token gives a document whose lookup throws rather than returning null,
            // unlike the other two shapes.
            EXPECT_THROW(doc["sub"], json::Error);
            break;
        case Doc::ParsedWithoutMembers:
            EXPECT_EQ(doc.count(), 0);
            // The payload "text" parses but has no members, so the lookup gives null instead of
            // throwing.
            EXPECT_TRUE(doc["sub"].isNull());
            break;
        case Doc::Claims:
            // The result is compared with the original compact text, so the parsed claims must
            // serialize back to exactly those bytes.
            EXPECT_EQ(doc.toJson(), claims);
            EXPECT_TRUE(doc["absent"].isNull());
            break;
        }
    }
}

TEST(TakeErrorAnswer, SetsCodeAndMessageOnlyWhenBothArePresent) {
    // Member names match without regard to letter case, and an integer code comes back as its
    // decimal text. Arrays, unparsable text and empty input leave both outputs alone without
    // throwing.
    struct Case {
        const char* name;
        QString response;
        const char* code;    // aStatusCode afterwards
        const char* message; // aMessage afterwards
        bool throws;
    } cases[] = {
        {"string members", R"({"code":"401","message":"Unauthorized"})", "401", "Unauthorized", false},
        {"integer code, other letter case", R"({"Code":403,"MESSAGE":"ห้าม"})", "403", "ห้าม", false},
        {"only code", R"({"code":"401"})", "in-code", "in-message", false},
        {"only message", R"({"message":"x"})", "in-code", "in-message", false},
        {"an array", R"([{"code":1,"message":"x"}])", "in-code", "in-message", false},
        {"not JSON: a token", "aaa.bbb.ccc", "in-code", "in-message", false},
        {"empty response", "", "in-code", "in-message", false},
        {"null code leaves both", R"({"code":null,"message":"x"})", "in-code", "in-message", true},
        {"null message leaves the message", R"({"code":"500","message":null})", "500", "in-message", true},
        {"a JSON text", R"("text")", "in-code", "in-message", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Marker values let each check tell an output that was left untouched from one that was
        // set.
        QString code = "in-code", message = "in-message";
        // A throw does not undo earlier assignments: with a null message, the code has already
        // become 500 when json::Error is raised.
        if (c.throws)
            EXPECT_THROW(TakeErrorAnswer(c.response, code, message), json::Error);
        else
            EXPECT_NO_THROW(TakeErrorAnswer(c.response, code, message));
        EXPECT_EQ(code, QString::fromUtf8(c.code));
        EXPECT_EQ(message, QString::fromUtf8(c.message));
    }
}

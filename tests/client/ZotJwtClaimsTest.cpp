#include "client/ZotJwtClaims.h"
#include "platform/jose/Base64Url.h"
#include "platform/log/Capture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

using namespace sabrel;

namespace {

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
        log::Capture capture;
        const json::Value doc = JwtClaims(c.key, c.token);
        EXPECT_EQ(capture.errors(), c.error ? QStringList{QString::fromUtf8(c.error)} : QStringList{});
        EXPECT_TRUE(capture.messages().isEmpty());
        switch (c.doc) {
        case Doc::Empty:
            EXPECT_EQ(doc.count(), 0);
            EXPECT_THROW(doc["sub"], json::Error);
            break;
        case Doc::ParsedWithoutMembers:
            EXPECT_EQ(doc.count(), 0);
            EXPECT_TRUE(doc["sub"].isNull());
            break;
        case Doc::Claims:
            EXPECT_EQ(doc.toJson(), claims);
            EXPECT_TRUE(doc["absent"].isNull());
            break;
        }
    }
}

/*
 * Builds a three-part compact token for tests: the base64url header and claims joined by a dot,
 * then a dot and the base64url HMAC-SHA256 of that text under the key.
 */
#pragma once
// Compact HS256 tokens signed in the test, as the service would issue them.

#include "platform/jose/Base64Url.h"

#include <QByteArray>
#include <QString>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace sabrel::test {

inline QString hs256Token(const QByteArray& claims, const QByteArray& key) {
    const QByteArray input =
        jose::base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + '.' + jose::base64UrlEncode(claims);
    // The buffer is sized for the largest digest, and HMAC sets length to the real one, 32 bytes
    // for SHA-256.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(input.constData()), static_cast<size_t>(input.size()), mac,
         &length);
    // fromLatin1 is enough because base64url output and the dots are all ASCII.
    return QString::fromLatin1(input + '.' +
                               jose::base64UrlEncode(QByteArray(reinterpret_cast<const char*>(mac), length)));
}

} // namespace sabrel::test

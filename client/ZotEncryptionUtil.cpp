/*
 * Builds the password digest from hex encoding, OpenSSL's one-shot HMAC and the text helpers.
 * PasswordDigest trims and converts the password and takes its key from DigestKey. HMACSHA256Hex
 * then turns the 32-byte result into hex through DigestToHex, which encodes one byte at a time
 * with StrToHex.
 */
#include "client/ZotEncryptionUtil.h"
#include "platform/text/AsciiText.h"
#include "platform/text/CodePage.h"
#include "platform/text/TextUtil.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <new>

QString StrToHex(QByteArrayView aText) {
    QString out;
    // Each input byte gives two output characters, so 3 bytes become 6 characters, all in one
    // allocation.
    out.reserve(aText.size() * 2);
    for (char c : aText) {
        const auto b = static_cast<unsigned char>(c);
        out.append(QChar(sabrel::text::hexDigit(b >> 4)));
        out.append(QChar(sabrel::text::hexDigit(b)));
    }
    return out;
}

QString DigestToHex(const Sha256Digest& aDigest) {
    QString out;
    out.reserve(64);
    for (std::uint8_t b : aDigest) {
        const char byte = static_cast<char>(b);
        out += StrToHex(QByteArrayView(&byte, 1));
    }
    return out;
}

QString HMACSHA256Hex(QByteArrayView aMessage, QByteArrayView aKey) {
    static const char kNoKey = 0; // HMAC wants a valid pointer even for an empty key
    Sha256Digest digest{};
    unsigned int length = 0;
    // The sizes are cast to the int and size_t types that the HMAC signature takes. A call counts
    // as success only when it returns non-null and wrote exactly 32 bytes.
    if (!HMAC(EVP_sha256(), aKey.isEmpty() ? &kNoKey : aKey.data(), static_cast<int>(aKey.size()),
              reinterpret_cast<const unsigned char*>(aMessage.data()),
              static_cast<std::size_t>(aMessage.size()), digest.data(), &length) ||
        length != digest.size())
        throw std::bad_alloc(); // OpenSSL fails here only when it cannot allocate
    return DigestToHex(digest);
}

QByteArray DigestKey() {
    const QByteArray fromEnvironment = qgetenv("SABREL_DIGEST_KEY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Reached only when the environment value is unset or empty. The configured hex text is
    // decoded to raw key bytes.
    return QByteArray::fromHex(SABREL_DIGEST_KEY_HEX);
}

QString PasswordDigest(const QString& aPassword) {
    const QByteArray message = sabrel::text::toAnsi(sabrel::text::utf8Trim(aPassword));
    return HMACSHA256Hex(message, DigestKey());
}

/*
 * Verifies a compact JWS. verifyCompact splits the token at its two dots, base64url-decodes all
 * three parts and reads header and payload as JSON. It then looks up the header's "alg" in
 * kAlgorithms and hands the signing input to the HMAC or RSA check of that family. Each check
 * returns nullopt when OpenSSL could not do the work, and a bool when it could compare. The
 * OpenSSL error queue is cleared after every check, before the result is built.
 */
#include "platform/jose/Jws.h"
#include "platform/jose/Base64Url.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace sabrel::jose {

namespace {

enum class Family { Hmac, Rsa };

// digest is a function rather than an EVP_MD pointer, so each check obtains the digest when it
// runs.
struct Algorithm {
    const char* name;
    Family family;
    const EVP_MD* (*digest)();
};

// Lookup is by exact, case-sensitive name, so "hs256" or "none" matches no row and verification
// gives nothing.
constexpr Algorithm kAlgorithms[] = {
    {"HS256", Family::Hmac, EVP_sha256}, {"HS384", Family::Hmac, EVP_sha384},
    {"HS512", Family::Hmac, EVP_sha512}, {"RS256", Family::Rsa, EVP_sha256},
    {"RS384", Family::Rsa, EVP_sha384},  {"RS512", Family::Rsa, EVP_sha512},
};

// The algorithm that the header names: its first member called exactly "alg", when that is a string.
const Algorithm* namedAlgorithm(const json::Value& header) {
    if (!header.isObject())
        return nullptr;
    for (qsizetype i = 0; i < header.count(); ++i) {
        // nameAt is compared exactly here; header["alg"] would go through find, which ignores
        // ASCII case and would accept "ALG".
        if (header.nameAt(i) != QLatin1String("alg"))
            continue;
        const json::Value alg = header.item(i);
        // A non-string "alg", null included, gives no algorithm; equalsText would throw
        // ConversionError on a number.
        if (alg.kind() != json::Value::Kind::String)
            return nullptr;
        for (const auto& a : kAlgorithms)
            if (alg.equalsText(QString::fromLatin1(a.name)))
                return &a;
        return nullptr;
    }
    return nullptr;
}

// Recomputes the MAC over the signing input and compares its base64url text with the signature
// part as sent, so the signature is never decoded on this path. For example, HS256 gives 32 MAC
// bytes, and their encoding must equal the part character for character.
std::optional<bool> verifyHmac(const Algorithm& alg, QByteArrayView key, QByteArrayView signingInput,
                               QByteArrayView signature) {
    static const char kNoKey = 0; // HMAC wants a valid pointer even for an empty key
    // EVP_MAX_MD_SIZE fits the longest digest, the 64 bytes of SHA-512; macLength receives the
    // count actually written.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    // HMAC returns null on failure, which becomes nullopt rather than a mismatch.
    if (!HMAC(alg.digest(), key.isEmpty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(signingInput.data()),
              static_cast<std::size_t>(signingInput.size()), mac, &macLength))
        return std::nullopt;
    const QByteArray expected = base64UrlEncode(
        QByteArrayView(reinterpret_cast<const char*>(mac), static_cast<qsizetype>(macLength)));
    // The size check must come first, because CRYPTO_memcmp reads expected.size() bytes from both
    // buffers; its running time does not depend on where they differ.
    return expected.size() == signature.size() &&
           CRYPTO_memcmp(expected.constData(), signature.data(), static_cast<std::size_t>(expected.size())) ==
               0;
}

// Deleters that let unique_ptr free each OpenSSL object on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct DecoderFree {
    void operator()(OSSL_DECODER_CTX* p) const { OSSL_DECODER_CTX_free(p); }
};

// An RSA public key from PEM text: "PUBLIC KEY" or "RSA PUBLIC KEY".
std::unique_ptr<EVP_PKEY, PkeyFree> rsaPublicKey(QByteArrayView pem) {
    // The decoder writes the key it builds into raw; key takes ownership only once decoding has
    // succeeded.
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> decoder(OSSL_DECODER_CTX_new_for_pkey(
        &raw, "PEM", nullptr, "RSA", OSSL_KEYMGMT_SELECT_PUBLIC_KEY, nullptr, nullptr));
    if (!decoder)
        return nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
    std::size_t length = static_cast<std::size_t>(pem.size());
    if (!OSSL_DECODER_from_data(decoder.get(), &data, &length))
        return nullptr;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(raw);
    // The type is checked again on the decoded key; a non-RSA key is freed through key and null is
    // returned.
    if (!EVP_PKEY_is_a(key.get(), "RSA"))
        return nullptr;
    return key;
}

// Unlike the HMAC path, this one decodes the signature to raw bytes and parses the PEM text on
// every call. An unparsable key or a failed context setup gives nullopt rather than false.
std::optional<bool> verifyRsa(const Algorithm& alg, QByteArrayView key, QByteArrayView signingInput,
                              QByteArrayView signaturePart) {
    const auto signature = base64UrlDecode(signaturePart);
    if (!signature)
        return std::nullopt;
    const auto pkey = rsaPublicKey(key);
    if (!pkey)
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, alg.digest(), nullptr, pkey.get()) != 1)
        return std::nullopt;
    // 1 is a match; 0, and the errors that a signature of the wrong size gives, are a mismatch.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                            static_cast<std::size_t>(signature->size()),
                            reinterpret_cast<const unsigned char*>(signingInput.data()),
                            static_cast<std::size_t>(signingInput.size())) == 1;
}

} // namespace

std::optional<VerifiedToken> verifyCompact(QByteArrayView key, QByteArrayView token) {
    // An empty token has zero parts, otherwise dots plus one: "a.b.c" has three parts, "a.b.c.d.e"
    // five. Empty parts count too, so ".." has three.
    const qsizetype parts = token.isEmpty() ? 0 : token.count('.') + 1;
    if (parts == 5)
        throw CompactSerializationError(
            "Compact Serialization appears to be a JWE Token wich is not (yet) supported");
    if (parts != 3)
        throw CompactSerializationError("Malformed Compact Serialization");

    const qsizetype firstDot = token.indexOf('.');
    const qsizetype secondDot = token.indexOf('.', firstDot + 1);
    // With "h.p.s", firstDot is 1 and secondDot 3: header "h", payload from 2 with length 1,
    // signature from 4.
    const QByteArrayView headerPart = token.first(firstDot);
    const QByteArrayView payloadPart = token.sliced(firstDot + 1, secondDot - firstDot - 1);
    const QByteArrayView signaturePart = token.sliced(secondDot + 1);

    const auto headerText = base64UrlDecode(headerPart);
    const auto payloadText = base64UrlDecode(payloadPart);
    // The signature part is decoded here only to test that it is base64url; the HMAC check
    // compares it in encoded form.
    if (!headerText || !payloadText || !base64UrlDecode(signaturePart))
        return std::nullopt;

    json::Value header = json::parse(R"({"alg":"HS256"})");
    if (auto parsed = json::tryParse(*headerText))
        header = std::move(*parsed);
    VerifiedToken result;
    result.claims = json::parse("{}");
    // Only an object or array replaces the memberless claims; a payload such as 42 leaves them.
    if (auto parsed = json::tryParse(*payloadText); parsed && (parsed->isObject() || parsed->isArray()))
        result.claims = std::move(*parsed);

    const Algorithm* alg = namedAlgorithm(header);
    if (!alg)
        return std::nullopt;
    // The signing input is the token up to the second dot, exactly as sent, never re-encoded.
    const QByteArrayView signingInput = token.first(secondDot);
    const auto verified = alg->family == Family::Hmac ? verifyHmac(*alg, key, signingInput, signaturePart)
                                                      : verifyRsa(*alg, key, signingInput, signaturePart);
    // Whatever OpenSSL queued on the way stays out of later calls on this thread.
    ERR_clear_error();
    // nullopt means the check could not run; a check that finds a mismatch still returns the
    // claims, with verified false.
    if (!verified)
        return std::nullopt;
    result.verified = *verified;
    return result;
}

} // namespace sabrel::jose

/*
 * Tests verifyCompact and the base64url helpers by building compact JWS tokens with OpenSSL inside
 * the test and checking what comes back. The anonymous-namespace helpers generate keys, export the
 * public half as PEM, sign "header.payload" with HMAC or RSA, and join the three base64url parts.
 * verifyCompact takes a key (an HMAC secret or a public PEM) and a token. The tests pin down three
 * outcomes: a value whose verified flag is true or false, an empty optional for errors inside a
 * three-part token, and a thrown CompactSerializationError when the part count is wrong.
 */
#include "platform/jose/Jws.h"
#include "platform/jose/Base64Url.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>

#include <memory>

using namespace sabrel;
using namespace sabrel::jose;

namespace {

// Picks the hash from the last three characters of the algorithm name: "HS256" and "RS256" give
// SHA-256, a "384" ending gives SHA-384, and every other name, "HS512" included, falls through to
// SHA-512.
const EVP_MD* digestOf(const QByteArray& alg) {
    if (alg.endsWith("256"))
        return EVP_sha256();
    if (alg.endsWith("384"))
        return EVP_sha384();
    return EVP_sha512();
}

// Holds a generated key, freed by EVP_PKEY_free when the last shared_ptr copy goes away, together
// with the PEM text of its public half, which is the form verifyCompact takes as an RSA key.
struct Pkey {
    std::shared_ptr<EVP_PKEY> key;
    QByteArray publicPem; // SubjectPublicKeyInfo, "PUBLIC KEY"
};

// A non-zero bits asks EVP_PKEY_Q_keygen for a key of that size, as with RSA 2048; zero passes a
// curve name instead, so generate("EC", 0) yields a P-256 EC key.
Pkey generate(const char* type, unsigned bits) {
    EVP_PKEY* raw = bits ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, static_cast<size_t>(bits))
                         : EVP_PKEY_Q_keygen(nullptr, nullptr, type, "P-256");
    Pkey k{std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free), {}};
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, raw);
    char* data = nullptr;
    // BIO_get_mem_data points data into the BIO's own buffer and returns its length, so the bytes
    // are copied into the QByteArray before BIO_free releases that buffer.
    const long n = BIO_get_mem_data(bio, &data);
    k.publicPem = QByteArray(data, static_cast<qsizetype>(n));
    BIO_free(bio);
    return k;
}

// Two RSA keys for the whole suite: generating them is the slow part.
const Pkey& rsaKey() {
    // The static is initialised on first call only; otherRsaKey holds a second, unrelated key, so
    // signatures made with this one fail against it.
    static const Pkey key = generate("RSA", 2048);
    return key;
}
const Pkey& otherRsaKey() {
    static const Pkey key = generate("RSA", 2048);
    return key;
}

QByteArray b64(const QByteArray& bytes) {
    return base64UrlEncode(bytes);
}

// Signs header.payload with the algorithm the test names: an HMAC secret or an RSA private key.
QByteArray sign(const QByteArray& alg, const QByteArray& signingInput, const QByteArray& secret,
                EVP_PKEY* rsa = nullptr) {
    // In the HMAC branch the secret is the key and rsa is ignored; n receives the MAC length,
    // which is 32, 48 or 64 bytes for the three digests.
    if (alg.startsWith("HS")) {
        unsigned char mac[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        HMAC(digestOf(alg), secret.constData(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(signingInput.constData()),
             static_cast<size_t>(signingInput.size()), mac, &n);
        return QByteArray(reinterpret_cast<const char*>(mac), static_cast<qsizetype>(n));
    }
    // EVP_DigestSign is called twice: first with a null buffer to learn the largest possible
    // signature size, then to sign into a buffer of that size; n is rewritten with the real
    // length, hence the resize at the end.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, digestOf(alg), nullptr, rsa);
    size_t n = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(signingInput.constData());
    EVP_DigestSign(ctx.get(), nullptr, &n, in, static_cast<size_t>(signingInput.size()));
    QByteArray sig(static_cast<qsizetype>(n), '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n, in,
                   static_cast<size_t>(signingInput.size()));
    sig.resize(static_cast<qsizetype>(n));
    return sig;
}

// Builds base64url(header).base64url(payload).base64url(signature), where the signature covers the
// first two encoded parts joined by their dot.
QByteArray token(const QByteArray& headerJson, const QByteArray& payloadJson, const QByteArray& alg,
                 const QByteArray& secret, EVP_PKEY* rsa = nullptr) {
    const QByteArray input = b64(headerJson) + '.' + b64(payloadJson);
    return input + '.' + b64(sign(alg, input, secret, rsa));
}

QByteArray headerFor(const QByteArray& alg) {
    return R"({"alg":")" + alg + R"(","typ":"JWT"})";
}

// Compact JSON with no blanks, so the tests can compare claims.toJson() with it byte for byte.
const QByteArray kClaims = R"({"sub":"kelu","hospital_code":"10670","scope":["a","b"]})";

} // namespace

TEST(JwsVerify, EachAlgorithmVerifiesItsOwnSignatureAndRefusesAWrongKey) {
    struct Case {
        QByteArray alg;
        bool rsa;
    } cases[] = {{"HS256", false}, {"HS384", false}, {"HS512", false},
                 {"RS256", true},  {"RS384", true},  {"RS512", true}};
    const QByteArray secret = "secret-key";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alg.constData());
        // The RSA private key is passed in every case; sign only uses it when the algorithm does
        // not start with "HS".
        const QByteArray jwt = token(headerFor(c.alg), kClaims, c.alg, secret, rsaKey().key.get());
        const QByteArray rightKey = c.rsa ? rsaKey().publicPem : secret;
        // The wrong HMAC secret differs from the right one in the last character only.
        const QByteArray wrongKey = c.rsa ? otherRsaKey().publicPem : QByteArray("secret-kez");

        const auto good = verifyCompact(rightKey, jwt);
        ASSERT_TRUE(good);
        EXPECT_TRUE(good->verified);
        EXPECT_EQ(good->claims.toJson(), kClaims);

        // A wrong key still yields the token and its claims, unverified.
        const auto wrong = verifyCompact(wrongKey, jwt);
        ASSERT_TRUE(wrong);
        EXPECT_FALSE(wrong->verified);
        EXPECT_EQ(wrong->claims.toJson(), kClaims);

        // So does a payload changed after signing.
        QByteArray tampered = jwt;
        // The payload part starts right after the first dot; swapping it for another encoded
        // payload keeps the header and signature, so the signing input no longer matches the
        // signature.
        const qsizetype dot = tampered.indexOf('.');
        tampered.replace(dot + 1, b64(kClaims).size(),
                         b64(R"({"sub":"root","hospital_code":"10670","scope":[]})"));
        const auto changed = verifyCompact(rightKey, tampered);
        ASSERT_TRUE(changed);
        EXPECT_FALSE(changed->verified);
    }
}

// Only the number of dot-separated parts is judged here: five parts, even five empty ones as in
// "....", get their own message, and every other count except three is malformed.
TEST(JwsVerify, PartCountsOtherThanThreeThrow) {
    struct Case {
        QByteArray token;
        const char* message;
    } cases[] = {
        {"", "Malformed Compact Serialization"},
        {"abc", "Malformed Compact Serialization"},
        {"a.b", "Malformed Compact Serialization"},
        {"a.b.c.d", "Malformed Compact Serialization"},
        {"a.b.c.d.e.f", "Malformed Compact Serialization"},
        {"a.b.c.d.e", "Compact Serialization appears to be a JWE Token wich is not (yet) supported"},
        {"....", "Compact Serialization appears to be a JWE Token wich is not (yet) supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.constData());
        try {
            // The key plays no part, because the part count is rejected first.
            verifyCompact("k", c.token);
            FAIL() << "no error";
        } catch (const CompactSerializationError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Each token has three parts, so none throws; a bad header, an algorithm that is missing, not a
// string, lower case or not supported, an undecodable part, or an RS key that cannot be read as
// RSA all give an empty optional.
TEST(JwsVerify, ErrorsInsideAThreePartTokenGiveNothing) {
    const QByteArray payload = b64(kClaims);
    const QByteArray sig = b64("0123456789");
    struct Case {
        const char* name;
        QByteArray token;
        QByteArray key;
    } cases[] = {
        {"alg none", b64(R"({"alg":"none"})") + '.' + payload + '.', "k"},
        {"no alg", b64(R"({"typ":"JWT"})") + '.' + payload + '.' + sig, "k"},
        {"alg in other letter case", b64(R"({"alg":"hs256"})") + '.' + payload + '.' + sig, "k"},
        {"alg not a string", b64(R"({"alg":256})") + '.' + payload + '.' + sig, "k"},
        {"unsupported alg", b64(R"({"alg":"ES256"})") + '.' + payload + '.' + sig, "k"},
        {"header that is an array", b64(R"(["HS256"])") + '.' + payload + '.' + sig, "k"},
        {"header part not base64url", "e30*." + payload + '.' + sig, "k"},
        {"payload part not base64url", b64(headerFor("HS256")) + ".a+b." + sig, "k"},
        {"signature part not base64url", b64(headerFor("HS256")) + '.' + payload + ".a/b", "k"},
        {"RS key that is no PEM", b64(headerFor("RS256")) + '.' + payload + '.' + sig, "not a key"},
        {"RS key that is no RSA key", b64(headerFor("RS256")) + '.' + payload + '.' + sig,
         generate("EC", 0).publicPem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wrong-alphabet cases use '*', '+' and '/', none of which belongs to base64url.
        EXPECT_FALSE(verifyCompact(c.key, c.token).has_value());
    }
}

TEST(JwsVerify, HeaderAndPayloadThatAreNoJsonKeepTheirDefaults) {
    // A header that decodes to no JSON stays HS256; an empty header part is such a header.
    const QByteArray input = "." + b64(kClaims);
    // The signing input starts with a dot, so the header part is empty; verifyCompact falls back
    // to HS256 and the "k" signature verifies.
    const auto empty = verifyCompact("k", input + '.' + b64(sign("HS256", input, "k")));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->verified);

    // Payloads that are not a JSON object or array become the empty object; an array is kept as it
    // is, and a decimal with five fraction digits comes back as a string, as JsonNumbers shows.
    struct Case {
        const char* name;
        QByteArray payload;
        QByteArray claims;
    } cases[] = {
        {"array payload", R"(["x",{"y":1}])", R"(["x",{"y":1}])"},
        {"string payload", R"("text")", "{}"},
        {"number payload", "42", "{}"},
        {"null payload", "null", "{}"},
        {"payload that is no JSON", "not json", "{}"},
        {"empty payload", "", "{}"},
        {"five decimals", R"({"a":1.5,"b":1.23456})", R"({"a":1.5,"b":"1.23456"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the signing secret and the verification key are empty.
        const auto t = verifyCompact("", token(headerFor("HS256"), c.payload, "HS256", ""));
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->verified); // an empty HMAC key is used as it is
        EXPECT_EQ(t->claims.toJson(), c.claims);
    }
}

TEST(JwsVerify, RsaPublicKeyInThePkcs1PemFormToo) {
    // The "type-specific" structure writes the PKCS#1 form, and the startsWith check below proves
    // the test really feeds verifyCompact that form rather than SubjectPublicKeyInfo.
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(rsaKey().key.get(), OSSL_KEYMGMT_SELECT_PUBLIC_KEY,
                                                          "PEM", "type-specific", nullptr);
    unsigned char* data = nullptr;
    size_t n = 0;
    ASSERT_EQ(OSSL_ENCODER_to_data(ctx, &data, &n), 1);
    OSSL_ENCODER_CTX_free(ctx);
    const QByteArray pkcs1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
    // OSSL_ENCODER_to_data allocated the buffer, so it is freed only after the bytes have been
    // copied out.
    OPENSSL_free(data);
    ASSERT_TRUE(pkcs1.startsWith("-----BEGIN RSA PUBLIC KEY-----"));

    const QByteArray jwt = token(headerFor("RS256"), kClaims, "RS256", "", rsaKey().key.get());
    const auto t = verifyCompact(pkcs1, jwt);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->verified);
}

TEST(Base64Url, RoundTripAndRefusals) {
    // Inputs of zero to three bytes cover every length remainder modulo 3, so each padding case of
    // the encoder is checked in the round trip.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("f"), QByteArray("fo"), QByteArray("foo"),
                                    QByteArray("\xfb\xff\xfe", 3)}) {
        const QByteArray text = base64UrlEncode(bytes);
        EXPECT_FALSE(text.contains('=') || text.contains('+') || text.contains('/'));
        EXPECT_EQ(base64UrlDecode(text), bytes);
    }
    // Decoding accepts the URL-safe '-' and '_' characters.
    EXPECT_EQ(base64UrlDecode("-_-_"), QByteArray("\xfb\xff\xbf", 3));
    // Trailing '=' padding is accepted on input even though the encoder never writes it.
    EXPECT_EQ(base64UrlDecode("Zm8="), QByteArray("fo"));
    // Five characters leave a remainder of 1 modulo 4, which no byte count encodes to.
    EXPECT_FALSE(base64UrlDecode("Zm9vY")); // a length no encoding has
    EXPECT_FALSE(base64UrlDecode("Zm+v"));  // the plain base64 alphabet
    EXPECT_FALSE(base64UrlDecode("Zm 9v"));
}

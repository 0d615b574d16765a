#pragma once
// Verification of a JWS in compact serialization (header.payload.signature, each part base64url) under
// HS256/384/512 (HMAC under the key bytes) or RS256/384/512 (RSA PKCS #1 v1.5 under an RSA public key in
// PEM form), with OpenSSL.

#include "platform/json/Json.h"

#include <QByteArrayView>
#include <optional>
#include <stdexcept>

namespace sabrel::jose {

// The token text does not have the three parts of a JWS.
struct CompactSerializationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct VerifiedToken {
    bool verified = false; // the signature matches under the key
    json::Value claims;    // the payload when it is a JSON object or array, else an object without members
};

// Splits the token at every '.'; the empty text has no parts. Five parts throw
// CompactSerializationError "Compact Serialization appears to be a JWE Token wich is not (yet)
// supported", any other count but three "Malformed Compact Serialization".
//
// With three parts, the header starts as {"alg":"HS256"} and the claims without members; a part that
// decodes to valid JSON replaces them, one that decodes to anything else leaves them. Any error from then
// on gives nothing and throws nothing: a part that is no base64url, a header whose "alg" is missing or
// none of the six ("none" included), a key the algorithm cannot use. The length of an HMAC key is not
// checked; an empty key is used as it is.
std::optional<VerifiedToken> verifyCompact(QByteArrayView key, QByteArrayView token);

} // namespace sabrel::jose

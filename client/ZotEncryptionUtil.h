#pragma once
// The password digest that the token request carries: HMAC-SHA256 of the trimmed password, in the system's
// ANSI code page, under the digest key, as 64 upper-case hexadecimal digits.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

using Sha256Digest = std::array<std::uint8_t, 32>;

// Each byte as two upper-case hexadecimal digits, high nibble first.
QString StrToHex(QByteArrayView aText);
// The 64 hexadecimal digits of a SHA-256 digest.
QString DigestToHex(const Sha256Digest& aDigest);
// HMAC-SHA256 of aMessage under aKey. Note the order: message first, key second.
QString HMACSHA256Hex(QByteArrayView aMessage, QByteArrayView aKey);

// The digest key: the environment variable SABREL_DIGEST_KEY when it is set and not empty, else the value
// the build was configured with.
QByteArray DigestKey();
// The password digest of aPassword: trimmed of U+0000..U+0020 at both ends, converted to the ANSI code
// page (a character the code page lacks becomes '?'), then HMACSHA256Hex under DigestKey().
QString PasswordDigest(const QString& aPassword);

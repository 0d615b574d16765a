#pragma once
// The base64url alphabet of RFC 4648 section 5, as JWS uses it: no line breaks, padding left off.

#include <QByteArray>
#include <optional>

namespace sabrel::jose {

QByteArray base64UrlEncode(QByteArrayView bytes);
// Accepts the text with or without '=' padding; nothing for any other character or an impossible length.
std::optional<QByteArray> base64UrlDecode(QByteArrayView text);

} // namespace sabrel::jose

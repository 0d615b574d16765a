/*
 * Encodes without padding; decodes only after stripping padding from a length that is a multiple
 * of four and checking the length and alphabet here.
 */
#include "platform/jose/Base64Url.h"

namespace sabrel::jose {

QByteArray base64UrlEncode(QByteArrayView bytes) {
    return bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> base64UrlDecode(QByteArrayView text) {
    // "QQ==" (4 characters) becomes "QQ"; "QQ=" (3) keeps its '=' and fails the alphabet check
    // below.
    if (text.endsWith("==") && text.size() % 4 == 0)
        text.chop(2);
    else if (text.endsWith('=') && text.size() % 4 == 0)
        text.chop(1);
    // One leftover character carries six bits, less than a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok)
            return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(
        text.toByteArray(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

} // namespace sabrel::jose

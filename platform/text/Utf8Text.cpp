/*
 * Decodes UTF-8 into UTF-16 by hand, one sequence at a time. ASCII bytes pass straight through. A
 * lead byte picks the sequence length and the range its first continuation byte must fall in. An
 * incomplete or invalid sequence becomes one U+FFFD, and decoding resumes at the byte that broke
 * it.
 */
#include "platform/text/Utf8Text.h"

namespace sabrel::text {

QString fromUtf8Replacing(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.append(QChar(char16_t(b)));
            ++i;
            continue;
        }
        // Length of the sequence the lead byte starts and the range its second byte must fall in; the
        // narrow ranges keep out overlong forms, surrogates and values beyond U+10FFFF.
        int length = 0;
        // Only the first continuation byte gets a narrowed range; the loop resets the range to
        // 0x80..0xBF after it.
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        // The loop stops at the first out-of-range byte or at the end of input, and j stays on
        // that byte, so the byte is read again as a fresh start. E2 82 41 gives U+FFFD and then
        // 'A'.
        for (int k = 1; k < length && j < n; ++k, ++j) {
            const auto c = static_cast<unsigned char>(bytes[j]);
            if (c < low || c > high)
                break;
            cp = (cp << 6) | (c & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (j - i == length) {
            // Code points above U+FFFF become a surrogate pair: F0 9F 98 80 is U+1F600, which
            // gives D83D DE00.
            if (cp > 0xFFFF) {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                out.append(QChar(char16_t(cp)));
            }
        } else {
            out.append(QChar(QChar::ReplacementCharacter));
        }
        i = j;
    }
    return out;
}

} // namespace sabrel::text

#include "platform/text/TextUtil.h"

#include "platform/text/AsciiText.h"

namespace sabrel::text {

QString utf8Trim(QStringView text) {
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so trimming the bytes 0x00..0x20 of the
    // UTF-8 form removes exactly the code units U+0000..U+0020; we trim those directly.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin).toString();
}

QString percentEncodeUtf8(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0)
            break;
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out.append(QChar(b));
        } else if (b == ' ') {
            out.append(QChar('+'));
        } else {
            out.append(QChar('%'));
            out.append(QChar(hexDigit(b >> 4)));
            out.append(QChar(hexDigit(b)));
        }
    }
    return out;
}

} // namespace sabrel::text

/*
 * Detects a text file's encoding from a byte order mark, else from whether the bytes are valid
 * UTF-8, and decodes text pieces in that encoding. detectTextEncoding returns the mark's length so
 * the caller can skip the mark before feeding pieces to a TextDecoder. forCharset maps a declared
 * name to a decoder: first the Windows-874 aliases and UTF-8, then any name Qt's QStringDecoder
 * accepts. Windows-874 pieces go through text::fromAnsi, and every other encoding goes through a
 * QStringDecoder.
 */
#include "platform/workbook/TextEncoding.h"

#include "platform/text/AsciiText.h"
#include "platform/text/CodePage.h"

#include <string_view>

namespace sabrel::workbook {

namespace {

// `bytes` without an incomplete UTF-8 sequence at its end.
QByteArrayView withoutCutSequence(QByteArrayView bytes) {
    // Scans back over at most three trailing bytes. Continuation bytes (0x80–0xBF) keep the scan
    // going, and an ASCII byte ends it with the view unchanged. A lead byte's high bits give its
    // sequence length. If that length is longer than the bytes from the lead to the end, the view
    // is cut before the lead. Example: ending E0 B8 gives a lead at back 2 with length 3, so 2
    // bytes are dropped; ending E0 B8 81 gives length 3 at back 3, which is kept.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (b < 0x80)
            break;
        if (b >= 0xC0) {
            const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return length > back ? bytes.first(bytes.size() - back) : bytes;
        }
    }
    return bytes;
}

std::string_view view(QByteArrayView b) {
    return {b.data(), std::size_t(b.size())};
}

} // namespace

DetectedEncoding detectTextEncoding(QByteArrayView bytes, bool complete) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {TextEncoding::Utf8, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return {TextEncoding::Utf16LE, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return {TextEncoding::Utf16BE, 2};
    // A start that stops inside a sequence must not count as invalid UTF-8; a complete text must
    // be valid through its last byte.
    const QByteArrayView checked = complete ? bytes : withoutCutSequence(bytes);
    return {checked.isValidUtf8() ? TextEncoding::Utf8 : TextEncoding::Windows874, 0};
}

TextDecoder::TextDecoder(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        decoder_ = QStringDecoder(QStringDecoder::Utf8);
        break;
    case TextEncoding::Utf16LE:
        decoder_ = QStringDecoder(QStringDecoder::Utf16LE);
        break;
    case TextEncoding::Utf16BE:
        decoder_ = QStringDecoder(QStringDecoder::Utf16BE);
        break;
    // decoder_ stays default-constructed; operator() checks windows874_ before using it.
    case TextEncoding::Windows874:
        windows874_ = true;
        break;
    }
}

bool isWindows874Name(QByteArrayView name) {
    for (const char* known : {"windows-874", "x-windows-874", "cp874", "ms874", "tis-620", "tis620",
                              "iso-8859-11", "iso8859-11", "dos-874", "ibm874"}) {
        if (text::equalsIgnoringAsciiCase(view(name), known))
            return true;
    }
    return false;
}

std::optional<TextDecoder> TextDecoder::forCharset(QByteArrayView name) {
    if (isWindows874Name(name))
        return TextDecoder(TextEncoding::Windows874);
    if (text::equalsIgnoringAsciiCase(view(name), "utf-8") ||
        text::equalsIgnoringAsciiCase(view(name), "utf8"))
        return TextDecoder(TextEncoding::Utf8);
    // The private default constructor gives an empty decoder to fill. toByteArray supplies the
    // NUL-terminated name that the const char* constructor reads, and a name Qt does not know
    // yields an invalid decoder, hence nullopt.
    TextDecoder named;
    named.decoder_ = QStringDecoder(name.toByteArray().constData());
    if (!named.decoder_.isValid())
        return std::nullopt;
    return named;
}

QString TextDecoder::operator()(QByteArrayView piece) {
    if (windows874_)
        return text::fromAnsi(piece);
    // decoder_ keeps its state between calls, which is what joins a sequence split between pieces.
    return decoder_.decode(piece);
}

} // namespace sabrel::workbook

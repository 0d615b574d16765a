/*
 * Classifies a file from its head, in a fixed order. An empty head comes first, then the ZIP and
 * OLE2 signatures, then signatures of kinds that are not read. Next the head is decoded as text,
 * and its share of control and undecodable characters decides between binary and text. Binary gets
 * a couple of specific guesses before a hex dump of its start. Text is plain unless its first
 * non-blank character opens markup, which is then judged by its first element, html hints or an
 * XML declaration.
 */
#include "platform/workbook/ContentSniff.h"

#include "platform/text/AsciiText.h"
#include "platform/workbook/TextEncoding.h"

#include <QStringList>

#include <string_view>

namespace sabrel::workbook {

namespace {

// A byte prefix and the phrase an Unknown result reports for it.
struct Signature {
    std::string_view bytes;
    const char* looksLike;
};

// Kinds that people mistake for a workbook, or that a download of one may turn out to be.
constexpr Signature kOthers[] = {
    {"%PDF-", "a PDF document"},
    {"\x89PNG\r\n\x1A\n", "a PNG image"},
    {"\xFF\xD8\xFF", "a JPEG image"},
    {"GIF87a", "a GIF image"},
    {"GIF89a", "a GIF image"},
    {"\x1F\x8B", "a gzip archive"},
    {"Rar!\x1A\x07", "a RAR archive"},
    {"7z\xBC\xAF\x27\x1C", "a 7-Zip archive"},
    {"{\\rtf", "an RTF document"},
    {"\x7F"
     "ELF",
     "a program"},
};

// The prefix length comes from the string_view, so each literal's bytes are compared exactly.
bool startsWith(QByteArrayView head, std::string_view prefix) {
    return head.startsWith(QByteArrayView(prefix.data(), qsizetype(prefix.size())));
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// A control character or an undecodable byte where text should be.
bool isJunk(char16_t c) {
    // Tab, line and page breaks and 0x1A and 0x1B pass as ordinary text; every other code below
    // 0x20 counts as junk.
    if (c < 0x20)
        return !(c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' || c == 0x1A ||
                 c == 0x1B);
    return c == 0x7F || c == 0xFFFD;
}

// Up to the first eight bytes as upper-case two-digit hex, separated by blanks, e.g. "01 AB".
QString hexStart(QByteArrayView head) {
    QStringList bytes;
    for (qsizetype i = 0; i < std::min<qsizetype>(head.size(), 8); ++i)
        bytes << QStringLiteral("%1")
                     .arg(static_cast<unsigned char>(head[i]), 2, 16, QLatin1Char('0'))
                     .toUpper();
    return bytes.join(u' ');
}

// The name of the first element of markup, skipping declarations, processing instructions and comments;
// empty when the text is not markup or has no element.
QStringView firstElement(QStringView text) {
    qsizetype i = 0;
    for (;;) {
        while (i < text.size() && isBlank(text[i].unicode()))
            ++i;
        // A lone '<' at the end, or any other first character, means no element.
        if (i + 1 >= text.size() || text[i] != u'<')
            return {};
        const QStringView rest = text.sliced(i);
        qsizetype skip = -1;
        if (rest.startsWith(u"<!--"))
            skip = text.indexOf(u"-->", i + 4) + 3;
        else if (rest.startsWith(u"<?"))
            skip = text.indexOf(u"?>", i + 2) + 2;
        else if (rest.startsWith(u"<!"))
            skip = text.indexOf(u'>', i + 2) + 1;
        if (skip >= 0) {
            if (skip < i + 2)
                return {}; // never closed within the head
            i = skip;
            continue;
        }
        // The name runs to a blank, '>' or '/', so "<ss:Workbook xmlns=...>" gives "ss:Workbook",
        // prefix included.
        qsizetype end = i + 1;
        while (end < text.size() && !isBlank(text[end].unicode()) && text[end] != u'>' && text[end] != u'/')
            ++end;
        return text.sliced(i + 1, end - i - 1);
    }
}

bool isMarkup(QStringView text) {
    for (const QChar c : text) {
        if (isBlank(c.unicode()))
            continue;
        return c == u'<';
    }
    return false;
}

} // namespace

Sniffed sniffContent(QByteArrayView head) {
    if (head.isEmpty())
        return {Content::Unknown, QStringLiteral("an empty file")};
    if (startsWith(head, "PK\x03\x04") || startsWith(head, "PK\x05\x06") || startsWith(head, "PK\x07\x08"))
        return {Content::Zip, {}};
    if (startsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return {Content::Compound, {}};
    for (const Signature& s : kOthers) {
        if (startsWith(head, s.bytes))
            return {Content::Unknown, QString::fromLatin1(s.looksLike)};
    }

    // The byte order mark, if any, is skipped before decoding.
    const DetectedEncoding found = detectTextEncoding(head, false);
    TextDecoder decode(found.encoding);
    const QString text = decode(head.sliced(found.markLength));
    qsizetype junk = 0;
    for (const QChar c : text)
        junk += isJunk(c.unicode());
    // More than 1% junk, or no decoded text at all, counts as binary. In 1000 characters, 10 junk
    // ones pass and 11 do not.
    if (text.isEmpty() || junk * 100 > text.size()) {
        if (startsWith(head, "MZ"))
            return {Content::Unknown, QStringLiteral("a Windows program")};
        if (head.size() >= 2 && head[0] == '\x09' &&
            (head[1] == '\x00' || head[1] == '\x02' || head[1] == '\x04'))
            return {Content::Unknown,
                    QStringLiteral("an Excel 2.0 to 4.0 workbook, a format that is not read")};
        return {Content::Unknown,
                QStringLiteral("binary data of no known kind (it begins %1)").arg(hexStart(head))};
    }
    if (!isMarkup(text))
        return {Content::Text, {}};
    const QStringView element = firstElement(text);
    // With no colon, lastIndexOf gives -1 and the whole name is kept. The comparison below is
    // case-sensitive.
    const QStringView local = element.sliced(element.lastIndexOf(u':') + 1);
    if (local == u"Workbook")
        return {Content::XmlSpreadsheet, {}};
    // Any of these tags anywhere in the head is enough, in any case, even when the first element
    // is something else.
    if (text::equalsIgnoringAsciiCase(element, u"html") || text.contains(u"<table", Qt::CaseInsensitive) ||
        text.contains(u"<html", Qt::CaseInsensitive) || text.contains(u"<body", Qt::CaseInsensitive))
        return {Content::Html, {}};
    // Markup without an XML declaration falls through to delimited text.
    if (text.trimmed().startsWith(u"<?xml"))
        return {Content::Unknown, QStringLiteral("an XML document that is not a spreadsheet")};
    return {Content::Text, {}};
}

} // namespace sabrel::workbook

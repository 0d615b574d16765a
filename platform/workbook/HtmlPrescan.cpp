/*
 * Two passes over a web page's raw bytes, made before the table reader parses it. declaredCharset
 * runs libxml2's push parser in SAX mode over at most the first 64 KB, read as Latin-1, and shares
 * a Prescan record with onStart. onStart records a charset from a meta element and stops the
 * parser there, or at the first body or table. checkAttributeCounts walks the bytes by hand,
 * without libxml2, counting the attribute names of each tag and throwing once one tag passes the
 * limit. It skips comments and the raw text of script and style elements so that their contents
 * are not taken for tags.
 */
#include "platform/workbook/HtmlPrescan.h"

#include "platform/text/AsciiText.h"
#include "platform/workbook/Workbook.h"

#include <cstring>
#include <string>

#include <libxml/HTMLparser.h>

namespace sabrel::workbook {

namespace {

// 64 << 10 is 65,536 bytes, the most of the page that declaredCharset hands to the parser.
constexpr qsizetype kPrescanBytes = 64 << 10;

// Turns a libxml2 string into a view; a null pointer, as an attribute without a value gives,
// becomes an empty view.
std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The charset parameter of a content type such as "text/html; charset=windows-874".
std::string charsetOfContentType(std::string_view type) {
    // The search runs on a lowered copy so that "Charset" and "CHARSET" match, but the value is
    // cut from the original so its case is kept; lowering ASCII keeps every index the same.
    std::string lower(type);
    for (char& c : lower)
        c = text::asciiLower(c);
    const auto at = lower.find("charset");
    if (at == std::string::npos)
        return {};
    // 7 is the length of "charset". Example: for "text/html; charset=windows-874" the name is
    // found at 11, i lands on '=' at 18, moves to 19, and the value runs to the end:
    // "windows-874".
    std::size_t i = at + 7;
    while (i < type.size() && isBlank(type[i]))
        ++i;
    // Without an '=' after the name the type declares no charset, and the result is empty.
    if (i >= type.size() || type[i] != '=')
        return {};
    ++i;
    while (i < type.size() && isBlank(type[i]))
        ++i;
    // One opening quote is skipped; the value then stops at any quote, blank or semicolon, so
    // charset="utf-8" gives utf-8.
    if (i < type.size() && (type[i] == '"' || type[i] == '\''))
        ++i;
    std::size_t end = i;
    while (end < type.size() && !isBlank(type[end]) && type[end] != ';' && type[end] != '"' &&
           type[end] != '\'')
        ++end;
    return std::string(type.substr(i, end - i));
}

// State shared between declaredCharset and onStart through libxml2's user data pointer: the
// context, so the handler can stop the parse, and the charset found so far, which stays empty
// until one is found.
struct Prescan {
    htmlParserCtxtPtr context = nullptr;
    std::string charset;
};

void XMLCALL onStart(void* data, const xmlChar* name, const xmlChar** attrs) {
    auto* scan = static_cast<Prescan*>(data);
    const std::string_view element = view(name);
    // A declaration counts only before the body or the first table, so the scan ends at either of
    // them.
    if (element == "body" || element == "table") {
        xmlStopParser(scan->context);
        return;
    }
    if (element != "meta" || !attrs)
        return;
    std::string_view charset, httpEquiv, content;
    // libxml2 passes attributes as a null-terminated array of name and value pairs, hence the step
    // of two.
    for (const xmlChar** a = attrs; a[0]; a += 2) {
        const std::string_view key = view(a[0]);
        if (key == "charset")
            charset = view(a[1]);
        else if (key == "http-equiv")
            httpEquiv = view(a[1]);
        else if (key == "content")
            content = view(a[1]);
    }
    // A charset attribute wins over an http-equiv Content-Type in the same element. A content type
    // without a charset parameter leaves the result empty, and the scan goes on.
    if (!charset.empty())
        scan->charset = std::string(charset);
    else if (text::equalsIgnoringAsciiCase(httpEquiv, "content-type"))
        scan->charset = charsetOfContentType(content);
    // The first meta element that yields a charset ends the scan, so any later declaration is
    // never read.
    if (!scan->charset.empty())
        xmlStopParser(scan->context);
}

// What may begin a tag's name for libxml2.
bool startsName(char c) {
    // Checked on the byte after '<', so that "< 3" or "<=" in text is not counted as a tag.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c == '.';
}

// Where the raw text of a script or style element that starts at `from` ends: at its end tag.
std::size_t endOfRawText(std::string_view page, std::size_t from, std::string_view name) {
    // Each "</" is tried in turn, and the first one followed by the name in any case ends the raw
    // text, so "</SCRIPT" closes a script. With no such end tag, the rest of the page is raw text.
    for (std::size_t at = page.find("</", from); at != std::string_view::npos; at = page.find("</", at + 2)) {
        if (text::equalsIgnoringAsciiCase(page.substr(at + 2, name.size()), name))
            return at;
    }
    return page.size();
}

} // namespace

QByteArray declaredCharset(QByteArrayView page) {
    // Every byte read as Latin-1 keeps the ASCII of the markup whatever the real encoding.
    Prescan scan;
    // Only startElement is set; zeroing the handler first leaves every other callback null.
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = onStart;
    // Latin-1 maps every byte to one character, so no byte fails to decode and the ASCII of tags
    // and attributes comes through unchanged.
    scan.context = htmlCreatePushParserCtxt(&sax, &scan, nullptr, 0, nullptr, XML_CHAR_ENCODING_8859_1);
    if (!scan.context)
        throw std::bad_alloc();
    // HTML_PARSE_IGNORE_ENC keeps the parser from switching encoding on the very meta element
    // being looked for; RECOVER lets broken markup go on parsing.
    htmlCtxtUseOptions(scan.context, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                         HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
    const QByteArrayView head = page.first(std::min(page.size(), kPrescanBytes));
    // The head goes in as one chunk flagged as the last, so onStart has seen every element it will
    // see before the context is freed.
    htmlParseChunk(scan.context, head.data(), int(head.size()), 1);
    htmlFreeParserCtxt(scan.context);
    return QByteArray::fromStdString(scan.charset);
}

void checkAttributeCounts(std::string_view page, int maxAttributes) {
    const std::size_t n = page.size();
    std::size_t i = 0;
    // Each '<' is a candidate tag start; i only moves forward, so the loop ends.
    while ((i = page.find('<', i)) != std::string_view::npos) {
        // A comment is skipped whole up to "-->", or to the end of the page when it never closes,
        // so markup inside it is not counted.
        if (page.substr(i, 4) == "<!--") {
            const auto end = page.find("-->", i + 4);
            i = end == std::string_view::npos ? n : end + 3;
            continue;
        }
        if (i + 1 >= n || !startsName(page[i + 1])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && !isBlank(page[j]) && page[j] != '>' && page[j] != '/')
            ++j;
        const std::string_view name = page.substr(i + 1, j - i - 1);
        int attributes = 0;
        // Inside a tag, anything other than a blank, '/' or '=' begins an attribute name. '='
        // begins a value, which is skipped whole, quoted or not, so '>' inside quotes does not end
        // the tag. Example: <td a="x > y" b=1> counts two attributes.
        while (j < n && page[j] != '>') {
            const char c = page[j];
            if (isBlank(c) || c == '/') {
                ++j;
            } else if (c == '=') {
                ++j;
                while (j < n && isBlank(page[j]))
                    ++j;
                if (j < n && (page[j] == '"' || page[j] == '\'')) {
                    // An unclosed quote takes the rest of the page.
                    const auto close = page.find(page[j], j + 1);
                    j = close == std::string_view::npos ? n : close + 1;
                } else {
                    while (j < n && !isBlank(page[j]) && page[j] != '>')
                        ++j;
                }
            } else {
                // The throw comes as soon as the count passes the limit, so a huge tag is not
                // walked to its end.
                if (++attributes > maxAttributes)
                    throw WorkbookError("a tag with more than " + std::to_string(maxAttributes) +
                                        " attributes");
                while (j < n && !isBlank(page[j]) && page[j] != '=' && page[j] != '>')
                    ++j;
            }
        }
        // A '/' just before the '>' marks a self-closed tag, which has no raw text after it.
        const bool empty = j > 0 && page[j - 1] == '/';
        i = j;
        // The contents of script and style are skipped to their end tag, so that strings in them
        // that look like tags are not counted.
        if (!empty &&
            (text::equalsIgnoringAsciiCase(name, "script") || text::equalsIgnoringAsciiCase(name, "style")))
            i = endOfRawText(page, i, name);
    }
}

} // namespace sabrel::workbook

#pragma once
// What is learnt from a web page before it is parsed.

#include <QByteArray>
#include <QByteArrayView>
#include <string_view>

namespace sabrel::workbook {

// The charset the page declares in a <meta charset> or <meta http-equiv="Content-Type"> element before its
// body, or empty. Reads at most the first 64 KB.
QByteArray declaredCharset(QByteArrayView page);

// Throws WorkbookError when a tag of the page (UTF-8 or any ASCII-based encoding) has more than
// `maxAttributes` attributes. libxml2 compares each new attribute of a tag with all those before it, so
// such a tag would take minutes; it is refused before the page is parsed.
void checkAttributeCounts(std::string_view page, int maxAttributes);

} // namespace sabrel::workbook

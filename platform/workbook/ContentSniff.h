#pragma once
// What a file holds, told from its first bytes. WorkbookFile picks the reader by it.

#include <QByteArrayView>
#include <QString>

namespace sabrel::workbook {

enum class Content {
    Zip,            // a ZIP package: an Office Open XML workbook, if any
    Compound,       // an OLE2 compound file: an Excel 97-2003 workbook, if any
    XmlSpreadsheet, // XML whose root is a Workbook (XML Spreadsheet 2003)
    Html,           // markup with a table, an html or a body element near its start
    Text,           // any other text: delimited text, one column if nothing splits it
    Unknown,        // nothing we read
};

struct Sniffed {
    Content content;
    // For Unknown: what the bytes look like, as a message names it ("a PDF document", "an empty file").
    QString looksLike;
};

// How many of the first bytes sniffContent looks at.
constexpr qsizetype kSniffBytes = 64 << 10;

// Decides by signatures first (ZIP, OLE2, then a few common kinds we do not read: PDF, images, archives,
// programs), then by the text: markup by its first element, anything else that reads as text (no more
// than 1% control characters or bytes its encoding leaves undefined) is delimited text.
Sniffed sniffContent(QByteArrayView head);

} // namespace sabrel::workbook

#pragma once
// Streams an XML document held in memory through expat into a handler of its elements, with the guards
// every reader of outside XML needs: a depth limit, no document type declarations (entity expansion), an
// end to a token that never ends, and the work meter.

#include "platform/workbook/ReadLimits.h"

#include <QByteArrayView>
#include <string_view>

namespace sabrel::workbook {

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    // Names come without their namespace prefix; `attrs` alternates names (with prefix) and values and ends
    // with a null pointer.
    virtual void start(std::string_view name, const char** attrs) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(const char*, int) {}
};

// The text without XML blanks (space, tab, CR, LF) at either end.
std::string_view trimmedBlanks(std::string_view text);

// A name without its namespace prefix.
std::string_view localName(const char* name);
// The value of the attribute of that local name, or nullptr.
const char* attribute(const char** attrs, std::string_view local);

// Parses `bytes` in the encoding it declares (UTF-8, UTF-16, ISO-8859-1, US-ASCII, or Windows-874 and its
// Thai relatives), calling `handler` and charging `meter` (an input byte one unit, an element or attribute
// forty). Throws WorkbookError for malformed XML, nesting beyond 64 levels, a document type declaration,
// 4 MB without a single element or text, or what the handler throws.
void parseXml(QByteArrayView bytes, XmlHandler& handler, WorkMeter& meter);

} // namespace sabrel::workbook

#pragma once
// Streams an XML document held in memory through expat into a handler of its elements, with the guards
// every reader of outside XML needs: a depth limit, no document type declarations (entity expansion), an
// end to a token that never ends, and the work meter.

#include "platform/workbook/ReadLimits.h"

#include <QByteArrayView>
#include <cstdint>
#include <memory>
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

// Structural faults of the XML itself: malformed, nested too deeply, a document type declaration, a
// stretch without a single element or text.
struct XmlError : WorkbookError {
    using WorkbookError::WorkbookError;
};

// Expat with the guards above, fed in pieces (the .xlsx reader streams parts out of their archive through
// it without holding them whole).
class XmlParser {
public:
    // `maxSilentBytes`: input without a single element or text that counts as a token without end.
    XmlParser(XmlHandler& handler, WorkMeter& meter, std::uint64_t maxSilentBytes = 4 << 20);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Makes the parser ready for a new document, fed to `handler`: one parser serves many documents, as
    // setting one up costs more than a small document does.
    void reset(XmlHandler& handler);

    // Room for the next piece, of at most `size` bytes.
    char* buffer(int size);
    // Parses the `size` bytes put into buffer(), the final piece when `last`, charging the meter for
    // them. Rethrows what the handler threw; throws the meter's error, or XmlError.
    void parse(int size, bool last);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Parses `bytes` in the encoding it declares (UTF-8, UTF-16, ISO-8859-1, US-ASCII, or Windows-874 and its
// Thai relatives), calling `handler` and charging `meter` (an input byte one unit, an element or attribute
// forty). Throws XmlError for malformed XML, nesting beyond 64 levels, a document type declaration or
// 4 MB without a single element or text, and what the handler or the meter throws.
void parseXml(QByteArrayView bytes, XmlHandler& handler, WorkMeter& meter);

} // namespace sabrel::workbook

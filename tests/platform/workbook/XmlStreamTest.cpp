// One parser reused for document after document, as the .xlsx reader streams every part of a workbook
// through one: each document starts afresh, with every guard and the Windows-874 decoding in place.
#include "platform/workbook/XmlStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sabrel::workbook {
namespace {

// Element names and texts as they arrive: "<a>text</a>".
class Trace : public XmlHandler {
public:
    std::string seen;
    void start(std::string_view name, const char**) override { seen += "<" + std::string(name) + ">"; }
    void end(std::string_view name) override { seen += "</" + std::string(name) + ">"; }
    void text(const char* s, int len) override { seen.append(s, std::size_t(len)); }
};

// Feeds the whole document in one piece.
void feed(XmlParser& parser, const std::string& document) {
    std::memcpy(parser.buffer(int(document.size())), document.data(), document.size());
    parser.parse(int(document.size()), true);
}

std::string nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<n>";
        close += "</n>";
    }
    return open + close;
}

TEST(XmlStream, AResetParserReadsTheNextDocumentAfresh) {
    WorkMeter meter(1 << 30, "padded");
    Trace first;
    XmlParser parser(first, meter);
    feed(parser, "<?xml version=\"1.0\" encoding=\"windows-874\"?><a>\xA1\xD2</a>");
    EXPECT_EQ(first.seen, "<a>กา</a>");

    // A document that ends in an error midway, 65 elements deep: the next one starts at depth 0.
    Trace deep;
    parser.reset(deep);
    EXPECT_THROW(feed(parser, nested(65)), XmlError);
    Trace limit;
    parser.reset(limit);
    EXPECT_NO_THROW(feed(parser, nested(64)));

    // The guards and the code page hold for a document fed after a reset, and the new handler gets it.
    Trace doctype;
    parser.reset(doctype);
    EXPECT_THROW(feed(parser, "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"), XmlError);
    Trace again;
    parser.reset(again);
    feed(parser, "<?xml version=\"1.0\" encoding=\"windows-874\"?><b>\xA1</b>");
    EXPECT_EQ(again.seen, "<b>ก</b>");
    EXPECT_EQ(first.seen, "<a>กา</a>");
}

} // namespace
} // namespace sabrel::workbook

// Document to text, in the compact layout and in the human-readable one (CR LF line breaks, a tab per
// level, an array that a member holds opening on a line of its own).

#include "platform/json/Node.h"
#include "platform/text/AsciiText.h"

namespace sabrel::json::detail {

namespace {

using Kind = Value::Kind;

void writeString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 8:
            out += "\\b";
            break;
        case 9:
            out += "\\t";
            break;
        case 10:
            out += "\\n";
            break;
        case 12:
            out += "\\f";
            break;
        case 13:
            out += "\\r";
            break;
        default:
            // A zero character is escaped as well: written raw it would end the text for many readers.
            if (b < 0x20) {
                out += "\\u00";
                out += text::hexDigit(b >> 4);
                out += text::hexDigit(b);
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void writeScalar(std::string& out, const Node& node) {
    switch (node.kind) {
    case Kind::Null:
        out += "null";
        break;
    case Kind::False:
        out += "false";
        break;
    case Kind::True:
        out += "true";
        break;
    case Kind::Number:
        out += node.text;
        break;
    case Kind::String:
        writeString(out, node.text);
        break;
    case Kind::Array:
    case Kind::Object:
        break;
    }
}

void writeCompact(std::string& out, const Node& node) {
    switch (node.kind) {
    case Kind::Object:
        out += '{';
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            if (i > 0)
                out += ',';
            writeString(out, node.names[i]);
            out += ':';
            writeCompact(out, node.items[i]);
        }
        out += '}';
        break;
    case Kind::Array:
        out += '[';
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            if (i > 0)
                out += ',';
            writeCompact(out, node.items[i]);
        }
        out += ']';
        break;
    default:
        writeScalar(out, node);
    }
}

void newLine(std::string& out, int level) {
    out += "\r\n";
    out.append(static_cast<std::size_t>(level), '\t');
}

// `level` is the indentation of the line on which the value starts; `member` tells whether it is the
// value of an object member (rather than an array element or the top-level value).
void writeReadable(std::string& out, const Node& node, int level, bool member) {
    switch (node.kind) {
    case Kind::Object:
        out += '{';
        if (node.items.empty()) {
            newLine(out, level + 1);
        } else {
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                if (i > 0)
                    out += ',';
                newLine(out, level + 1);
                writeString(out, node.names[i]);
                out += ": ";
                writeReadable(out, node.items[i], level + 1, true);
            }
            newLine(out, level);
        }
        out += '}';
        break;
    case Kind::Array:
        if (node.items.empty()) {
            out += "[]";
            break;
        }
        if (member)
            newLine(out, level);
        out += '[';
        for (std::size_t i = 0; i < node.items.size(); ++i) {
            if (i > 0)
                out += ',';
            newLine(out, level + 1);
            writeReadable(out, node.items[i], level + 1, false);
        }
        newLine(out, level);
        out += ']';
        break;
    default:
        writeScalar(out, node);
    }
}

} // namespace

void write(std::string& out, const Node& node, Layout layout) {
    if (layout == Layout::Compact)
        writeCompact(out, node);
    else
        writeReadable(out, node, 0, false);
}

} // namespace sabrel::json::detail

// Text to document: nlohmann/json's SAX parser feeds our own tree, which keeps duplicate member names, the
// member order and the text of each number.

#include "platform/json/Json.h"
#include "platform/json/Node.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <type_traits>

namespace sabrel::json {

namespace {

using detail::Node;
using Kind = Value::Kind;

bool isDigits(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool isInteger(std::string_view s) {
    if (!s.empty() && s.front() == '-')
        s.remove_prefix(1);
    return isDigits(s);
}

// One to four digits after the point, no exponent.
bool isShortDecimal(std::string_view s) {
    if (!s.empty() && s.front() == '-')
        s.remove_prefix(1);
    const auto point = s.find('.');
    if (point == std::string_view::npos)
        return false;
    const auto fraction = s.substr(point + 1);
    return isDigits(s.substr(0, point)) && isDigits(fraction) && fraction.size() <= 4;
}

class Builder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() {
        add(Kind::Null);
        return true;
    }
    bool boolean(bool value) {
        add(value ? Kind::True : Kind::False);
        return true;
    }
    // Integers arrive as values only; written back in decimal they give their text again (JSON has no
    // leading zeros), except "-0", which becomes 0.
    bool number_integer(number_integer_t value) {
        addNumber(std::to_string(value));
        return true;
    }
    bool number_unsigned(number_unsigned_t value) {
        addNumber(std::to_string(value));
        return true;
    }
    bool number_float(number_float_t, const string_t& text) {
        addNumber(text);
        return true;
    }
    bool string(string_t& value) {
        add(Kind::String).text = std::move(value);
        return true;
    }
    bool binary(binary_t&) { return false; } // JSON text has no binary values
    bool start_object(std::size_t) { return open(Kind::Object); }
    bool key(string_t& name) {
        key_ = std::move(name);
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Kind::Array); }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

    Node takeRoot() { return std::move(root_); }

private:
    Node& add(Kind kind) {
        if (open_.empty()) {
            root_.kind = kind;
            return root_;
        }
        // Only the innermost open container grows; the containers around it stay in place, so the
        // pointers in open_ stay valid.
        Node& parent = *open_.back();
        if (parent.kind == Kind::Object)
            parent.names.push_back(std::move(key_));
        Node& node = parent.items.emplace_back();
        node.kind = kind;
        return node;
    }

    bool open(Kind kind) {
        if (open_.size() >= static_cast<std::size_t>(kMaxDepth))
            return false;
        open_.push_back(&add(kind));
        return true;
    }

    // The number rule: short integers and short decimals are numbers, everything else is kept as text.
    void addNumber(std::string text) {
        const bool number = (isInteger(text) && text.size() < 20) || isShortDecimal(text);
        add(number ? Kind::Number : Kind::String).text = std::move(text);
    }

    Node root_;
    std::vector<Node*> open_;
    std::string key_;
};

bool isBlank(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x01 && b <= 0x20;
}

QByteArray utf8Of(QAnyStringView text) {
    return text.visit([](auto view) -> QByteArray {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>)
            return QByteArray(reinterpret_cast<const char*>(view.data()), view.size());
        else
            return view.toString().toUtf8();
    });
}

std::optional<Node> parseTree(const QByteArray& utf8) {
    if (utf8.isEmpty() || utf8.contains('\0'))
        return std::nullopt;
    // Any byte 0x01..0x20 may surround the value; nlohmann/json knows only the four JSON blanks, so we
    // take the others off here.
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    Builder builder;
    if (begin == end || !nlohmann::json::sax_parse(begin, end, &builder, nlohmann::json::input_format_t::json,
                                                   /*strict=*/true, /*ignore_comments=*/false))
        return std::nullopt;
    return builder.takeRoot();
}

} // namespace

bool isValid(QAnyStringView text) {
    return parseTree(utf8Of(text)).has_value();
}

std::optional<Value> tryParse(QAnyStringView text) {
    auto root = parseTree(utf8Of(text));
    if (!root)
        return std::nullopt;
    auto tree = std::make_shared<detail::Tree>();
    tree->root = std::move(*root);
    // The literal null stands for a document without members.
    if (tree->root.kind == Kind::Null)
        tree->root.kind = Kind::Object;
    const detail::Node* node = &tree->root;
    return Value(std::move(tree), node, QString());
}

Value parse(QAnyStringView text) {
    auto value = tryParse(text);
    if (!value)
        throw Error("The text is not valid JSON");
    return std::move(*value);
}

Value emptyDocument() {
    auto tree = std::make_shared<detail::Tree>();
    tree->root.kind = Kind::Object;
    tree->nullForUnknown = false;
    const detail::Node* node = &tree->root;
    return Value(std::move(tree), node, QString());
}

} // namespace sabrel::json

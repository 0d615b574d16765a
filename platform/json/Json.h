#pragma once
// JSON documents as the service's responses and the token claims are read.
//
// A document keeps its members in the order of the text, duplicate names included, and the text of each
// number as written. Member names are matched without regard to ASCII letter case, the first match
// counting. A document parsed from text reads an absent member as null; the empty document made by
// emptyDocument() raises instead.
//
// Numbers: an integer of fewer than 20 characters (sign included) and a decimal with one to four digits
// after the point are held as numbers; every other number (exponent, five or more decimals, a longer
// integer) is held as the text it was written as, and is written back as a JSON string.

#include <QAnyStringView>
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace sabrel::json {

// Every error of this layer: a member read where there is no object, a conversion that does not apply,
// a member missing from the empty document, a text that is no JSON.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A value that cannot be turned into what the caller asked for.
struct ConversionError : Error {
    using Error::Error;
};

namespace detail {
struct Node;
struct Tree;
} // namespace detail

enum class Layout {
    Compact,       // no white space at all
    HumanReadable, // CR LF line breaks, one tab per level, arrays opening on a line of their own
};

// A read-only handle on one value of a document. It keeps its document alive, so it may outlive the
// handle it came from. A default-constructed Value, like a missing member, is null.
class Value {
public:
    enum class Kind { Null, False, True, Number, String, Array, Object };

    Value() = default;

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isArray() const { return kind() == Kind::Array; }

    // Member test: true when the object holds a member of that name, whatever its value; false on an
    // array. Throws Error on any other value.
    bool exists(QAnyStringView name) const;
    // The value of the first member of that name. An absent member reads as null (Error on the empty
    // document); any member of an array reads as null. Throws Error on a value that is no object or array.
    Value operator[](QAnyStringView name) const;

    // Members of an object, elements of an array. Throws Error on any other value.
    qsizetype count() const;
    // The index-th member value or element; null when index is not within 0..count()-1.
    Value item(qsizetype index) const;
    // The name of the index-th member of an object; empty text otherwise.
    QString nameAt(qsizetype index) const;

    // Conversions. Each throws ConversionError when it does not apply, null always included except
    // where noted.
    // A JSON string gives its characters, a number its text as written, true and false "true"/"false".
    QString toText() const;
    // A whole number within the 32-bit range, or a JSON string holding one (as parseInt32 reads it).
    std::int32_t toInt32() const;
    // Compares with zero: a number by value, a JSON string by the number it holds; null is not greater.
    bool isGreaterThanZero() const;
    // A JSON string equal character for character; null is never equal; a number cannot be compared.
    bool equalsText(QStringView text) const;
    // The characters of a JSON string, to be appended to a joined text; anything else throws.
    QString joinPart() const;

    // The value as UTF-8 JSON text.
    QByteArray toJson(Layout layout = Layout::Compact) const;

private:
    friend std::optional<Value> tryParse(QAnyStringView text);
    friend Value emptyDocument();

    Value(std::shared_ptr<const detail::Tree> tree, const detail::Node* node, QString path);
    const detail::Node* find(QAnyStringView name) const;
    QString describe() const;
    [[noreturn]] void conversionFailed(const char* target) const;

    std::shared_ptr<const detail::Tree> tree_;
    const detail::Node* node_ = nullptr; // null when the value is null or missing
    QString path_;                       // where the value sits in its document, for error messages
};

// Deeper nesting than this makes a text invalid; it keeps the recursive walks of a document bounded.
inline constexpr int kMaxDepth = 512;

// Valid JSON text: not empty, no zero byte, exactly one well-formed value with only bytes 0x01..0x20
// before and after it. Byte arrays are taken as UTF-8, as is the UTF-8 form of a QString. Two limits of
// our own: nesting deeper than kMaxDepth, and a number beyond the range of a double (which nlohmann/json
// refuses), make a text invalid.
bool isValid(QAnyStringView text);

// A document for a valid text, nothing for an invalid one. An object gives an object document, an array an
// array document, the literal null an empty object document; a string, number, true or false gives a
// value on which member reads and member tests throw. Absent members read as null.
std::optional<Value> tryParse(QAnyStringView text);
// As tryParse, but an invalid text throws Error.
Value parse(QAnyStringView text);

// An object without members on which reading a member by name is an error.
Value emptyDocument();

} // namespace sabrel::json

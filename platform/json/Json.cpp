/*
 * Implements the read side of Value. Each accessor inspects the shared tree through node_, and a
 * null node stands for both JSON null and a missing member. Each Value carries a path that grows
 * as members and items are read, such as "a.b[2]", and describe() puts it into error messages.
 * Lookups by name go through find, which ignores ASCII case and returns the first match; whether a
 * missing member throws depends on the tree's nullForUnknown flag. Failed conversions all go
 * through conversionFailed, which always throws ConversionError.
 */
#include "platform/json/Json.h"
#include "platform/json/Node.h"
#include "platform/text/AsciiText.h"
#include "platform/text/NumberText.h"

#include <cmath>

namespace sabrel::json {

using detail::Node;

namespace {

// Words for error messages; the final return only covers a value outside the enum.
const char* kindName(Value::Kind kind) {
    switch (kind) {
    case Value::Kind::Null:
        return "null";
    case Value::Kind::False:
        return "false";
    case Value::Kind::True:
        return "true";
    case Value::Kind::Number:
        return "a number";
    case Value::Kind::String:
        return "a string";
    case Value::Kind::Array:
        return "an array";
    case Value::Kind::Object:
        return "an object";
    }
    return "a value";
}

// The root has an empty path, so its members get a bare name: "sub", then "sub.id" one level down.
QString childPath(const QString& parent, const QString& name) {
    return parent.isEmpty() ? name : parent + QLatin1Char('.') + name;
}

// An index is always bracketed, at the root as well: "[0]", "items[3]".
QString itemPath(const QString& parent, qsizetype index) {
    return parent + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

} // namespace

Value::Value(std::shared_ptr<const detail::Tree> tree, const detail::Node* node, QString path)
    : tree_(std::move(tree)), node_(node), path_(std::move(path)) {}

Value::Kind Value::kind() const {
    return node_ ? node_->kind : Kind::Null;
}

// Strings and numbers show their text, cut to 40 characters plus "..." when longer. The path
// follows in parentheses when there is one, e.g. a string "abc" (user.name).
QString Value::describe() const {
    QString what = QString::fromLatin1(kindName(kind()));
    if (kind() == Kind::String || kind() == Kind::Number) {
        QString shown = QString::fromStdString(node_->text);
        if (shown.size() > 40)
            shown = shown.left(40) + QStringLiteral("...");
        what += QStringLiteral(" \"%1\"").arg(shown);
    }
    return path_.isEmpty() ? what : what + QStringLiteral(" (%1)").arg(path_);
}

void Value::conversionFailed(const char* target) const {
    throw ConversionError(QStringLiteral("Could not convert %1 into %2")
                              .arg(describe(), QString::fromLatin1(target))
                              .toStdString());
}

// Called only on an object, where node_ is set. The name is converted to UTF-8 once and compared
// with each stored name ignoring ASCII case, so "Alg" finds "alg" and the first of any duplicates
// wins.
const Node* Value::find(QAnyStringView name) const {
    const QByteArray utf8 = name.toString().toUtf8();
    const std::string_view wanted(utf8.constData(), std::size_t(utf8.size()));
    for (std::size_t i = 0; i < node_->names.size(); ++i)
        if (text::equalsIgnoringAsciiCase(node_->names[i], wanted))
            return &node_->items[i];
    return nullptr;
}

bool Value::exists(QAnyStringView name) const {
    switch (kind()) {
    case Kind::Object:
        return find(name) != nullptr;
    case Kind::Array:
        return false;
    default:
        throw Error(QStringLiteral("Cannot test for member \"%1\": %2 is no object or array")
                        .arg(name.toString(), describe())
                        .toStdString());
    }
}

Value Value::operator[](QAnyStringView name) const {
    // The path is built before the kind switch so that a null result still tells where it was
    // asked for.
    const QString path = childPath(path_, name.toString());
    switch (kind()) {
    case Kind::Object:
        if (const Node* node = find(name))
            return Value(tree_, node, path);
        // Only the empty document has nullForUnknown false; a parsed document returns a null value
        // carrying the member's path.
        if (!tree_->nullForUnknown)
            throw Error(QStringLiteral("Member \"%1\" not found").arg(name.toString()).toStdString());
        return Value(tree_, nullptr, path);
    case Kind::Array:
        // Any name on an array reads as null, without looking at its elements.
        return Value(tree_, nullptr, path);
    default:
        throw Error(QStringLiteral("Cannot read member \"%1\": %2 is no object or array")
                        .arg(name.toString(), describe())
                        .toStdString());
    }
}

qsizetype Value::count() const {
    if (kind() != Kind::Object && kind() != Kind::Array)
        throw Error(
            QStringLiteral("Cannot count the items: %1 is no object or array").arg(describe()).toStdString());
    return static_cast<qsizetype>(node_->items.size());
}

Value Value::item(qsizetype index) const {
    // count() also checks the kind, so item on a scalar or on null throws Error. An object member
    // is named in the path by its name; an array element or an out-of-range index is bracketed, so
    // item(5) of a two-member object gives null at "parent[5]".
    const qsizetype n = count();
    QString path =
        kind() == Kind::Object && index >= 0 && index < n
            ? childPath(path_, QString::fromStdString(node_->names[static_cast<std::size_t>(index)]))
            : itemPath(path_, index);
    if (index < 0 || index >= n)
        return Value(tree_, nullptr, std::move(path));
    return Value(tree_, &node_->items[static_cast<std::size_t>(index)], std::move(path));
}

QString Value::nameAt(qsizetype index) const {
    if (kind() != Kind::Object || index < 0 || index >= static_cast<qsizetype>(node_->names.size()))
        return QString();
    return QString::fromStdString(node_->names[static_cast<std::size_t>(index)]);
}

QString Value::toText() const {
    switch (kind()) {
    case Kind::String:
    case Kind::Number:
        return QString::fromStdString(node_->text);
    case Kind::True:
        return QStringLiteral("true");
    case Kind::False:
        return QStringLiteral("false");
    default:
        conversionFailed("text");
    }
}

std::int32_t Value::toInt32() const {
    std::optional<std::int32_t> value;
    // A number containing a point is refused even when whole, e.g. 3.0. A number kept as text
    // (exponent, long integer) has kind String and is tried through parseInt32.
    if (kind() == Kind::String || (kind() == Kind::Number && node_->text.find('.') == std::string::npos))
        value = text::parseInt32(QString::fromStdString(node_->text));
    if (!value)
        conversionFailed("a 32-bit integer");
    return *value;
}

bool Value::isGreaterThanZero() const {
    switch (kind()) {
    case Kind::Null:
        return false;
    case Kind::Number:
        // The text as written: positive unless it has a minus sign or only zero digits.
        return node_->text.front() != '-' && node_->text.find_first_of("123456789") != std::string::npos;
    case Kind::String: {
        const QString text = QString::fromStdString(node_->text);
        // A string is read first as a whole number, then as a double, which must be finite: "0.5"
        // gives true and "abc" throws.
        if (const auto whole = text::parseInt32(text))
            return *whole > 0;
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value))
            conversionFailed("a number");
        return value > 0;
    }
    default:
        conversionFailed("a number");
    }
}

bool Value::equalsText(QStringView text) const {
    switch (kind()) {
    case Kind::Null:
        return false;
    case Kind::String:
        return QString::fromStdString(node_->text) == text;
    default:
        conversionFailed("text to compare");
    }
}

QString Value::joinPart() const {
    if (kind() != Kind::String)
        conversionFailed("text to join");
    return QString::fromStdString(node_->text);
}

QByteArray Value::toJson(Layout layout) const {
    // A null or missing value writes "null" without touching the tree.
    if (!node_)
        return QByteArrayLiteral("null");
    std::string out;
    detail::write(out, *node_, layout);
    return QByteArray::fromStdString(out);
}

} // namespace sabrel::json

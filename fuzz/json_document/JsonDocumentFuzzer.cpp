// Parses any bytes as a document, then writes and reads back both layouts and walks the document with
// every reader. Writing must never change a document: each layout, read back, gives the same compact text.

#include "platform/json/Json.h"

#include <cstdint>
#include <cstdlib>

using namespace sabrel::json;

namespace {

// Aborting makes any broken property a crash that the fuzzer reports and keeps with its input.
void check(bool condition) {
    if (!condition)
        std::abort();
}

template <typename F> void tolerateErrors(F&& f) {
    // Only Error is swallowed; any other exception escapes and fails the run.
    try {
        f();
    } catch (const Error&) {
    }
}

void walk(const Value& v, int depth) {
    tolerateErrors([&] { (void)v.toText(); });
    tolerateErrors([&] { (void)v.toInt32(); });
    tolerateErrors([&] { (void)v.isGreaterThanZero(); });
    tolerateErrors([&] { (void)v.equalsText(u"08:00:00"); });
    tolerateErrors([&] { (void)v.joinPart(); });
    if (!v.isObject() && !v.isArray()) {
        // A value that is neither object nor array must refuse a member lookup by throwing Error.
        bool threw = false;
        try {
            (void)v.exists("result");
        } catch (const Error&) {
            threw = true;
        }
        check(threw);
        return;
    }
    (void)v["Message"];
    (void)v.exists("result");
    (void)v.item(v.count());
    // Bounds the recursion however deeply the input nests.
    if (depth > 64)
        return;
    for (qsizetype i = 0; i < v.count(); ++i) {
        const Value item = v.item(i);
        if (v.isObject())
            check(v.exists(v.nameAt(i)));
        walk(item, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto doc = tryParse(bytes);
    // tryParse and isValid must agree on every input, valid or not.
    check(doc.has_value() == isValid(bytes));
    if (!doc)
        return 0;
    const QByteArray compact = doc->toJson(Layout::Compact);
    const QByteArray readable = doc->toJson(Layout::HumanReadable);
    const auto fromCompact = tryParse(QByteArrayView(compact));
    const auto fromReadable = tryParse(QByteArrayView(readable));
    check(fromCompact && fromReadable);
    check(fromCompact->toJson() == compact);
    // Text written readable and read back must write the same compact text as the original.
    check(fromReadable->toJson() == compact);
    check(fromCompact->toJson(Layout::HumanReadable) == readable);
    walk(*doc, 0);
    return 0;
}

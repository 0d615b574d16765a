// The tokens are in reverse Polish order: operands push, operators and functions pop theirs and push the
// result. Each result is kept as a node of pieces (text, or earlier nodes) rather than as a string, so
// that deep nesting costs no copying; the text is put together once, at the end. Every read is checked
// against the end of its span, and the text is capped, so hostile tokens end in an error, never a crash or
// a runaway.

#include "platform/workbook/BiffFormula.h"

#include "platform/workbook/BiffFunctions.h"
#include "platform/workbook/BiffRecords.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sabrel::workbook {

namespace {

using namespace biff;

// Spreadsheet programs refuse longer formulas.
constexpr qsizetype kMaxText = 8192;

// How tightly a piece of text binds, weakest first. An operand that binds more weakly than its operator
// needs is put in parentheses: tokens need not carry the parentheses that their text needs. A union is
// weakest of all, as its comma would otherwise read as an argument separator.
enum Level : std::uint8_t {
    Union,
    Compare,
    Concat,
    Additive,
    Multiplicative,
    Power,
    Percent,
    Unary,
    Intersect,
    Range,
    Primary,
};

// A binary operator's text and level. kBinary is indexed by token id minus 0x03, so token 0x05 is
// "*".
struct Binary {
    const char* symbol;
    Level level;
};

// Tokens 0x03 to 0x11.
constexpr Binary kBinary[] = {
    {"+", Additive}, {"-", Additive}, {"*", Multiplicative}, {"/", Multiplicative}, {"^", Power},
    {"&", Concat},   {"<", Compare},  {"<=", Compare},       {"=", Compare},        {">=", Compare},
    {">", Compare},  {"<>", Compare}, {" ", Intersect},      {",", Union},          {":", Range},
};

struct Failure {
    FormulaText::Kind kind;
    QString why;
    CellPosition anchor;
};

[[noreturn]] void damaged(const QString& why) {
    throw Failure{FormulaText::Kind::Damaged, why, {}};
}
[[noreturn]] void notCovered(const QString& why, CellPosition anchor = {}) {
    throw Failure{FormulaText::Kind::NotCovered, why, anchor};
}

// Two hex digits at least, upper case: 5 gives "0x05" and 0x1A gives "0x1A".
QString hex(unsigned value) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// Bijective base 26 of a 0-based column: 0 gives "A", 25 gives "Z", and 26 gives "AA" (c=27 yields
// 'A', then c=1 yields 'A').
QString columnLetters(int column) {
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters;
}

// A1-style ("AB12") or R1C1-style ("R", "C12", "R1C1") text, which would read as a reference.
bool looksLikeReference(const QString& s) {
    qsizetype i = 0;
    // At most three ASCII letters followed by digits to the end: "AB12" matches, "ABCD1" does not,
    // and "ABC" alone does not because i must stop before the end.
    while (i < s.size() && i < 3 && s[i].isLetter() && s[i].unicode() < 0x80)
        ++i;
    if (i > 0 && i < s.size()) {
        qsizetype j = i;
        while (j < s.size() && s[j].unicode() >= '0' && s[j].unicode() <= '9')
            ++j;
        if (j == s.size())
            return true;
    }
    // Second form: an optional R and an optional C, each followed by optional digits, together
    // covering the whole text. "R", "RC" and "R1C1" match; "RX" does not. k > 0 keeps an empty
    // text out.
    const QString upper = s.toUpper();
    qsizetype k = 0;
    const auto digits = [&] {
        while (k < upper.size() && upper[k] >= QLatin1Char('0') && upper[k] <= QLatin1Char('9'))
            ++k;
    };
    if (k < upper.size() && upper[k] == QLatin1Char('R')) {
        ++k;
        digits();
    }
    if (k < upper.size() && upper[k] == QLatin1Char('C')) {
        ++k;
        digits();
    }
    return k > 0 && k == upper.size();
}

bool isBooleanWord(const QString& s) {
    return s.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
           s.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0;
}

// A sheet name needs single quotes when it is empty, starts with a digit or '.', holds anything
// but letters, digits, marks, '_' and '.', or would read as a reference or a boolean.
bool needsQuotes(const QString& name) {
    if (name.isEmpty() || name[0].isDigit() || name[0] == QLatin1Char('.'))
        return true;
    for (QChar c : name) {
        if (!c.isLetterOrNumber() && !c.isMark() && c != QLatin1Char('_') && c != QLatin1Char('.'))
            return true;
    }
    return looksLikeReference(name) || isBooleanWord(name);
}

// A defined name that reads back as that name and nothing else.
bool isUsableName(const QString& name) {
    // Unlike needsQuotes, a name may start with '\\' and contain '\\' or '?'. A name that fails is
    // not quoted; pushName treats it as damaged.
    if (name.isEmpty() ||
        !(name[0].isLetter() || name[0] == QLatin1Char('_') || name[0] == QLatin1Char('\\')))
        return false;
    for (QChar c : name) {
        if (!c.isLetterOrNumber() && !c.isMark() && c != QLatin1Char('_') && c != QLatin1Char('.') &&
            c != QLatin1Char('\\') && c != QLatin1Char('?'))
            return false;
    }
    return !looksLikeReference(name) && !isBooleanWord(name);
}

// Each quote inside is doubled: it's with a single quote becomes 'it''s'.
QString quoted(const QString& text, QChar quote) {
    QString doubled = text;
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

// The shortest text that reads back as the same number.
QString numberText(double value) {
    // A formula constant has no text for NaN or infinity.
    if (!std::isfinite(value))
        damaged(QStringLiteral("a number that is not finite"));
    char buffer[64];
    // With no format given, std::to_chars writes the shortest text that parses back to the same
    // double. 0.1 gives "0.1", and 1e20 gives "1e+20", made "1E+20" below.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, end - buffer);
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    return text;
}

QString errorText(std::uint8_t code) {
    const QString literal = errorLiteral(code);
    // Only codes that survive a round trip through errorLiteral and errorCode are accepted.
    if (errorCode(literal) != code)
        damaged(QStringLiteral("an unknown error code %1").arg(hex(code)));
    return literal;
}

// One piece of a node: a text or an earlier node.
struct Piece {
    // A node of -1 marks a text piece; any other value is the index of an earlier node in nodes_.
    int node = -1;
    QString text;
};

struct Operand {
    int node;
    Level level;
    bool isName = false; // a defined name alone, which may stand for a function of the workbook
};

// Used once per formula. run() drives step() over the tokens, which pushes and pops operands on
// stack_. Nodes are only appended and never changed, so any node index stays valid until render()
// joins the text.
class Decompiler {
public:
    Decompiler(std::span<const std::uint8_t> tokens, std::span<const std::uint8_t> extra,
               const FormulaContext& context, CellPosition at, FormulaOrigin origin)
        : tokens_(tokens), extra_(extra), context_(context), at_(at), origin_(origin) {}

    FormulaText run() {
        if (tokens_.empty())
            damaged(QStringLiteral("the formula has no tokens"));
        // A shared or array formula cell holds only this 5-byte token and only in a cell formula.
        // The result is an Anchor carrying the row and column it points at.
        if (tokens_[0] == 0x01) { // a cell of a shared or array formula
            take(5);
            if (origin_ != FormulaOrigin::Cell || tokens_.size() != 5)
                damaged(QStringLiteral("a pointer to a shared formula inside a formula"));
            return {FormulaText::Kind::Anchor, {}, {u16(&tokens_[1]), u16(&tokens_[3])}};
        }
        while (pos_ < tokens_.size())
            step();
        // A well-formed formula leaves exactly one operand, and its node is the whole text.
        if (stack_.size() != 1)
            damaged(stack_.empty() ? QStringLiteral("the formula leaves no value")
                                   : QStringLiteral("the formula leaves %1 values").arg(stack_.size()));
        return {FormulaText::Kind::Formula, render(stack_.back().node), {}};
    }

private:
    // Takes the current token, which must have `size` bytes with its id, and gives the bytes after the id.
    const std::uint8_t* take(std::size_t size) {
        // start_ is always inside the tokens, so the subtraction cannot wrap. A number token
        // (0x1F), for example, needs 9 bytes: its id and an 8-byte double.
        if (tokens_.size() - start_ < size)
            cutOff();
        // pos_ moves past the whole token, so the next step() starts after it. A handler may set
        // pos_ again when the token's length depends on its content.
        pos_ = start_ + size;
        return tokens_.data() + start_ + 1;
    }

    [[noreturn]] void cutOff() {
        damaged(QStringLiteral("the token %1 at offset %2 runs past the end of the formula")
                    .arg(hex(tokens_[start_]))
                    .arg(start_));
    }

    [[noreturn]] void unknownToken() {
        damaged(QStringLiteral("an unknown token %1 at offset %2").arg(hex(tokens_[start_])).arg(start_));
    }

    // The extra data is read with its own cursor, in the order that array constants and memory
    // areas use it.
    const std::uint8_t* takeExtra(std::size_t size) {
        if (extra_.size() - extraPos_ < size)
            damaged(QStringLiteral("an array constant runs past the end of the formula's extra data"));
        const std::uint8_t* p = extra_.data() + extraPos_;
        extraPos_ += size;
        return p;
    }

    void step() {
        start_ = pos_;
        const std::uint8_t id = tokens_[start_];
        if (id & 0x80)
            unknownToken();
        // Operand tokens come in three classes (reference, value, array) that read the same.
        const std::uint8_t base = id >= 0x20 ? std::uint8_t((id & 0x1F) | 0x20) : id;
        // Binary operators carry no bytes after their id.
        if (base >= 0x03 && base <= 0x11) {
            take(1);
            binary(kBinary[base - 0x03]);
            return;
        }
        switch (base) {
        case 0x01:
            damaged(QStringLiteral("a pointer to a shared formula inside a formula"));
        case 0x02: {
            const std::uint8_t* p = take(5);
            notCovered(QStringLiteral("a data table"), {u16(p), u16(p + 2)});
        }
        case 0x12:
        case 0x13:
            take(1);
            unary(base == 0x12 ? "+" : "-");
            return;
        case 0x14:
            take(1);
            percent();
            return;
        case 0x15:
            take(1);
            parenthesis();
            return;
        case 0x16:
            take(1);
            // A missing argument is empty text, so a call reads "IF(A1,,1)".
            push(QString());
            return;
        case 0x17: {
            // The string token holds a character count and then the characters, starting at offset
            // 2. flatChars moves `at` past them, and pos_ is set from it, overriding take().
            std::size_t at = start_ + 2;
            const std::optional<QString> s = flatChars(tokens_, at, take(2)[0]);
            if (!s)
                cutOff();
            pos_ = at;
            push(quoted(*s, QLatin1Char('"')));
            return;
        }
        case 0x18:
            notCovered(QStringLiteral("an extended token of pivot tables or charts (0x18)"));
        case 0x19:
            attribute();
            return;
        case 0x1C:
            push(errorText(take(2)[0]));
            return;
        case 0x1D:
            push(take(2)[0] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
            return;
        case 0x1E:
            // The 16-bit integer is unsigned, so 0..65535.
            push(QString::number(u16(take(3))));
            return;
        case 0x1F:
            push(numberText(f64(take(9))));
            return;
        case 0x20:
            // The array token's 7 bytes after its id carry nothing used here; its values come from
            // the extra data.
            take(8);
            push(arrayConstant());
            return;
        case 0x21: {
            // A function with a fixed argument count takes minArgs operands from the table.
            const std::uint16_t number = u16(take(3));
            const BiffFunction* f = builtInFunction(number);
            if (!f)
                notCovered(QStringLiteral("the function number %1").arg(number));
            if (!f->fixed())
                notCovered(QStringLiteral("%1 with a fixed argument count").arg(QLatin1String(f->name)));
            call(QLatin1String(f->name), f->minArgs);
            return;
        }
        case 0x22: {
            const std::uint8_t* p = take(4);
            // The low 7 bits of the first byte are the argument count.
            variableCall(p[0] & 0x7F, u16(p + 1));
            return;
        }
        case 0x23:
            pushName(u16(take(5)), std::nullopt);
            return;
        case 0x24:
            // 0x24 holds positions; 0x2C holds relative parts as offsets from the cell, so it is
            // read with offsets.
            push(cell(take(5), false));
            return;
        case 0x25:
            push(area(take(9), false));
            return;
        case 0x26: // the operand's own tokens follow and give its text
            // The 16-bit value at p+4 is the length of the tokens that follow. Those tokens are
            // decoded by the main loop like any others; only this token's rectangles in the extra
            // data are skipped.
            subexpression(u16(take(7) + 4));
            skipMemoryAreas();
            return;
        case 0x27:
        case 0x28:
            subexpression(u16(take(7) + 4));
            return;
        case 0x29:
        case 0x2E:
        case 0x2F:
            subexpression(u16(take(3)));
            return;
        case 0x2A:
            // Tokens of deleted references still have their full size, so their bytes are skipped
            // before "#REF!" is pushed.
            take(5);
            push(QStringLiteral("#REF!"));
            return;
        case 0x2B:
            take(9);
            push(QStringLiteral("#REF!"));
            return;
        case 0x2C:
            push(cell(take(5), true));
            return;
        case 0x2D:
            push(area(take(9), true));
            return;
        case 0x39: {
            const std::uint8_t* p = take(7);
            // An EXTERNSHEET index at p and a name number at p+2.
            pushName(u16(p + 2), u16(p));
            return;
        }
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D: {
            // 0x3A is a cell and 0x3B an area; 0x3C and 0x3D are their deleted forms and give
            // "#REF!" after the sheets.
            const bool isArea = base == 0x3B || base == 0x3D;
            const std::uint8_t* p = take(isArea ? 11 : 7);
            const std::optional<QString> sheets = sheetPrefix(u16(p));
            if (!sheets) {
                push(QStringLiteral("#REF!"));
                return;
            }
            // Outside a cell formula, the relative parts of a 3-D reference are read as offsets
            // from `at`.
            const bool offsets = origin_ != FormulaOrigin::Cell;
            const QString ref = base == 0x3A   ? cell(p + 2, offsets)
                                : base == 0x3B ? area(p + 2, offsets)
                                               : QStringLiteral("#REF!");
            push(*sheets + QLatin1Char('!') + ref);
            return;
        }
        default:
            unknownToken();
        }
    }

    // The length of the tokens that follow and give the operand; they are read as any others.
    void subexpression(std::size_t length) {
        // Only checks that the length fits; the tokens themselves are read by the main loop.
        if (tokens_.size() - pos_ < length)
            damaged(QStringLiteral("a reference expression runs past the end of the formula"));
    }

    // The rectangles that a memory area token keeps in the extra data, which nothing here needs.
    void skipMemoryAreas() {
        // A 16-bit count, then 8 bytes per rectangle.
        const std::uint16_t count = u16(takeExtra(2));
        takeExtra(std::size_t(count) * 8);
    }

    void attribute() {
        const std::uint8_t* p = take(4);
        const std::uint8_t kind = p[0];
        const std::uint16_t data = u16(p + 1);
        switch (kind) {
        // These attributes carry no text of their own.
        case 0x01: // volatile
        case 0x02: // the jump of IF
        case 0x08: // the jump past an IF or CHOOSE branch
            return;
        case 0x04: // CHOOSE and its jump table
            // CHOOSE's token is followed by data+1 two-byte jump offsets, which this take skips:
            // data=3 gives 4+8=12 bytes.
            take(4 + std::size_t(data + 1) * 2);
            return;
        case 0x10: // SUM of one argument
            // Stands for a SUM whose single argument is already on the stack.
            call(QStringLiteral("SUM"), 1);
            return;
        case 0x20:
            notCovered(QStringLiteral("an assignment of a macro sheet"));
        case 0x40:
        case 0x41:
            // The low byte is the kind of space and the high byte its count.
            space(std::uint8_t(data), std::uint8_t(data >> 8));
            return;
        default:
            damaged(QStringLiteral("an unknown attribute %1").arg(hex(kind)));
        }
    }

    // Spaces or line breaks before the next token, its opening or its closing parenthesis. Those before the
    // formula's "=" have no place in the text.
    void space(std::uint8_t type, std::uint8_t count) {
        // Even kinds are spaces and odd kinds line breaks. Kinds 0 to 3 go before the next token
        // or its opening parenthesis, 4 and 5 before a closing parenthesis, and 6 (before "=") is
        // dropped.
        const QString blank(count, type % 2 == 0 ? QLatin1Char(' ') : QLatin1Char('\n'));
        if (type <= 3)
            lead_ += blank;
        else if (type <= 5)
            closing_ += blank;
        else if (type != 6)
            damaged(QStringLiteral("an unknown kind of space %1").arg(type));
        // Spaces count toward the cap even when kind 6 drops them.
        charge(blank.size());
    }

    QString takeLead() { return std::exchange(lead_, QString()); }

    void charge(qsizetype length) {
        // Every text piece is charged once, when its node is made, so the cap also counts the
        // parentheses added by operand().
        length_ += length;
        if (length_ > kMaxText)
            damaged(QStringLiteral("its text would be longer than %1 characters").arg(kMaxText));
    }

    int node(std::vector<Piece> pieces) {
        for (const Piece& piece : pieces)
            charge(piece.text.size());
        nodes_.push_back(std::move(pieces));
        return int(nodes_.size() - 1);
    }

    void push(const QString& text, Level level = Primary, bool isName = false) {
        // Spaces meant for a closing parenthesis that never came are dropped once an operand is
        // pushed.
        closing_.clear();
        stack_.push_back({node({{-1, takeLead()}, {-1, text}}), level, isName});
    }

    Operand pop(const char* what) {
        if (stack_.empty())
            damaged(QStringLiteral("%1 lacks an operand").arg(QLatin1String(what)));
        Operand o = stack_.back();
        stack_.pop_back();
        return o;
    }

    // The operand as a piece, in parentheses when it binds more weakly than `least`.
    Piece operand(const Operand& o, Level least) {
        // For "*" (Multiplicative), an operand "1+2" (Additive) is wrapped: "(1+2)*3".
        if (o.level >= least)
            return {o.node, {}};
        return {node({{-1, QStringLiteral("(")}, {o.node, {}}, {-1, QStringLiteral(")")}}), {}};
    }

    void binary(const Binary& op) {
        const Operand right = pop(op.symbol);
        const Operand left = pop(op.symbol);
        // The right operand must bind strictly tighter. The tokens 1 2 3 - - give "1-(2-3)", while
        // 1 2 - 3 - give "1-2-3".
        const Level rightLeast = Level(op.level + 1);
        std::vector<Piece> pieces{
            operand(left, op.level), {-1, takeLead() + QLatin1String(op.symbol)}, operand(right, rightLeast)};
        closing_.clear();
        stack_.push_back({node(std::move(pieces)), op.level});
    }

    void unary(const char* symbol) {
        const Operand o = pop(symbol);
        // A unary sign wraps anything weaker than Unary: "-(1+2)".
        std::vector<Piece> pieces{{-1, takeLead() + QLatin1String(symbol)}, operand(o, Unary)};
        closing_.clear();
        stack_.push_back({node(std::move(pieces)), Unary});
    }

    void percent() {
        const Operand o = pop("%");
        std::vector<Piece> pieces{operand(o, Percent), {-1, takeLead() + QLatin1String("%")}};
        closing_.clear();
        stack_.push_back({node(std::move(pieces)), Percent});
    }

    void parenthesis() {
        const Operand o = pop("(");
        // An explicit parenthesis token. Spaces held for a closing parenthesis go just before ")".
        std::vector<Piece> pieces{{-1, takeLead() + QLatin1String("(")},
                                  {o.node, {}},
                                  {-1, std::exchange(closing_, QString()) + QLatin1String(")")}};
        stack_.push_back({node(std::move(pieces)), Primary});
    }

    void call(const QString& name, std::size_t count) {
        if (stack_.size() < count)
            damaged(QStringLiteral("%1 takes %2 arguments, the formula gives %3")
                        .arg(name)
                        .arg(count)
                        .arg(stack_.size()));
        // The arguments are the top `count` operands, oldest first, so they keep their written
        // order.
        std::vector<Piece> pieces{{-1, takeLead() + name + QLatin1Char('(')}};
        for (std::size_t i = stack_.size() - count; i < stack_.size(); ++i) {
            if (i > stack_.size() - count)
                pieces.push_back({-1, QStringLiteral(",")});
            // Arguments need at least Compare, so a union argument is wrapped: "SUM((A1,B1))".
            pieces.push_back(operand(stack_[i], Compare));
        }
        pieces.push_back({-1, std::exchange(closing_, QString()) + QLatin1Char(')')});
        stack_.resize(stack_.size() - count);
        stack_.push_back({node(std::move(pieces)), Primary});
    }

    void variableCall(std::size_t count, std::uint16_t number) {
        if (number & 0x8000)
            notCovered(QStringLiteral("a command of a macro sheet"));
        // For number 255, the first of the `count` operands is the function's name and the rest
        // are its arguments. isName is set only for a defined name without a sheet prefix.
        if (number == 255) {
            // A function of the workbook, named by the defined name under its arguments.
            if (count == 0 || stack_.size() < count || !stack_[stack_.size() - count].isName)
                notCovered(QStringLiteral("a call of a function of an add-in or a macro"));
            const Operand name = stack_[stack_.size() - count];
            stack_.erase(stack_.end() - std::ptrdiff_t(count));
            // The name's text becomes the function name, and its node is dropped from the stack.
            call(render(name.node), count - 1);
            return;
        }
        const BiffFunction* f = builtInFunction(number);
        if (!f)
            notCovered(QStringLiteral("the function number %1").arg(number));
        call(QLatin1String(f->name), count);
    }

    // A defined name by its number from 1; through an EXTERNSHEET entry for a name that the token reaches
    // by way of a sheet or another workbook.
    void pushName(std::uint16_t number, std::optional<std::uint16_t> sheetRange) {
        QString prefix;
        if (sheetRange) {
            const FormulaContext::SheetRange& range = sheetRangeAt(*sheetRange);
            // A name reached through EXTERNSHEET must belong to this workbook.
            if (linkAt(range.link) != FormulaContext::LinkKind::ThisWorkbook)
                notCovered(QStringLiteral("a name of an add-in or another workbook"));
            // A negative first sheet means a name of the workbook, which gets no prefix.
            if (range.first >= 0)
                prefix = sheetNames(range.first, range.first) + QLatin1Char('!');
        }
        const auto& names = context_.names();
        // Name numbers start at 1, so 0 and any number past the list are damaged.
        if (number == 0 || number > names.size())
            damaged(QStringLiteral("it uses name %1 of %2").arg(number).arg(names.size()));
        const FormulaContext::DefinedName& name = names[number - 1];
        if (name.damaged || !isUsableName(name.text))
            damaged(QStringLiteral("it uses name %1, which is damaged").arg(number));
        push(prefix + name.text, Primary, prefix.isEmpty());
    }

    const FormulaContext::SheetRange& sheetRangeAt(std::uint16_t index) {
        const auto& ranges = context_.sheetRanges();
        if (index >= ranges.size())
            damaged(QStringLiteral("it uses EXTERNSHEET entry %1 of %2").arg(index).arg(ranges.size()));
        return ranges[index];
    }

    FormulaContext::LinkKind linkAt(std::uint16_t index) {
        const auto& links = context_.links();
        if (index >= links.size())
            damaged(QStringLiteral("it uses SUPBOOK %1 of %2").arg(index).arg(links.size()));
        if (links[index] == FormulaContext::LinkKind::Damaged)
            damaged(QStringLiteral("it uses SUPBOOK %1, which is damaged").arg(index));
        return links[index];
    }

    QString sheetName(int index) {
        const auto& sheets = context_.sheets();
        // Sheets that the context holds no name for are damaged too.
        if (index < 0 || std::size_t(index) >= sheets.size() || !sheets[std::size_t(index)])
            damaged(QStringLiteral("it refers to sheet %1 of %2").arg(index).arg(sheets.size()));
        return *sheets[std::size_t(index)];
    }

    QString sheetNames(int first, int last) {
        const QString a = sheetName(first);
        if (first == last)
            return quotedSheetName(a);
        const QString b = sheetName(last);
        // A range is quoted as a whole: 'My Sheet:Sheet3'.
        if (needsQuotes(a) || needsQuotes(b))
            return quoted(a + QLatin1Char(':') + b, QLatin1Char('\''));
        return a + QLatin1Char(':') + b;
    }

    // The sheets of a 3-D reference, or nothing when they were deleted.
    std::optional<QString> sheetPrefix(std::uint16_t index) {
        const FormulaContext::SheetRange& range = sheetRangeAt(index);
        if (linkAt(range.link) != FormulaContext::LinkKind::ThisWorkbook)
            notCovered(QStringLiteral("a reference to another workbook"));
        // -1 in either end marks deleted sheets.
        if (range.first == -1 || range.last == -1)
            return std::nullopt;
        return sheetNames(range.first, range.last);
    }

    // A row and a column with their relative flags (the column's top two bits), as positions or, when
    // `offsets`, the relative parts as offsets from the cell; both wrap around the sheet as the format does.
    struct Place {
        int row;
        int column;
        bool rowRelative;
        bool columnRelative;
    };
    Place place(std::uint16_t row, std::uint16_t column, bool offsets) {
        // The column's low 14 bits are its index; bit 15 flags the row as relative and bit 14 the
        // column.
        Place at{row, column & 0x3FFF, bool(column & 0x8000), bool(column & 0x4000)};
        if (offsets && at.rowRelative)
            at.row = (at_.row + row) & 0xFFFF;
        if (offsets && at.columnRelative)
            at.column = (at_.column + (column & 0xFF)) & 0xFF;
        if (at.column >= kMaxColumns)
            damaged(QStringLiteral("it refers to column %1, past the last one").arg(at.column + 1));
        return at;
    }

    static QString columnText(const Place& p) {
        return (p.columnRelative ? QString() : QStringLiteral("$")) + columnLetters(p.column);
    }
    static QString rowText(const Place& p) {
        return (p.rowRelative ? QString() : QStringLiteral("$")) + QString::number(p.row + 1);
    }

    QString cell(const std::uint8_t* p, bool offsets) {
        const Place at = place(u16(p), u16(p + 2), offsets);
        return columnText(at) + rowText(at);
    }

    QString area(const std::uint8_t* p, bool offsets) {
        const Place first = place(u16(p), u16(p + 4), offsets);
        const Place last = place(u16(p + 2), u16(p + 6), offsets);
        // Whole columns read "A:C" and whole rows "1:3".
        if (first.row == 0 && last.row == kMaxRows - 1)
            return columnText(first) + QLatin1Char(':') + columnText(last);
        if (first.column == 0 && last.column == kMaxColumns - 1)
            return rowText(first) + QLatin1Char(':') + rowText(last);
        return columnText(first) + rowText(first) + QLatin1Char(':') + columnText(last) + rowText(last);
    }

    QString arrayConstant() {
        const std::uint8_t* size = takeExtra(3);
        // Both sizes are stored less one: a column byte of 1 and a row count of 0 mean 2 columns
        // in 1 row.
        const std::size_t columns = std::size_t(size[0]) + 1;
        const std::size_t rows = std::size_t(u16(size + 1)) + 1;
        QString text = QStringLiteral("{");
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < columns; ++c) {
                // ',' separates columns and ';' rows: "{1,2;3,4}".
                if (c > 0 || r > 0)
                    text += c > 0 ? QLatin1Char(',') : QLatin1Char(';');
                text += arrayElement();
                // Checked per element so that a huge array stops early; push() charges the whole
                // text again.
                if (text.size() > kMaxText)
                    damaged(QStringLiteral("its text would be longer than %1 characters").arg(kMaxText));
            }
        }
        return text + QLatin1Char('}');
    }

    QString arrayElement() {
        const std::uint8_t type = *takeExtra(1);
        switch (type) {
        case 0x00:
            notCovered(QStringLiteral("an array constant with an empty element"));
        case 0x01:
            return numberText(f64(takeExtra(8)));
        case 0x02: {
            const std::uint16_t count = u16(takeExtra(2));
            // A 16-bit count, then the characters read from extraPos_, which flatChars moves past
            // them.
            const std::optional<QString> s = flatChars(extra_, extraPos_, count);
            if (!s)
                damaged(QStringLiteral("an array constant runs past the end of the formula's extra data"));
            return quoted(*s, QLatin1Char('"'));
        }
        case 0x04:
            // Booleans and errors take 8 bytes each, with the value in the first.
            return takeExtra(8)[0] ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case 0x10:
            return errorText(takeExtra(8)[0]);
        default:
            damaged(QStringLiteral("an array constant has an element of unknown type %1").arg(hex(type)));
        }
    }

    // The text of a node and everything under it, walked without recursion.
    QString render(int root) {
        QString out;
        // Each entry is a node and its next piece, walked depth-first, so deep nesting uses heap
        // memory, not stack.
        std::vector<std::pair<int, std::size_t>> path{{root, 0}};
        while (!path.empty()) {
            auto& [n, next] = path.back();
            if (next == nodes_[std::size_t(n)].size()) {
                path.pop_back();
                continue;
            }
            const Piece& piece = nodes_[std::size_t(n)][next++];
            if (piece.node >= 0)
                path.push_back({piece.node, 0});
            else
                out += piece.text;
        }
        return out;
    }

    std::span<const std::uint8_t> tokens_;
    std::span<const std::uint8_t> extra_;
    const FormulaContext& context_;
    CellPosition at_;
    FormulaOrigin origin_;
    std::size_t pos_ = 0;   // the next token
    std::size_t start_ = 0; // the token being read
    // The cursor into extra_.
    std::size_t extraPos_ = 0;
    // Each entry's pieces refer only to earlier entries.
    std::vector<std::vector<Piece>> nodes_;
    std::vector<Operand> stack_;
    QString lead_;    // spaces for the next token
    QString closing_; // spaces for the next closing parenthesis
    // The total text charged so far against kMaxText.
    qsizetype length_ = 0;
};

} // namespace

// "Sheet1" stays as it is, while "My Sheet" becomes 'My Sheet' and "1Q" becomes '1Q'.
QString quotedSheetName(const QString& name) {
    return needsQuotes(name) ? quoted(name, QLatin1Char('\'')) : name;
}

FormulaText decompileFormula(std::span<const std::uint8_t> tokens, std::span<const std::uint8_t> extra,
                             const FormulaContext& context, CellPosition at, FormulaOrigin origin) {
    try {
        return Decompiler(tokens, extra, context, at, origin).run();
    } catch (const Failure& f) {
        return {f.kind, f.why, f.anchor};
    }
}

} // namespace sabrel::workbook

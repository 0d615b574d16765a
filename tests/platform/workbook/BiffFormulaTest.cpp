// The decompiler against hand-made tokens: what another writer's file does not show (missing parentheses,
// spaces, every constant and reference form, what is not covered) and hostile tokens.

#include "platform/workbook/BiffFormula.h"
#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/MemoryBudget.h"

#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace sabrel::workbook {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = FormulaText::Kind;

// Formula tokens, little-endian, in the order given (reverse Polish).
struct T {
    // Each writer appends bytes through u8 and returns the same builder, so calls chain; u8 keeps
    // only the low eight bits of its argument, so a length or count above 255 wraps.
    T& u8(unsigned v) {
        b.push_back(std::uint8_t(v));
        return *this;
    }
    // Low byte first, then high byte; u16(0x0401) appends 01 04.
    T& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    // The double's bit pattern is read through memcpy and written least significant byte first;
    // the shifts act on the integer value, so the byte order in the buffer does not depend on the
    // host's.
    T& f64(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i)
            u8(unsigned(bits >> (8 * i)) & 0xFF);
        return *this;
    }
    // A bare one-byte token id, for the operators, the kept parenthesis and the missing argument,
    // none of which carry data.
    T& op(unsigned id) { return u8(id); }
    // A 16-bit integer constant, so only 0 to 65535 can be written this way; the "integer" case
    // uses the top value.
    T& integer(unsigned v) { return u8(0x1E).u16(v); }
    T& number(double v) { return u8(0x1F).f64(v); }
    // Writes the length byte, then a flag byte of 0 followed by one byte per character; the "Thai
    // string" case builds the same token by hand with flag 1 and 16-bit characters instead.
    T& text(const char* latin) {
        u8(0x17).u8(unsigned(std::strlen(latin))).u8(0);
        for (const char* c = latin; *c; ++c)
            u8(std::uint8_t(*c));
        return *this;
    }
    // Column flags: relative row 0x8000, relative column 0x4000.
    T& ref(unsigned row, unsigned column, unsigned flags = 0xC000, unsigned id = 0x44) {
        return u8(id).u16(row).u16(column | flags);
    }
    // Both column words get the same flags, so the two corners always share their relative or
    // absolute form; area(0, 2, 0, 255) comes out as the whole rows "1:3".
    T& area(unsigned r1, unsigned r2, unsigned c1, unsigned c2, unsigned flags = 0xC000, unsigned id = 0x25) {
        return u8(id).u16(r1).u16(r2).u16(c1 | flags).u16(c2 | flags);
    }
    // The first field is an index into the EXTERNSHEET entries that makeContext writes, not a
    // sheet number: ref3d(1, ...) lands on 'My Sheet' through entry {0, 1, 1}.
    T& ref3d(unsigned xti, unsigned row, unsigned column, unsigned flags = 0xC000) {
        return u8(0x5A).u16(xti).u16(row).u16(column | flags);
    }
    // Unlike ref3d, the default here is absolute, which is why the "sheet range" case reads
    // Data:Other!$A$1:$B$2.
    T& area3d(unsigned xti, unsigned r1, unsigned r2, unsigned c1, unsigned c2, unsigned flags = 0) {
        return u8(0x3B).u16(xti).u16(r1).u16(r2).u16(c1 | flags).u16(c2 | flags);
    }
    T& func(unsigned number) { return u8(0x41).u16(number); }
    // The argument count byte comes before the function number; the "macro command" case sets
    // 0x8000 in the number.
    T& funcVar(unsigned count, unsigned number) { return u8(0x42).u8(count).u16(number); }
    // Name indexes are one-based in record order: name(1) is Rate, while name(0) and name(7) fall
    // outside the six records of makeContext. Two zero bytes follow the index.
    T& name(unsigned index) { return u8(0x43).u16(index).u16(0); }
    // Attribute token: kind byte then 16-bit data, used below for spaces, IF and CHOOSE jumps, the
    // SUM shortcut and the volatile mark.
    T& attr(unsigned kind, unsigned data = 0) { return u8(0x19).u8(kind).u16(data); }
    // The low byte of the data is the kind of space and the high byte the count; space(0, 2)
    // before an operator gives the two spaces in "A1  +B1".
    T& space(unsigned type, unsigned count) { return attr(0x40, type | count << 8); }
    operator Bytes() const { return b; }
    operator std::span<const std::uint8_t>() const { return b; }
    // Open so that helpers such as nameRecord can append a whole token run in one insert.
    Bytes b;
};

// Operator token ids as the cases use them; kParen marks parentheses the writer kept, kMissing an
// empty argument.
constexpr unsigned kAdd = 0x03, kSub = 0x04, kMul = 0x05, kPower = 0x07, kUnion = 0x10, kPlus = 0x12,
                   kMinus = 0x13, kPercent = 0x14, kParen = 0x15, kMissing = 0x16;

// The name length is the QString's UTF-16 unit count and each unit is written as 16 bits after a
// flag byte of 1, so names outside Latin-1 such as "ชีต" come through; a name over 255 units would
// wrap its length byte.
Bytes boundSheet(const char* utf8) {
    const QString name = QString::fromUtf8(utf8);
    T t;
    t.u16(0).u16(0).u8(0).u8(0).u8(unsigned(name.size())).u8(1);
    for (QChar c : name)
        t.u16(c.unicode());
    return t;
}

// The token length goes in its own field before the name text and the tokens follow it. A built-in
// name sets 0x20 and its text is then a one-byte code. The sheet field is one-based: passing 1
// gives names()[1].sheet == 0 in the test below.
Bytes nameRecord(const char* text, const Bytes& tokens, unsigned sheet = 0, bool builtIn = false) {
    T t;
    t.u16(builtIn ? 0x20 : 0).u8(0).u8(unsigned(std::strlen(text))).u16(unsigned(tokens.size())).u16(0);
    t.u16(sheet).u16(0).u16(0).u8(0);
    for (const char* c = text; *c; ++c)
        t.u8(std::uint8_t(*c));
    t.b.insert(t.b.end(), tokens.begin(), tokens.end());
    return t;
}

// Sheets "Data", "My Sheet", "Other"; SUPBOOK 0 this workbook, 1 an add-in, 2 another workbook.
FormulaContext makeContext() {
    // Later records refer to earlier ones by index, so the order of these calls is the order the
    // indexes below assume.
    FormulaContext c;
    c.addRecord(biff::BoundSheet, boundSheet("Data"));
    c.addRecord(biff::BoundSheet, boundSheet("My Sheet"));
    c.addRecord(biff::BoundSheet, boundSheet("Other"));
    c.addRecord(biff::SupBook, T().u16(3).u16(0x0401));
    c.addRecord(biff::SupBook, T().u16(1).u16(0x3A01));
    // The third link carries a three-character name; references through it (entry 5) are reported
    // as not covered rather than damaged.
    c.addRecord(biff::SupBook, T().u16(1).u16(3).u8(0).u8('x').u8('.').u8('x'));
    T sheets; // link, first sheet, last sheet
    // The -1 and -2 become 0xFFFF and 0xFFFE through the mask below. Traced by the tests: entry 3
    // gives "#REF!", entry 7 is refused for a cell but accepted for a name token, entry 8 names
    // link 9 of three, entry 9 sheet 5 of three, entry 10 'My Sheet:Other'.
    const int xti[][3] = {{0, 0, 0}, {0, 1, 1},   {0, 0, 2}, {0, -1, -1}, {1, -2, -2}, {2, 0, 0},
                          {0, 2, 2}, {0, -2, -2}, {9, 0, 0}, {0, 5, 5},   {0, 1, 2}};
    // The count goes first; it is 11 here, so ref3d(11, ...) is one past the list.
    sheets.u16(std::size(xti));
    for (const auto& e : xti)
        sheets.u16(unsigned(e[0])).u16(unsigned(e[1]) & 0xFFFF).u16(unsigned(e[2]) & 0xFFFF);
    c.addRecord(biff::ExternSheet, sheets);
    // Rate points at Data!$B$2 through entry 0 with absolute flags; the trailing numbers are the
    // one-based indexes name() uses.
    c.addRecord(biff::Name, nameRecord("Rate", T().ref3d(0, 1, 1, 0)));              // 1
    // Sheet field 1 makes this built-in name local to the first sheet; its formula is read back as
    // Data!$A$1:$H$10.
    c.addRecord(biff::Name, nameRecord("\x06", T().area3d(0, 0, 9, 0, 7), 1, true)); // 2
    // A name with no formula, which funcVar(2, 255) then calls as a function, giving
    // "_xlfn.BAHTTEXT(A1)".
    c.addRecord(biff::Name, nameRecord("_xlfn.BAHTTEXT", {}));                       // 3
    // Local to the third sheet, so the 0x59 token through entry 6 shows it as "Other!Local".
    c.addRecord(biff::Name, nameRecord("Local", T().ref3d(6, 0, 0, 0), 3));          // 4
    // Declares a 40-character name but stops after four bytes; the context still keeps an entry
    // for it, so index 6 below stays "A1".
    c.addRecord(biff::Name, T().u16(0).u8(0).u8(40));                                // 5, cut off
    // A name spelled like a cell, which cannot be written back unambiguously; using it must fail.
    c.addRecord(biff::Name, nameRecord("A1", T().integer(1)));                       // 6
    return c;
}

// at defaults to A1 and origin to a cell's own formula; extra holds the data that array constants
// and memory areas read from.
struct Case {
    const char* what;
    Bytes tokens;
    const char* text; // UTF-8
    CellPosition at = {};
    FormulaOrigin origin = FormulaOrigin::Cell;
    Bytes extra = {};
};

void expectTexts(const std::vector<Case>& cases) {
    const FormulaContext context = makeContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FormulaText f = decompileFormula(c.tokens, c.extra, context, c.at, c.origin);
        EXPECT_EQ(f.kind, Kind::Formula) << f.text.toStdString();
        EXPECT_EQ(f.text, QString::fromUtf8(c.text));
    }
}

// Parentheses come from operator levels: a right operand of the same level needs them ("1-(2-3)"),
// a left one does not ("1-2-3"), and a power binds tighter than a unary minus, so "-(A1^2)" and
// "-A1^2" differ.
TEST(BiffFormula, PutsInTheParenthesesThatTheTokensLeaveOut) {
    expectTexts({
        {"sum times", T().integer(1).integer(2).op(kAdd).integer(3).op(kMul), "(1+2)*3"},
        {"right operand of the same level", T().integer(1).integer(2).integer(3).op(kSub).op(kSub),
         "1-(2-3)"},
        {"left-to-right", T().integer(1).integer(2).op(kSub).integer(3).op(kSub), "1-2-3"},
        {"minus of a power", T().ref(0, 0).integer(2).op(kPower).op(kMinus), "-(A1^2)"},
        {"power of a minus", T().ref(0, 0).op(kMinus).integer(2).op(kPower), "-A1^2"},
        {"percent of a sum", T().integer(1).integer(2).op(kAdd).op(kPercent), "(1+2)%"},
        {"kept parentheses", T().integer(1).integer(2).op(kAdd).op(kParen).integer(3).op(kMul), "(1+2)*3"},
        {"union as an argument", T().ref(0, 0).ref(0, 1).op(kUnion).funcVar(1, 4), "SUM((A1,B1))"},
        {"union alone", T().ref(0, 0).ref(0, 1).op(kUnion), "A1,B1"},
        {"unary plus", T().ref(0, 0).op(kPlus).op(kMinus), "-+A1"},
    });
}

// A space attribute sets spacing for the element that follows it; kind 6 stands before the equals
// sign and is dropped, and the volatile attribute with data 0x0100 still yields one space.
TEST(BiffFormula, KeepsSpacesAndLineBreaksWhereTheyStood) {
    expectTexts({
        {"before an operator", T().ref(0, 0).ref(0, 1).space(0, 2).op(kAdd), "A1  +B1"},
        {"before an operand", T().ref(0, 0).space(0, 1).ref(0, 1).op(kAdd), "A1+ B1"},
        {"line break", T().ref(0, 0).ref(0, 1).space(1, 1).op(kAdd), "A1\n+B1"},
        {"before a closing parenthesis", T().ref(0, 0).space(4, 1).op(kParen), "(A1 )"},
        {"inside a function", T().space(0, 1).ref(0, 0).space(4, 1).attr(0x10), "SUM( A1 )"},
        {"before the equals sign: dropped", T().space(6, 3).integer(1), "1"},
        {"volatile with spaces", T().attr(0x41, 0x0100).integer(1), " 1"},
    });
}

// In the array constant, the extra data starts with columns minus one (byte) and rows minus one
// (16-bit), so 1 and 1 give 2 by 2, then each element with a type byte: 1 number, 2 string, 4
// Boolean, 0x10 error. The memory area's rectangle list comes first in the extra data because its
// token comes first.
TEST(BiffFormula, WritesEveryConstant) {
    expectTexts({
        {"integer", T().integer(65535), "65535"},
        {"shortest number", T().number(0.1).number(2.5e-10).op(kAdd), "0.1+2.5E-10"},
        {"large number", T().number(1e21), "1E+21"},
        {"fraction", T().number(123456789.125), "123456789.125"},
        {"string with quotes", T().text("say \"hi\""), "\"say \"\"hi\"\"\""},
        {"Thai string", T().u8(0x17).u8(2).u8(1).u16(0x0E01).u16(0x0E02), "\"กข\""},
        {"Booleans", T().u8(0x1D).u8(1).u8(0x1D).u8(0).funcVar(2, 36), "AND(TRUE,FALSE)"},
        {"errors",
         T().u8(0x1C)
             .u8(0x07)
             .u8(0x1C)
             .u8(0x2A)
             .u8(0x1C)
             .u8(0x00)
             .u8(0x1C)
             .u8(0x0F)
             .u8(0x1C)
             .u8(0x17)
             .u8(0x1C)
             .u8(0x1D)
             .u8(0x1C)
             .u8(0x24)
             .funcVar(7, 6),
         "MIN(#DIV/0!,#N/A,#NULL!,#VALUE!,#REF!,#NAME?,#NUM!)"},
        {"missing argument", T().ref(0, 0).op(kMissing).integer(1).funcVar(3, 1), "IF(A1,,1)"},
        {"array constant",
         T().u8(0x60).u16(0).u16(0).u16(0).u8(0).funcVar(1, 4),
         "SUM({1,\"a\"\"b\";TRUE,#N/A})",
         {},
         {},
         T().u8(1)
             .u16(1)
             .u8(1)
             .f64(1)
             .u8(2)
             .u16(3)
             .u8(0)
             .u8('a')
             .u8('"')
             .u8('b')
             .u8(4)
             .u8(1)
             .u16(0)
             .u16(0)
             .u16(0)
             .u8(0)
             .u8(0x10)
             .u8(0x2A)
             .u16(0)
             .u16(0)
             .u16(0)
             .u8(0)},
        {"memory area before an array constant: extra data in token order",
         T().u8(0x26)
             .u16(0)
             .u16(0)
             .u16(11)
             .ref(0, 0)
             .ref(0, 1)
             .op(kUnion)
             .op(kParen)
             .u8(0x60)
             .u16(0)
             .u16(0)
             .u16(0)
             .u8(0)
             .funcVar(2, 4),
         "SUM((A1,B1),{7})",
         {},
         {},
         T().u16(1)
             .u16(0)
             .u16(0)
             .u16(0)
             .u16(1) // one rectangle, A1:B1
             .u8(0)
             .u16(0)
             .u8(1)
             .f64(7)},
    });
}

// Shared offsets are added to the cell: at {5, 1} a row offset of 0xFFFF (-1) and column offset 1
// give row 4 and column 2, "C5". From A1, -1 and -1 wrap to IV65536. The shared area at {3, 1} is
// written as its corners fall, "B4:A6", without reordering.
TEST(BiffFormula, WritesEveryReferenceForm) {
    expectTexts({
        {"absolute and mixed", T().ref(0, 0, 0).ref(1, 1, 0x4000).op(kAdd).ref(2, 2, 0x8000).op(kAdd),
         "$A$1+B$2+$C3"},
        {"last column and row", T().ref(65535, 255), "IV65536"},
        {"area", T().area(1, 9, 1, 1), "B2:B10"},
        {"whole columns", T().area(0, 65535, 0, 1, 0), "$A:$B"},
        {"whole rows", T().area(0, 2, 0, 255), "1:3"},
        {"deleted cell and area", T().u8(0x2A).u16(0).u16(0).u8(0x2B).u16(0).u16(0).u16(0).u16(0).op(kAdd),
         "#REF!+#REF!"},
        {"shared: offsets from the cell",
         T().ref(0xFFFF, 1, 0xC000, 0x4C).ref(0, 0, 0, 0x4C).op(kAdd),
         "C5+$A$1",
         {5, 1},
         FormulaOrigin::Shared},
        {"shared: offsets wrap around the sheet",
         T().ref(0xFFFF, 0xFF, 0xC000, 0x4C),
         "IV65536",
         {},
         FormulaOrigin::Shared},
        {"shared area", T().area(0, 2, 0, 0x3FFF, 0xC000, 0x4D), "B4:A6", {3, 1}, FormulaOrigin::Shared},
        {"other sheet", T().ref3d(0, 0, 0), "Data!A1"},
        {"sheet name in quotes", T().ref3d(1, 0, 0, 0), "'My Sheet'!$A$1"},
        {"sheet range", T().area3d(2, 0, 1, 0, 1), "Data:Other!$A$1:$B$2"},
        {"sheet range in quotes", T().ref3d(10, 0, 0), "'My Sheet:Other'!A1"},
        {"deleted sheet", T().ref3d(3, 0, 0), "#REF!"},
        {"deleted cell on a sheet", T().u8(0x3C).u16(6).u16(0).u16(0), "Other!#REF!"},
        {"3-D offsets in a shared formula", T().ref3d(0, 1, 1), "Data!C3", {1, 1}, FormulaOrigin::Shared},
        {"3-D positions in a cell's formula", T().ref3d(0, 1, 1), "Data!B2", {1, 1}},
    });
}

TEST(BiffFormula, WritesFunctionsAndNames) {
    expectTexts({
        {"fixed arguments", T().ref(0, 0).integer(13).func(27), "ROUND(A1,13)"},
        {"no arguments", T().func(74), "NOW()"},
        {"variable arguments", T().ref(0, 0).integer(13).funcVar(2, 115), "LEFT(A1,13)"},
        {"Thai function", T().ref(0, 0).func(368), "BAHTTEXT(A1)"},
        {"SUM shortcut", T().area(0, 2, 0, 0).attr(0x10), "SUM(A1:A3)"},
        {"IF with its jumps",
         T().ref(0, 0).attr(0x02, 7).integer(1).attr(0x08, 7).integer(2).attr(0x08, 3).funcVar(3, 1),
         "IF(A1,1,2)"},
        {"CHOOSE with its jump table",
         T().integer(2)
             .attr(0x04, 2)
             .u16(8)
             .u16(15)
             .u16(22)
             .integer(7)
             .attr(0x08, 10)
             .integer(8)
             .attr(0x08, 3)
             .funcVar(3, 100),
         "CHOOSE(2,7,8)"},
        {"defined name", T().name(1).integer(2).op(kMul), "Rate*2"},
        {"built-in name", T().name(2), "_xlnm.Print_Area"},
        {"name of another sheet", T().u8(0x59).u16(6).u16(4).u16(0), "Other!Local"},
        {"name of this workbook by its link", T().u8(0x39).u16(7).u16(1).u16(0), "Rate"},
        {"function of the workbook", T().name(3).ref(0, 0).funcVar(2, 255), "_xlfn.BAHTTEXT(A1)"},
    });
}

// A name's relative parts are read as offsets from A1: row and column offsets of -1 wrap to
// IV65536.
TEST(BiffFormula, FormulasOfDefinedNamesAreRelativeToA1) {
    const FormulaContext context = makeContext();
    const FormulaText f = decompileFormula(context.names()[1].tokens, {}, context, {}, FormulaOrigin::Name);
    EXPECT_EQ(f.text, QStringLiteral("Data!$A$1:$H$10"));
    EXPECT_EQ(context.names()[1].sheet, 0);
    EXPECT_EQ(context.names()[1].builtIn, std::optional<std::uint8_t>(6));
    EXPECT_EQ(decompileFormula(T().ref3d(0, 0xFFFF, 0xFF), {}, context, {}, FormulaOrigin::Name).text,
              QStringLiteral("Data!IV65536"));
}

TEST(BiffFormula, SharedAndArrayFormulaCellsPointToTheirFirstCell) {
    const FormulaContext context = makeContext();
    const FormulaText f = decompileFormula(T().u8(0x01).u16(4).u16(7), {}, context, {9, 7});
    EXPECT_EQ(f.kind, Kind::Anchor);
    EXPECT_EQ(f.anchor, (CellPosition{4, 7}));
    // Inside a shared formula a pointer would lead in a circle.
    EXPECT_EQ(decompileFormula(T().u8(0x01).u16(4).u16(7), {}, context, {}, FormulaOrigin::Shared).kind,
              Kind::Damaged);
}

// Like Case without an expected text; failures are checked at A1 as a cell's formula.
struct Failing {
    const char* what;
    Bytes tokens;
    Bytes extra = {};
};

// Each case fails as `kind`, saying why.
void expectFailures(const std::vector<Failing>& cases, Kind kind) {
    // Each failure must also carry a non-empty reason in its text.
    const FormulaContext context = makeContext();
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.what);
        const FormulaText f = decompileFormula(c.tokens, c.extra, context, {});
        EXPECT_EQ(f.kind, kind) << f.text.toStdString();
        EXPECT_FALSE(f.text.isEmpty());
    }
}

// Not covered means the tokens are well formed but the form cannot be shown, as opposed to Damaged
// below. A data table still reports its cell through anchor.
TEST(BiffFormula, NamesWhatItDoesNotCover) {
    expectFailures(
        {
            {"data table", T().u8(0x02).u16(3).u16(4)},
            {"add-in name", T().u8(0x39).u16(4).u16(1).u16(0)},
            {"reference to another workbook", T().ref3d(5, 0, 0)},
            {"function of an add-in", T().integer(1).ref(0, 0).funcVar(2, 255)},
            {"macro command", T().funcVar(0, 0x8000 | 5)},
            {"unknown function number", T().integer(1).funcVar(1, 480)},
            {"function without a fixed count called as fixed", T().integer(1).func(4)},
            {"extended token", T().u8(0x18).u8(0x01)},
            {"empty element of an array constant", T().u8(0x40).u16(0).u16(0).u16(0).u8(0),
             T().u8(0).u16(0).u8(0).f64(0)},
            {"macro assignment", T().integer(1).attr(0x20)},
        },
        Kind::NotCovered);
    // A data table's cell, for the caller to find it by.
    EXPECT_EQ(decompileFormula(T().u8(0x02).u16(3).u16(4), {}, makeContext(), {}).anchor,
              (CellPosition{3, 4}));
}

// Each case breaks one rule: a field cut short, an index outside the context's lists, a column
// past IV (256 and above), a stack with too few or too many values, or a pointer token not
// standing alone.
TEST(BiffFormula, HostileTokensGiveAnError) {
    expectFailures(
        {
            {"no tokens", {}},
            {"unknown token", T().u8(0x00)},
            {"unknown token in the operand range", T().u8(0x30)},
            {"token id with the high bit", T().u8(0xA4).u16(0).u16(0)},
            {"reference cut off", T().u8(0x44).u16(1).u8(0)},
            {"string longer than the formula", T().u8(0x17).u8(40).u8(0).u8('a')},
            {"wide string cut in a character", T().u8(0x17).u8(1).u8(1).u8(0x01)},
            {"number cut off", T().u8(0x1F).u16(0)},
            {"number that is not finite", T().number(std::numeric_limits<double>::quiet_NaN())},
            {"column past the sheet", T().ref(0, 256, 0)},
            {"area column past the sheet", T().area(0, 1, 0, 0x3FFF, 0)},
            {"EXTERNSHEET index past the list", T().ref3d(11, 0, 0)},
            {"SUPBOOK index past the list", T().ref3d(8, 0, 0)},
            {"sheet index past the sheets", T().ref3d(9, 0, 0)},
            {"whole-workbook entry for a cell", T().ref3d(7, 0, 0)},
            {"name index 0", T().name(0)},
            {"name index past the list", T().name(7)},
            {"damaged name", T().name(5)},
            {"name that reads as a cell", T().name(6)},
            {"operator short of operands", T().ref(0, 0).op(kAdd)},
            {"unary operator without operand", T().op(kMinus)},
            {"function short of arguments", T().integer(1).integer(2).funcVar(3, 7)},
            {"SUM shortcut without argument", T().attr(0x10)},
            {"values left over", T().ref(0, 0).ref(0, 1)},
            {"unknown error code", T().u8(0x1C).u8(0x05)},
            {"unknown attribute", T().integer(1).attr(0x80)},
            {"unknown kind of space", T().space(7, 1).integer(1)},
            {"CHOOSE jump table past the end", T().integer(1).attr(0x04, 200)},
            {"reference expression past the end", T().u8(0x29).u16(50).ref(0, 0)},
            {"array constant without extra data", T().u8(0x60).u16(0).u16(0).u16(0).u8(0)},
            {"array constant cut off", T().u8(0x60).u16(0).u16(0).u16(0).u8(0),
             T().u8(1).u16(0).u8(1).f64(1)},
            {"array element of unknown type", T().u8(0x60).u16(0).u16(0).u16(0).u8(0),
             T().u8(0).u16(0).u8(3)},
            {"array string cut off", T().u8(0x60).u16(0).u16(0).u16(0).u8(0),
             T().u8(0).u16(0).u8(2).u16(9).u8(0)},
            {"pointer after other tokens", T().integer(1).u8(0x01).u16(0).u16(0)},
            {"pointer with more tokens", T().u8(0x01).u16(0).u16(0).integer(1)},
        },
        Kind::Damaged);
}

// 4,000 parentheses make a text of 8,001 characters. The failing cases exceed the limit by size
// alone: 60,001 characters of minus signs, 9,000 uses of a 14-character name, and a 256 by 256
// array constant of 65,536 elements.
TEST(BiffFormula, DeepNestingAndHugeFormulasStayBounded) {
    const FormulaContext context = makeContext();
    // 4,000 parentheses: put together without recursion.
    T nested;
    nested.integer(1);
    for (int i = 0; i < 4000; ++i)
        nested.op(kParen);
    const FormulaText deep = decompileFormula(nested, {}, context, {});
    ASSERT_EQ(deep.kind, Kind::Formula);
    EXPECT_EQ(deep.text,
              QString(4000, QLatin1Char('(')) + QLatin1Char('1') + QString(4000, QLatin1Char(')')));

    // Text past what spreadsheet programs take is an error, found before it is put together.
    T minus;
    minus.integer(1);
    for (int i = 0; i < 60000; ++i)
        minus.op(kMinus);
    EXPECT_EQ(decompileFormula(minus, {}, context, {}).kind, Kind::Damaged);
    T names;
    for (int i = 0; i < 9000; ++i)
        names.name(3).op(i == 0 ? kParen : kAdd);
    EXPECT_EQ(decompileFormula(names, {}, context, {}).kind, Kind::Damaged);
    T array;
    array.u8(0x60).u16(0).u16(0).u16(0).u8(0);
    T elements;
    elements.u8(255).u16(255);
    for (int i = 0; i < 256 * 256; ++i)
        elements.u8(1).f64(1.5);
    EXPECT_EQ(decompileFormula(array, elements, context, {}).kind, Kind::Damaged);
}

// Quotes are needed for spaces, apostrophes (doubled), a leading digit or dot, a hyphen, and names
// that read as a cell, a column, R1C1 notation or a Boolean; "ABCD1" and Thai letters stay bare.
TEST(BiffFormula, QuotesSheetNamesWhereNeeded) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"Sheet1", "Sheet1"},
        {"a.b_c", "a.b_c"},
        {"ชีต", "ชีต"},
        {"ABCD1", "ABCD1"},
        {"My Sheet", "'My Sheet'"},
        {"ชีต สอง", "'ชีต สอง'"},
        {"Bob's", "'Bob''s'"},
        {"2020", "'2020'"},
        {"x-y", "'x-y'"},
        {"A1", "'A1'"},
        {"iv65536", "'iv65536'"},
        {"R1C1", "'R1C1'"},
        {"rc", "'rc'"},
        {"C", "'C'"},
        {"TRUE", "'TRUE'"},
        {".x", "'.x'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quotedSheetName(QString::fromUtf8(c.name)), QString::fromUtf8(c.text)) << c.name;
}

// Damaged globals keep their slot so that later indexes stay aligned: the cut-off sheet name is an
// empty optional, the short SUPBOOK a Damaged link, the EXTERNSHEET keeps the one entry it holds,
// and the cut and unknown built-in names are flagged. The budget's nonzero use shows the context
// charges what it keeps to it.
TEST(BiffFormulaContext, KeepsDamagedRecordsInTheirPlace) {
    MemoryBudget budget;
    FormulaContext c(&budget);
    c.addRecord(biff::BoundSheet, T().u16(0).u16(0).u8(0).u8(0).u8(30).u8(0).u8('x')); // name cut off
    c.addRecord(biff::BoundSheet, boundSheet("ชีต"));
    c.addRecord(biff::SupBook, T().u16(1)); // too short
    c.addRecord(biff::SupBook, T().u16(2).u16(0x0401));
    c.addRecord(biff::ExternSheet, T().u16(3).u16(0).u16(1).u16(1).u16(0).u16(0)); // claims 3, holds 1
    c.addRecord(biff::Name, nameRecord("Whole", T().integer(1)));
    Bytes cut = nameRecord("Cut", T().integer(1));
    cut.pop_back();
    c.addRecord(biff::Name, cut);                             // formula cut off
    c.addRecord(biff::Name, nameRecord("\x0E", {}, 0, true)); // built-in code no version has
    c.addRecord(biff::Font, T().u16(1));                      // ignored

    ASSERT_EQ(c.sheets().size(), 2u);
    EXPECT_FALSE(c.sheets()[0]);
    EXPECT_EQ(c.sheets()[1], test::u8("ชีต"));
    EXPECT_EQ(c.links(),
              (std::vector{FormulaContext::LinkKind::Damaged, FormulaContext::LinkKind::ThisWorkbook}));
    ASSERT_EQ(c.sheetRanges().size(), 1u);
    ASSERT_EQ(c.names().size(), 3u);
    EXPECT_FALSE(c.names()[0].damaged);
    EXPECT_TRUE(c.names()[1].damaged);
    EXPECT_TRUE(c.names()[2].damaged);
    EXPECT_GT(budget.used(), 0u);

    // A reference through the entry whose SUPBOOK is damaged, and one to the sheet whose name is.
    EXPECT_EQ(decompileFormula(T().ref3d(0, 0, 0), {}, c, {}).kind, Kind::Damaged);
    // A BOUNDSHEET body of two bytes leaves the first sheet's name damaged, so even a well-formed
    // reference to that sheet fails.
    FormulaContext onFirst;
    onFirst.addRecord(biff::BoundSheet, T().u16(0));
    onFirst.addRecord(biff::SupBook, T().u16(1).u16(0x0401));
    onFirst.addRecord(biff::ExternSheet, T().u16(1).u16(0).u16(0).u16(0));
    EXPECT_EQ(decompileFormula(T().ref3d(0, 0, 0), {}, onFirst, {}).kind, Kind::Damaged);
}

} // namespace
} // namespace sabrel::workbook

#pragma once
// Turns the tokens of a BIFF8 formula back into the formula's text, as a spreadsheet shows it without the
// leading "=" and as an .xlsx <f> element holds it.
//
// What it does not turn into text, it names instead of guessing: calls of functions that the workbook or
// an add-in defines, and functions it does not know by number; names of add-ins and other workbooks, and
// references to other workbooks; data tables; macro-sheet command functions; the extended tokens of pivot
// tables and charts; array constants with an empty element. Spaces and line breaks that the author put in
// are kept where they stood.

#include "platform/workbook/BiffFormulaContext.h"

#include <QString>
#include <cstdint>
#include <span>

namespace sabrel::workbook {

// A cell by zero-based row and column.
struct CellPosition {
    int row = 0;
    int column = 0;
    bool operator==(const CellPosition&) const = default;
};

// Where the tokens come from, which decides how the relative parts of 3-D references read: a cell's own
// formula (and an array formula) holds positions, a shared formula and a defined name hold offsets from
// the cell that uses them.
enum class FormulaOrigin : std::uint8_t { Cell, Shared, Name };

struct FormulaText {
    enum class Kind : std::uint8_t {
        Formula,    // `text` is the formula
        Anchor,     // the cell's formula is the shared or array formula whose first cell is `anchor`
        NotCovered, // `text` says which token has no text here; for a data table, `anchor` is its cell
        Damaged,    // `text` says what is wrong with the tokens
    };
    Kind kind = Kind::Damaged;
    QString text;
    CellPosition anchor;

    bool isFormula() const { return kind == Kind::Formula; }
};

// The formula text of `tokens` (rgce) with the `extra` data (rgcb) that array constants take, for the cell
// `at` (the cell that uses the formula, for a shared formula; A1 for a defined name). Linear in the size of
// the tokens; never reads outside the two spans.
FormulaText decompileFormula(std::span<const std::uint8_t> tokens, std::span<const std::uint8_t> extra,
                             const FormulaContext& context, CellPosition at,
                             FormulaOrigin origin = FormulaOrigin::Cell);

// The name of a sheet as a reference writes it: in single quotes (inner ones doubled) unless it is made only
// of letters, digits, underscores and periods, starts with neither a digit nor a period, and cannot be read
// as a cell reference or a Boolean.
QString quotedSheetName(const QString& name);

} // namespace sabrel::workbook

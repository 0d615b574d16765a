/*
 * Sorts records of the workbook globals into four lists that formula tokens index: sheet names,
 * link kinds, sheet ranges and defined names. addSheet, addLink and addName each append exactly
 * one entry per record, damaged or not, so the positions of later records hold. addSheetRanges
 * appends one entry per complete six-byte item. Every entry's size is charged to the optional
 * budget before it is stored.
 */
#include "platform/workbook/BiffFormulaContext.h"

#include "platform/workbook/BiffRecords.h"
#include "platform/workbook/MemoryBudget.h"

namespace sabrel::workbook {

namespace {

using namespace biff;

// The names of the built-in names by their code.
constexpr const char* kBuiltInNames[] = {
    "Consolidate_Area", "Auto_Open",       "Auto_Close",   "Extract",         "Database",
    "Criteria",         "Print_Area",      "Print_Titles", "Recorder",        "Data_Form",
    "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",  "_FilterDatabase",
};

// SUPBOOK character counts that mark a link rather than give the length of a path.
constexpr std::uint16_t kThisWorkbookMarker = 0x0401;
constexpr std::uint16_t kAddInMarker = 0x3A01;

} // namespace

void FormulaContext::addRecord(std::uint16_t type, std::span<const std::uint8_t> body) {
    switch (type) {
    case BoundSheet:
        addSheet(body);
        break;
    case SupBook:
        addLink(body);
        break;
    case ExternSheet:
        addSheetRanges(body);
        break;
    case Name:
        addName(body);
        break;
    default:
        break;
    }
}

// Without a budget nothing is counted, and the lists still grow.
void FormulaContext::charge(std::uint64_t bytes) {
    if (budget_)
        budget_->charge(MemoryBudget::heapBlock(bytes));
}

// BOUNDSHEET: byte 6 is the name's character count and byte 7 its flags byte. A body under 8
// bytes, or a name running past the end, leaves an empty optional in the entry's place.
void FormulaContext::addSheet(std::span<const std::uint8_t> body) {
    std::optional<QString> name;
    if (body.size() >= 8) {
        std::size_t at = 7;
        name = flatChars(body, at, body[6]);
    }
    // Two bytes per UTF-16 character, on top of the optional itself.
    charge(sizeof(name) + (name ? std::uint64_t(name->size()) * 2 : 0));
    sheets_.push_back(std::move(name));
}

void FormulaContext::addLink(std::span<const std::uint8_t> body) {
    LinkKind kind = LinkKind::Damaged;
    if (body.size() >= 4) {
        // The marker is the second 16-bit field. Any value other than the two markers is taken as
        // a path's character count, and so as an external link.
        const std::uint16_t marker = u16(body.data() + 2);
        kind = marker == kThisWorkbookMarker ? LinkKind::ThisWorkbook
               : marker == kAddInMarker      ? LinkKind::AddIn
                                             : LinkKind::External;
    }
    charge(sizeof(kind));
    links_.push_back(kind);
}

void FormulaContext::addSheetRanges(std::span<const std::uint8_t> body) {
    if (body.size() < 2)
        return;
    // Entries cut off by the end of the record are left out; a reference to one gets an error.
    const std::size_t count = std::min<std::size_t>(u16(body.data()), (body.size() - 2) / 6);
    charge(count * sizeof(SheetRange));
    for (std::size_t i = 0; i < count; ++i) {
        // Each item is six bytes after the two-byte count: link index, first sheet, last sheet.
        // Casting the sheet fields to signed makes 0xFFFF read as -1 and 0xFFFE as -2.
        const std::uint8_t* p = body.data() + 2 + 6 * i;
        sheetRanges_.push_back({u16(p), std::int16_t(u16(p + 2)), std::int16_t(u16(p + 4))});
    }
}

void FormulaContext::addName(std::span<const std::uint8_t> body) {
    DefinedName name;
    name.damaged = true;
    // NAME: options at 0 (bit 0x0020 marks a built-in name), name length at byte 3, formula size
    // at 4, sheet at 8, and the name string from 14. Whatever follows the formula is its extra
    // data.
    if (body.size() >= 14) {
        const bool builtIn = u16(body.data()) & 0x0020;
        const std::size_t length = body[3];
        const std::size_t cce = u16(body.data() + 4);
        const std::uint16_t sheet = u16(body.data() + 8);
        std::size_t at = 14;
        const std::optional<QString> text = flatChars(body, at, length);
        // An empty name, a name past the end, or a formula longer than what is left keeps the
        // entry damaged. The subtraction cannot wrap, because flatChars succeeded and left `at`
        // within the body.
        if (text && !text->isEmpty() && body.size() - at >= cce) {
            // A stored sheet of 0 becomes -1, the value DefinedName uses for no sheet.
            name.sheet = int(sheet) - 1;
            name.tokens.assign(body.begin() + std::ptrdiff_t(at), body.begin() + std::ptrdiff_t(at + cce));
            name.extra.assign(body.begin() + std::ptrdiff_t(at + cce), body.end());
            name.damaged = false;
            if (!builtIn) {
                name.text = *text;
            } else if (const std::uint16_t code = text->at(0).unicode(); code < std::size(kBuiltInNames)) {
                name.builtIn = std::uint8_t(code);
                name.text = QStringLiteral("_xlnm.") + QLatin1String(kBuiltInNames[code]);
            } else {
                name.damaged = true; // a built-in name that no version of the format defines
            }
        }
    }
    // Damaged entries are charged as well, since they are stored too.
    charge(sizeof(DefinedName) + std::uint64_t(name.text.size()) * 2 + name.tokens.size() +
           name.extra.size());
    names_.push_back(std::move(name));
}

} // namespace sabrel::workbook

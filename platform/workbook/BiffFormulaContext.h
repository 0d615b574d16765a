#pragma once
// What formula tokens refer to outside themselves, gathered from the records of the workbook globals: the
// sheet names (BOUNDSHEET), the workbooks that 3-D references go through (SUPBOOK), the sheet ranges of
// those references (EXTERNSHEET) and the defined names (NAME).

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sabrel::workbook {

class MemoryBudget;

class FormulaContext {
public:
    // What the context keeps is charged to `budget`, when given.
    explicit FormulaContext(MemoryBudget* budget = nullptr) : budget_(budget) {}

    // Takes a record of the workbook globals, in the order of the stream; records of other types are
    // ignored. `body` is the record's body followed by the bodies of the CONTINUE records after it. A damaged
    // record still takes its place in its list, so the indexes of the records after it stay right; a formula
    // that refers to it gets an error.
    void addRecord(std::uint16_t type, std::span<const std::uint8_t> body);

    // Sheets in the order of their BOUNDSHEET records, charts and macro sheets included; nothing for a
    // damaged record.
    const std::vector<std::optional<QString>>& sheets() const { return sheets_; }

    enum class LinkKind : std::uint8_t {
        ThisWorkbook, // the internal-workbook marker: 3-D references to this workbook's own sheets
        AddIn,        // functions of add-ins
        External,     // another workbook, or a DDE or OLE link
        Damaged,
    };
    const std::vector<LinkKind>& links() const { return links_; }

    // An EXTERNSHEET entry: a SUPBOOK by index and the sheets of the reference, by their index in that
    // workbook. -1 stands for a sheet that was deleted, -2 for the whole workbook.
    struct SheetRange {
        std::uint16_t link;
        std::int16_t first;
        std::int16_t last;
    };
    const std::vector<SheetRange>& sheetRanges() const { return sheetRanges_; }

    struct DefinedName {
        bool damaged = false;
        // The name as formulas write it (a built-in one such as the print area with its "_xlnm." prefix).
        QString text;
        std::optional<std::uint8_t> builtIn; // the built-in name's code
        int sheet = -1;                      // the sheet the name belongs to (index into sheets()), or -1
        std::vector<std::uint8_t> tokens;    // its formula, with the extra data that array constants take
        std::vector<std::uint8_t> extra;
    };
    // In the order of their NAME records; formulas count them from 1.
    const std::vector<DefinedName>& names() const { return names_; }

private:
    void addSheet(std::span<const std::uint8_t> body);
    void addLink(std::span<const std::uint8_t> body);
    void addSheetRanges(std::span<const std::uint8_t> body);
    void addName(std::span<const std::uint8_t> body);
    void charge(std::uint64_t bytes);

    MemoryBudget* budget_;
    std::vector<std::optional<QString>> sheets_;
    std::vector<LinkKind> links_;
    std::vector<SheetRange> sheetRanges_;
    std::vector<DefinedName> names_;
};

} // namespace sabrel::workbook

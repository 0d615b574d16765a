#pragma once
// The workbook model: sheets of sparse rows of sparse cells, as loaded from and saved to .xlsx and .xls.
//
// Rows and cells exist or are absent; an existing cell may be blank. Memory grows with the cells that
// exist, not with a sheet's extent. Equal texts loaded from a file share one string buffer. Each cell
// points into the workbook's style table (Style.h); each sheet has its layout (SheetLayout.h).
//
// Pointer rule: Sheet::createRow may move the sheet's rows, and Row::createCell may move the row's cells.
// Take row and cell pointers after the creating call, not before.

#include "platform/workbook/SheetLayout.h"
#include "platform/workbook/Style.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sabrel::workbook {

struct WorkbookError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class DateSystem : std::uint8_t { From1900, From1904 };

// The kind of a cell's value; for a formula cell, the kind of its cached result.
enum class ValueType : std::uint8_t { Blank, Text, Number, Boolean, Error };

// The error values a cell can hold: "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A",
// "#GETTING_DATA".
bool isErrorLiteral(QStringView text);

class Cell {
public:
    explicit Cell(int column) : column_(column) {}

    int column() const { return column_; }
    ValueType type() const { return type_; }
    // Text: the text. Error: the error literal, such as "#DIV/0!". Otherwise empty.
    const QString& text() const { return text_; }
    double number() const { return number_; }
    bool boolean() const { return type_ == ValueType::Boolean && number_ != 0; }
    // Index into the workbook's style table; 0 is the default style.
    StyleId style() const { return style_; }
    bool hasFormula() const { return formula_ != nullptr; }
    // The formula without its leading '=', or empty.
    QString formula() const { return formula_ ? *formula_ : QString(); }

    // Each setter replaces the value (the cached result, for a formula cell) and keeps the style.
    void setBlank();
    // Stores the text as text; it is never read as a number, date or formula.
    void setText(const QString& text);
    void setNumber(double value);
    void setBoolean(bool value);
    void setError(const QString& literal);
    void setStyle(StyleId style) { style_ = style; }
    // Makes this a formula cell whose cached result is the current value; empty removes the formula.
    void setFormula(const QString& formula);

private:
    QString text_;
    double number_ = 0;
    std::unique_ptr<QString> formula_;
    int column_;
    StyleId style_ = 0;
    ValueType type_ = ValueType::Blank;
};

// Sheets of hundreds of thousands of rows hold a Cell per value: it must not grow.
static_assert(sizeof(void*) != 8 || sizeof(Cell) <= 48);

class Row {
public:
    explicit Row(int index) : index_(index) {}
    // A row holding `cells` in column order; of cells that share a column the last one stays. Loaders use
    // this so that cells arriving out of order cost a sort rather than an insertion each.
    Row(int index, std::vector<Cell> cells);

    int index() const { return index_; }
    // The cell at exactly that column, or nullptr.
    const Cell* cell(int column) const;
    Cell* cell(int column);
    // The cell at that column; a new blank one when there is none.
    Cell& createCell(int column);
    // Existing cells in column order.
    const std::vector<Cell>& cells() const { return cells_; }

private:
    friend class Sheet;
    std::vector<Cell> cells_;
    int index_;
};

class Sheet {
public:
    explicit Sheet(QString name) : name_(std::move(name)) {}

    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    // The row at exactly that index, or nullptr.
    const Row* row(int index) const;
    Row* row(int index);
    Row& createRow(int index);
    // Replaces all rows with `rows`, put in index order; rows that share an index are merged, the later
    // row's cells replacing the earlier row's cells at the same column. Costs one sort of the rows and one
    // of the cells of each repeated index, whatever the order.
    void setRows(std::vector<Row> rows);
    // Index of the highest existing row + 1; 0 for a sheet without rows.
    int rowCount() const { return rows_.empty() ? 0 : rows_.back().index() + 1; }
    // Existing rows in index order.
    const std::vector<Row>& rows() const { return rows_; }

    SheetLayout& layout() { return layout_; }
    const SheetLayout& layout() const { return layout_; }

    // The style a spreadsheet program gives a cell made where none was: the column's style, else the
    // row's, else the default style.
    StyleId styleForNewCell(int row, int column) const;

private:
    std::vector<Row> rows_;
    SheetLayout layout_;
    QString name_;
};

class Workbook {
public:
    Workbook();
    // The workbook a new window shows: one empty sheet named "Sheet1".
    static Workbook withEmptySheet();

    Workbook(Workbook&&) noexcept = default;
    Workbook& operator=(Workbook&&) noexcept = default;

    int sheetCount() const { return int(sheets_.size()); }
    Sheet& sheet(int index) { return *sheets_.at(std::size_t(index)); }
    const Sheet& sheet(int index) const { return *sheets_.at(std::size_t(index)); }
    Sheet& addSheet(const QString& name);

    // -1 when there is no sheet.
    int activeSheetIndex() const { return active_; }
    void setActiveSheetIndex(int index);
    Sheet* activeSheet() { return active_ < 0 ? nullptr : sheets_[std::size_t(active_)].get(); }
    const Sheet* activeSheet() const { return active_ < 0 ? nullptr : sheets_[std::size_t(active_)].get(); }

    DateSystem dateSystem() const { return dateSystem_; }
    void setDateSystem(DateSystem system) { dateSystem_ = system; }

    StyleTable& styles() { return styles_; }
    const StyleTable& styles() const { return styles_; }
    // The style of that id; the default style for an id outside the table.
    const CellStyle& style(StyleId id) const { return styles_.style(id); }

    // The id of a number format code, adding it when new. "General" is always 0.
    FormatId addNumberFormat(const QString& code) { return styles_.addNumberFormat(code); }
    const QString& numberFormat(FormatId id) const { return styles_.numberFormat(id); }
    int numberFormatCount() const { return styles_.numberFormatCount(); }
    // The default style with that number format code.
    StyleId numberFormatStyle(const QString& code) {
        return styles_.withNumberFormat(0, addNumberFormat(code));
    }

private:
    std::vector<std::unique_ptr<Sheet>> sheets_;
    StyleTable styles_;
    int active_ = -1;
    DateSystem dateSystem_ = DateSystem::From1900;
};

} // namespace sabrel::workbook

#pragma once
// The workbook view and editor of the main window: one sheet of the workbook as a spreadsheet shows it
// (column letters, row numbers from 1, each cell's value as text in its formatting, SheetTableView.h), a
// tab per sheet below it that chooses the active sheet, and cells the user may edit, stored as text. The
// view owns the workbook it shows.
//
// Lookups go through the sheet's sorted rows and cells, so scrolling and a written cell cost a binary
// search each, whatever the number of rows.

#include "app/BookingRun.h"
#include "app/SheetTabBar.h"
#include "app/SheetTableView.h"
#include "platform/workbook/Workbook.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <cstdint>

namespace sabrel::app {

// The active sheet of a workbook as a table model.
class WorkbookModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit WorkbookModel(QObject* parent = nullptr);

    // Shows the active sheet of `workbook` (which outlives the model or is replaced before it goes).
    void setWorkbook(workbook::Workbook* workbook);
    // The active sheet changed, or the workbook was replaced: the table is laid out anew.
    void reset();
    // A cell of the active sheet changed outside the model.
    void cellChanged(int row, int column);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    void grow(int row, int column);

    workbook::Workbook* workbook_ = nullptr;
    int rows_ = 0;
    int columns_ = 0;
};

// Column letters: 0 is "A", 25 "Z", 26 "AA".
QString columnLetters(int column);

class WorkbookView final : public QWidget {
    Q_OBJECT
public:
    explicit WorkbookView(QWidget* parent = nullptr);
    ~WorkbookView() override;

    const workbook::Workbook& workbook() const { return workbook_; }
    // Changes every time the workbook is replaced.
    std::uint64_t generation() const { return generation_; }

    // Shows `workbook` in place of the one shown.
    void setWorkbook(workbook::Workbook workbook);
    // Replaces the workbook with the file's; the format follows the name's extension, else the content.
    // Throws (the workbook shown stays) when the file cannot be read.
    void loadFromFile(const QString& path);
    // Writes the workbook in the format the name's extension selects. Throws when it cannot.
    void saveToFile(const QString& path);

    void setActiveSheet(int index);
    // Cell writes from outside the view; both create the cell when absent, in a row that exists.
    void createCell(const CellRef& cell);
    void setCellText(const CellRef& cell, const QString& text);

    SheetTableView* table() const { return table_; }
    SheetTabBar* sheetTabs() const { return tabs_; }
    WorkbookModel* model() const { return model_; }

private:
    void showWorkbook();
    void rebuildTabs();
    workbook::Cell* cellFor(const CellRef& cell);

    workbook::Workbook workbook_;
    std::uint64_t generation_ = 0;
    WorkbookModel* model_;
    SheetTableView* table_;
    SheetTabBar* tabs_;
};

} // namespace sabrel::app

#include "app/WorkbookView.h"

#include "app/ShownText.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/WorkbookFile.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace sabrel::app {
namespace {

// An empty grid still offers room to type, as a spreadsheet does.
constexpr int kMinRows = 100;
constexpr int kMinColumns = 26;
// A cell typed past the last one shown adds this many rows at once.
constexpr int kGrowRows = 100;
// The extent of a sheet in the formats we write.
constexpr int kMaxRows = 1 << 20;
constexpr int kMaxColumns = 1 << 14;

} // namespace

QString columnLetters(int column) {
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

WorkbookModel::WorkbookModel(QObject* parent) : QAbstractTableModel(parent) {}

void WorkbookModel::setWorkbook(workbook::Workbook* workbook) {
    workbook_ = workbook;
    reset();
}

void WorkbookModel::reset() {
    beginResetModel();
    rows_ = kMinRows;
    columns_ = kMinColumns;
    if (const workbook::Sheet* sheet = workbook_ ? workbook_->activeSheet() : nullptr) {
        // Walked once per sheet shown, never while scrolling.
        rows_ = std::max(rows_, sheet->rowCount());
        for (const workbook::Row& row : sheet->rows()) {
            if (!row.cells().empty())
                columns_ = std::max(columns_, row.cells().back().column() + 1);
        }
        // A merged range shows whole, even below or right of the last cell.
        for (const workbook::CellRange& m : sheet->layout().merges) {
            rows_ = std::max(rows_, std::min(m.lastRow, kMaxRows - 1) + 1);
            columns_ = std::max(columns_, std::min(m.lastColumn, kMaxColumns - 1) + 1);
        }
    }
    endResetModel();
}

void WorkbookModel::grow(int row, int column) {
    if (row >= rows_) {
        beginInsertRows({}, rows_, row + kGrowRows - 1);
        rows_ = row + kGrowRows;
        endInsertRows();
    }
    if (column >= columns_) {
        beginInsertColumns({}, columns_, column);
        columns_ = column + 1;
        endInsertColumns();
    }
}

void WorkbookModel::cellChanged(int row, int column) {
    grow(row, column);
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
}

int WorkbookModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int WorkbookModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant WorkbookModel::data(const QModelIndex& index, int role) const {
    if (!workbook_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const workbook::Sheet* sheet = workbook_->activeSheet();
    const workbook::Row* row = sheet ? sheet->row(index.row()) : nullptr;
    const workbook::Cell* cell = row ? row->cell(index.column()) : nullptr;
    if (!cell)
        return {};
    // The cell keeps its whole text, and the editor gets it; the grid shows a bounded part.
    const QString text = workbook::cellText(*workbook_, *cell);
    return role == Qt::DisplayRole ? shownText(text) : text;
}

QVariant WorkbookModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return columnLetters(section);
    return QString::number(section + 1);
}

Qt::ItemFlags WorkbookModel::flags(const QModelIndex& index) const {
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

bool WorkbookModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    workbook::Sheet* sheet = workbook_ ? workbook_->activeSheet() : nullptr;
    if (!sheet || !index.isValid() || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    workbook::Row* row = sheet->row(index.row());
    workbook::Cell* cell = row ? row->cell(index.column()) : nullptr;
    if (!cell && text.isEmpty())
        return true; // nothing typed into an empty cell: no cell is made for it
    if (!cell) {
        // A new cell looks as the person formatted its column or row.
        cell = &sheet->createRow(index.row()).createCell(index.column());
        cell->setStyle(sheet->styleForNewCell(index.row(), index.column()));
    }
    // What the user types is kept as text: a CID typed as digits stays the 13 characters typed.
    if (text.isEmpty())
        cell->setBlank();
    else
        cell->setText(text);
    cellChanged(index.row(), index.column());
    return true;
}

WorkbookView::WorkbookView(QWidget* parent)
    : QWidget(parent), workbook_(workbook::Workbook::withEmptySheet()), model_(new WorkbookModel(this)),
      table_(new SheetTableView(this)), tabs_(new SheetTabBar(this)) {
    table_->setObjectName(QStringLiteral("WorkbookTable"));
    tabs_->setObjectName(QStringLiteral("WorkbookSheetTabs"));
    table_->setModel(model_);
    // Fixed row heights keep scrolling independent of what the rows hold.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(table_, 1);
    layout->addWidget(tabs_);

    connect(tabs_, &SheetTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index != workbook_.activeSheetIndex())
            setActiveSheet(index);
    });
    showWorkbook();
}

WorkbookView::~WorkbookView() {
    // The workbook goes before the table and its editors: an editor that would commit on its way out
    // finds no workbook rather than a freed one.
    model_->setWorkbook(nullptr);
    table_->showSheet(nullptr, nullptr);
}

void WorkbookView::showWorkbook() {
    model_->setWorkbook(&workbook_);
    table_->showSheet(&workbook_, workbook_.activeSheet());
    rebuildTabs();
}

void WorkbookView::setWorkbook(workbook::Workbook workbook) {
    workbook_ = std::move(workbook);
    ++generation_;
    showWorkbook();
}

void WorkbookView::loadFromFile(const QString& path) {
    setWorkbook(workbook::loadWorkbook(path));
}

void WorkbookView::saveToFile(const QString& path) {
    workbook::saveWorkbook(workbook_, path);
}

void WorkbookView::setActiveSheet(int index) {
    workbook_.setActiveSheetIndex(index);
    model_->reset();
    table_->showSheet(&workbook_, workbook_.activeSheet());
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(workbook_.activeSheetIndex());
}

void WorkbookView::rebuildTabs() {
    QStringList names;
    names.reserve(workbook_.sheetCount());
    for (int i = 0; i < workbook_.sheetCount(); ++i)
        names << workbook_.sheet(i).name();
    tabs_->setTabs(std::move(names), workbook_.activeSheetIndex());
}

workbook::Cell* WorkbookView::cellFor(const CellRef& ref) {
    if (ref.sheet < 0 || ref.sheet >= workbook_.sheetCount())
        return nullptr;
    workbook::Sheet& sheet = workbook_.sheet(ref.sheet);
    workbook::Row* row = sheet.row(ref.row);
    if (!row || ref.column < 0)
        return nullptr;
    if (workbook::Cell* existing = row->cell(ref.column))
        return existing;
    // A result cell the run makes looks as the person formatted its column or row.
    workbook::Cell& made = row->createCell(ref.column);
    made.setStyle(sheet.styleForNewCell(ref.row, ref.column));
    return &made;
}

void WorkbookView::createCell(const CellRef& ref) {
    if (cellFor(ref) && ref.sheet == workbook_.activeSheetIndex())
        model_->cellChanged(ref.row, ref.column);
}

void WorkbookView::setCellText(const CellRef& ref, const QString& text) {
    workbook::Cell* cell = cellFor(ref);
    if (!cell)
        return;
    cell->setText(text);
    if (ref.sheet == workbook_.activeSheetIndex())
        model_->cellChanged(ref.row, ref.column);
}

} // namespace sabrel::app

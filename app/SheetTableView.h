#pragma once
// The table of the workbook view: Qt's table view scrolls, selects and edits; SheetPainter paints the
// cells as a spreadsheet program shows them. Column widths, row heights and hidden rows and columns come
// from the sheet's layout; a sheet without any (a new workbook, a text file) keeps the view's own sizes.
// A merged range shows, is clicked and is edited as its first cell.

#include "app/MergeIndex.h"
#include "app/SheetLook.h"
#include "app/SheetPainter.h"
#include "platform/workbook/Workbook.h"

#include <QTableView>

namespace sabrel::app {

class SheetTableView final : public QTableView, private SheetGeometry {
    Q_OBJECT
public:
    // Sizes of a sheet without a layout of its own.
    static constexpr int kPlainColumnWidth = 80;
    static constexpr int kPlainRowHeight = 22;

    explicit SheetTableView(QWidget* parent = nullptr);
    ~SheetTableView() override;

    void setModel(QAbstractItemModel* model) override;
    // Shows `sheet` of `workbook` (both outlive their use here, or are replaced first; nullptr: none) with
    // its layout. Call after the model has been reset for it.
    void showSheet(const workbook::Workbook* workbook, const workbook::Sheet* sheet);
    // The merged ranges of the sheet shown.
    const MergeIndex& merges() const { return merges_; }

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void changeEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // SheetGeometry, through the headers.
    int rowCount() const override;
    int columnCount() const override;
    int rowPos(int row) const override;
    int rowSize(int row) const override;
    int columnPos(int column) const override;
    int columnSize(int column) const override;

    void applyRows(int first, int last);
    void applyColumns(int first, int last);
    // The first cell of the merged range that holds `index`, else `index`.
    QModelIndex shownIndex(const QModelIndex& index) const;
    void paintSelection(QPainter& painter, const QRect& area, const std::vector<Section>& rows,
                        const std::vector<Section>& columns);

    const workbook::Workbook* workbook_ = nullptr;
    const workbook::Sheet* sheet_ = nullptr;
    bool plain_ = true; // the sheet has no layout of its own
    SheetLook look_;
    MergeIndex merges_;
};

} // namespace sabrel::app

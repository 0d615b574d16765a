#pragma once
// The sheet tabs below the workbook table: a tab per sheet, the current one selected, scrolled a tab at a
// time by the arrow buttons or the wheel. Only the tabs in view are measured and painted, so showing a
// workbook costs time in proportion to its sheets once. (Qt's tab bar lays every tab out again for each
// tab added or removed: a workbook of 10,000 sheets took 45 s to show and as long to replace.)

#include <QStringList>
#include <QWidget>

#include <vector>

class QStyleOptionTab;
class QToolButton;

namespace sabrel::app {

class SheetTabBar final : public QWidget {
    Q_OBJECT
public:
    explicit SheetTabBar(QWidget* parent = nullptr);

    // Replaces the tabs and chooses `current` (-1: none) without currentChanged.
    void setTabs(QStringList names, int current);
    int count() const { return int(names_.size()); }
    QString tabText(int index) const { return names_.value(index); }
    int currentIndex() const { return current_; }
    // Chooses a tab and scrolls it into view; currentChanged follows when the choice changed. An index out
    // of range changes nothing.
    void setCurrentIndex(int index);
    // Where tab `index` is drawn, or an empty rectangle when it is out of view.
    QRect tabRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What measuring a tab needs; placeOption adds where it is drawn and how it stands to the chosen one.
    void initOption(QStyleOptionTab& option, int index) const;
    void placeOption(QStyleOptionTab& option, int index, int last, int x) const;
    int tabWidth(int index) const;
    int tabHeight() const;
    // The width the tabs may take: all of it, or what the arrow buttons leave.
    int room() const;
    // The last tab that fits when `first` is the first in view.
    int lastFitting(int first) const;
    void scrollTo(int first);
    void relayout();

    QStringList names_;
    mutable std::vector<int> widths_; // 0 until the tab is first measured
    int current_ = -1;
    int first_ = 0;          // the first tab in view
    bool scrolling_ = false; // the arrow buttons are shown
    QToolButton* back_;
    QToolButton* forward_;
};

} // namespace sabrel::app

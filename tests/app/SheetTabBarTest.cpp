// The sheet tabs under the workbook table, alone and in the workbook view.
#include "WindowFixture.h"

#include "app/SheetTabBar.h"
#include "app/WorkbookView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QToolButton>

#include <gtest/gtest.h>

using sabrel::app::SheetTabBar;
using sabrel::app::WorkbookView;
using sabrel::test::application;

namespace {

QStringList sheetNames(int count) {
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("Sheet%1").arg(i);
    return names;
}

// Devices of the test's own: Qt's default ones would outlive the application and crash its exit.
void click(QWidget& widget, QPoint at) {
    const QPointingDevice mouse;
    QMouseEvent press(QEvent::MouseButtonPress, at, at, widget.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier, &mouse);
    QApplication::sendEvent(&widget, &press);
}

// Straight to the widget: the application's shortcut handling would make a keyboard device of its own.
void key(QWidget& widget, Qt::Key k) {
    const QInputDevice keyboard(QStringLiteral("keyboard"), 1, QInputDevice::DeviceType::Keyboard);
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, 0, 0, 0, QString(), false, 1, &keyboard);
    static_cast<QObject&>(widget).event(&press);
}

// The bar's arrow buttons: back, then forward.
std::pair<QToolButton*, QToolButton*> arrows(SheetTabBar& bar) {
    QToolButton *back = nullptr, *forward = nullptr;
    for (QToolButton* b : bar.findChildren<QToolButton*>())
        (b->arrowType() == Qt::LeftArrow ? back : forward) = b;
    return {back, forward};
}

struct Chosen {
    std::vector<int> indexes;
    void watch(SheetTabBar& bar) {
        QObject::connect(&bar, &SheetTabBar::currentChanged, [this](int i) { indexes.push_back(i); });
    }
};

TEST(SheetTabBar, ATabIsChosenByClickOrKeyAndSaysSo) {
    application();
    SheetTabBar bar;
    bar.resize(600, 30);
    bar.show();
    Chosen chosen;
    chosen.watch(bar);
    bar.setTabs({QStringLiteral("รายชื่อ"), QStringLiteral("Log"), QStringLiteral("A&B")}, 1);
    EXPECT_EQ(bar.count(), 3);
    EXPECT_EQ(bar.tabText(0), QStringLiteral("รายชื่อ"));
    EXPECT_EQ(bar.tabText(2), QStringLiteral("A&B"));
    EXPECT_EQ(bar.currentIndex(), 1);
    EXPECT_TRUE(chosen.indexes.empty()); // the workbook's own choice is no change

    click(bar, bar.tabRect(2).center());
    EXPECT_EQ(bar.currentIndex(), 2);
    key(bar, Qt::Key_Left);
    key(bar, Qt::Key_Left);
    key(bar, Qt::Key_Left); // no tab before the first
    EXPECT_EQ(chosen.indexes, (std::vector<int>{2, 1, 0}));
    bar.setCurrentIndex(3);
    bar.setCurrentIndex(-1);
    bar.setCurrentIndex(0);
    EXPECT_EQ(bar.currentIndex(), 0);
    EXPECT_EQ(chosen.indexes.size(), 3u);
    // All three fit: no arrows.
    EXPECT_FALSE(arrows(bar).first->isVisible());
}

// A sheet named "A&B" shows its "&" (it marks no shortcut), so its tab is wider than one named "AB".
TEST(SheetTabBar, AmpersandIsShownAsItIs) {
    application();
    SheetTabBar bar;
    bar.resize(600, 30);
    bar.show();
    bar.setTabs({QStringLiteral("AB"), QStringLiteral("A&B")}, 0);
    EXPECT_GT(bar.tabRect(1).width(), bar.tabRect(0).width());
}

TEST(SheetTabBar, ManyTabsScrollToTheChosenOne) {
    application();
    SheetTabBar bar;
    bar.resize(400, 30);
    bar.show();
    bar.setTabs(sheetNames(20000), 19999);
    const auto [back, forward] = arrows(bar);
    ASSERT_TRUE(back && forward);
    EXPECT_TRUE(back->isVisible());
    EXPECT_TRUE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    const QRect last = bar.tabRect(19999);
    ASSERT_FALSE(last.isEmpty());
    EXPECT_LE(last.right(), back->geometry().left());
    EXPECT_TRUE(bar.tabRect(0).isEmpty());

    bar.setCurrentIndex(0);
    EXPECT_FALSE(bar.tabRect(0).isEmpty());
    EXPECT_TRUE(bar.tabRect(19999).isEmpty());
    EXPECT_FALSE(back->isEnabled());
    forward->click();
    EXPECT_TRUE(bar.tabRect(0).isEmpty());
    EXPECT_FALSE(bar.tabRect(1).isEmpty());
    back->click();
    EXPECT_FALSE(bar.tabRect(0).isEmpty());
    EXPECT_EQ(bar.currentIndex(), 0); // scrolling chooses nothing
}

// The view's tabs follow the workbook: a workbook of many sheets shows its active one, and a tab chosen
// makes its sheet the active one.
TEST(SheetTabBar, WorkbookViewShowsATabPerSheet) {
    application();
    WorkbookView view;
    view.resize(800, 400);
    view.show();
    sabrel::workbook::Workbook book;
    for (const QString& name : sheetNames(20000))
        book.addSheet(name);
    book.sheet(19998).createRow(0).createCell(0).setText(QStringLiteral("x"));
    book.setActiveSheetIndex(19998);
    view.setWorkbook(std::move(book));
    SheetTabBar& tabs = *view.sheetTabs();
    EXPECT_EQ(tabs.count(), 20000);
    EXPECT_EQ(tabs.currentIndex(), 19998);
    EXPECT_FALSE(tabs.tabRect(19998).isEmpty());
    EXPECT_EQ(view.model()->data(view.model()->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("x"));

    ASSERT_FALSE(tabs.tabRect(19997).isEmpty());
    click(tabs, tabs.tabRect(19997).center());
    EXPECT_EQ(view.workbook().activeSheetIndex(), 19997);
    EXPECT_TRUE(view.model()->data(view.model()->index(0, 0), Qt::DisplayRole).isNull());

    view.setWorkbook(sabrel::workbook::Workbook::withEmptySheet());
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("Sheet1"));
    EXPECT_EQ(tabs.currentIndex(), 0);
}

} // namespace

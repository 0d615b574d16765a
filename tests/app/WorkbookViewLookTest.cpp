// The workbook view paints the workbook as a spreadsheet shows it: checked on the painted pixels.
#include "WindowFixture.h"

#include "app/WorkbookView.h"
#include "platform/workbook/WorkbookFile.h"
#include "tests/support/TestText.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using sabrel::app::WorkbookView;
using sabrel::test::application;
using sabrel::test::u8;
using sabrel::test::WindowTest;
namespace wb = sabrel::workbook;

namespace {

const QColor kWhite(255, 255, 255);

// A view of `book`, shown offscreen, without a current cell or a selection to paint.
struct Painted {
    std::unique_ptr<WorkbookView> view;
    QImage image;

    QTableView& table() const { return *view->table(); }
    // The cell's inside, without the grid lines at its right and bottom.
    QRect cell(int row, int column) const { return table().visualRect(view->model()->index(row, column)); }
    QColor at(int x, int y) const { return image.pixelColor(x, y); }
    QColor grid() const {
        QStyleOptionViewItem option;
        option.initFrom(&table());
        return QColor::fromRgba(
            QRgb(table().style()->styleHint(QStyle::SH_Table_GridLineColor, &option, &table())));
    }
};

Painted paint(wb::Workbook book, QSize size = {1000, 500}) {
    application();
    Painted p{std::make_unique<WorkbookView>(), {}};
    p.view->resize(size);
    // Away from the pointer: entering the window would make Qt's own pointing device, which outlives the
    // test's application and crashes its exit.
    p.view->move(40, 40);
    p.view->setWorkbook(std::move(book));
    p.view->show();
    QApplication::processEvents();
    p.table().selectionModel()->clear();
    p.image = p.table().viewport()->grab().toImage();
    return p;
}

bool isInk(const QColor& c, const QColor& background = kWhite) {
    return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
               std::abs(c.blue() - background.blue()) >
           150;
}

// What was drawn in `area` over `background`: how many pixels, where, and the rows that a line crosses.
struct Ink {
    int pixels = 0;
    QRect box;
    std::vector<int> ruledRows; // rows inked over nine tenths of the box's width without a break
};

Ink inkIn(const Painted& p, const QRect& within, const QColor& background = kWhite) {
    const QRect area = within & p.image.rect();
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isInk(p.at(x, y), background)) {
                ++ink.pixels;
                ink.box |= QRect(x, y, 1, 1);
            }
        }
    }
    for (int y = ink.box.top(); ink.pixels && y <= ink.box.bottom(); ++y) {
        int run = 0, longest = 0;
        for (int x = ink.box.left(); x <= ink.box.right(); ++x) {
            run = isInk(p.at(x, y), background) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest * 10 >= ink.box.width() * 9)
            ink.ruledRows.push_back(y);
    }
    return ink;
}

QRect leftHalf(const QRect& r) {
    return r.adjusted(0, 0, -r.width() / 2, 0);
}

QRect rightHalf(const QRect& r) {
    return r.adjusted(r.width() / 2, 0, 0, 0);
}

// A workbook of one sheet whose columns A to E are `width` characters wide.
wb::Workbook sheetOfWidth(double width) {
    wb::Workbook book;
    wb::Sheet& sheet = book.addSheet(QStringLiteral("Sheet1"));
    wb::ColumnFormat columns;
    columns.first = 0;
    columns.last = 4;
    columns.width = width;
    sheet.layout().setColumns({columns});
    sheet.layout().defaults.rowHeight = 20;
    book.setActiveSheetIndex(0);
    return book;
}

wb::StyleId styleWith(wb::Workbook& book,
                      const std::function<void(wb::CellStyle&, wb::StyleTable&)>& change) {
    wb::CellStyle style;
    change(style, book.styles());
    return book.styles().addStyle(style);
}

} // namespace

TEST(WorkbookViewLook, ANewWorkbookKeepsTheViewsOwnSizes) {
    const Painted p = paint(wb::Workbook::withEmptySheet());
    EXPECT_EQ(p.table().columnWidth(0), 80);
    EXPECT_EQ(p.table().rowHeight(0), 22);
}

// Widths, heights, what is hidden, a merged title, fills, font colour and a thick border of a file that
// another program wrote (see the fixture's README).
TEST(WorkbookViewLook, TheFormattedFixtureReachesThePaintedCells) {
    const Painted p = paint(wb::loadWorkbook(QStringLiteral(XLSX_FIXTURES "/formatted.xlsx")));
    const QTableView& t = p.table();

    // A column w characters wide is trunc(((256 w + trunc(128 / mdw)) / 256) mdw) pixels, mdw the
    // widest digit of the default font: A is 18 characters, E 30, so E - A is 12 mdw exactly.
    const int a = t.columnWidth(0), e = t.columnWidth(4);
    ASSERT_EQ((e - a) % 12, 0) << a << " " << e;
    const int mdw = (e - a) / 12;
    ASSERT_GE(mdw, 4);
    ASSERT_LE(mdw, 20);
    EXPECT_EQ(a, int(std::trunc(((256 * 18 + std::trunc(128.0 / mdw)) / 256) * mdw)));
    const double dpi = t.viewport()->logicalDpiY();
    EXPECT_EQ(t.rowHeight(0), qRound(30 * dpi / 72));
    EXPECT_EQ(t.rowHeight(4), qRound(40 * dpi / 72));
    EXPECT_TRUE(t.isRowHidden(5));
    EXPECT_TRUE(t.isColumnHidden(5));

    // The title over A1:E1 is one cell: no grid line inside it, its text centred over the five columns.
    const QRect title = p.cell(0, 0);
    EXPECT_EQ(title.right(), p.cell(0, 4).right());
    const int gridAB = p.cell(2, 0).right() + 1;
    EXPECT_EQ(p.at(gridAB, p.cell(2, 0).center().y()), p.grid());
    EXPECT_EQ(p.at(gridAB, title.top() + 2), kWhite);
    const Ink titleInk = inkIn(p, title);
    EXPECT_GT(titleInk.box.left(), gridAB);
    EXPECT_NEAR(titleInk.box.center().x(), title.center().x(), 4);

    // Fills, away from their text: yellow; accent 1 lightened by 60 %; the header's dark blue with white
    // letters on it; and the header's thick black border below, three pixels on the grid line.
    const auto corner = [&](int row, int column) {
        const QRect r = p.cell(row, column);
        return p.at(r.right() - 1, r.top() + 1);
    };
    EXPECT_EQ(corner(3, 2), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(corner(3, 3), QColor(0xB8, 0xCC, 0xE4));
    EXPECT_EQ(corner(1, 1), QColor(0x1F, 0x4E, 0x78));
    EXPECT_GT(inkIn(p, p.cell(1, 0), QColor(0x1F, 0x4E, 0x78)).pixels, 20);
    const int gridBelowHeader = p.cell(1, 1).bottom() + 1;
    for (int y = gridBelowHeader - 1; y <= gridBelowHeader + 1; ++y)
        EXPECT_EQ(p.at(p.cell(1, 1).center().x(), y), QColor(Qt::black)) << y;
    // The red italic font.
    const Ink red = inkIn(p, p.cell(3, 1));
    ASSERT_GT(red.pixels, 0);
    EXPECT_GT(p.at(red.box.center().x(), red.box.center().y()).red(), 0);
    int reddish = 0;
    for (int y = red.box.top(); y <= red.box.bottom(); ++y)
        for (int x = red.box.left(); x <= red.box.right(); ++x)
            reddish += p.at(x, y).red() > 200 && p.at(x, y).green() < 120;
    EXPECT_GT(reddish, 10);
}

// Each font property against the same text in the default font, and fills: how the ink differs.
TEST(WorkbookViewLook, FontsAndFillsReachThePaintedCells) {
    struct Case {
        const char* name;
        std::function<void(wb::Font&, wb::Fill&)> change;
        std::function<bool(const Painted&, const QRect& cell, const Ink& plain, const Ink& ink)> holds;
    };
    const auto lower = [](const Ink& ink, double from) {
        return std::any_of(ink.ruledRows.begin(), ink.ruledRows.end(),
                           [&](int y) { return y >= ink.box.top() + from * ink.box.height(); });
    };
    const Case cases[] = {
        {"bold", [](wb::Font& f, wb::Fill&) { f.bold = true; },
         [](const Painted&, const QRect&, const Ink& plain, const Ink& ink) {
             return ink.pixels > plain.pixels * 1.15;
         }},
        {"underline", [](wb::Font& f, wb::Fill&) { f.underline = wb::Underline::Single; },
         [&](const Painted&, const QRect&, const Ink& plain, const Ink& ink) {
             return plain.ruledRows.empty() && lower(ink, 0.75);
         }},
        {"strike", [](wb::Font& f, wb::Fill&) { f.strike = true; },
         [&](const Painted&, const QRect&, const Ink& plain, const Ink& ink) {
             return plain.ruledRows.empty() && !ink.ruledRows.empty() && !lower(ink, 0.75);
         }},
        {"size 22", [](wb::Font& f, wb::Fill&) { f.size = 22; },
         [](const Painted&, const QRect&, const Ink& plain, const Ink& ink) {
             return ink.box.height() > plain.box.height() * 1.5;
         }},
        {"blue", [](wb::Font& f, wb::Fill&) { f.color = wb::Color::rgb(0xFF0000FF); },
         [](const Painted& p, const QRect&, const Ink&, const Ink& ink) {
             int blue = 0;
             for (int y = ink.box.top(); ink.pixels && y <= ink.box.bottom(); ++y)
                 for (int x = ink.box.left(); x <= ink.box.right(); ++x)
                     blue += p.at(x, y).blue() > 200 && p.at(x, y).red() < 100;
             return blue > 10;
         }},
        {"solid fill",
         [](wb::Font&, wb::Fill& f) {
             f = {wb::FillPattern::Solid, wb::Color::rgb(0xFF00A000), {}};
         },
         [](const Painted& p, const QRect& cell, const Ink&, const Ink&) {
             return p.at(cell.right(), cell.top()) == QColor(0, 0xA0, 0) &&
                    p.at(cell.right() + 1, cell.center().y()) == QColor(0, 0xA0, 0); // over the grid line
         }},
        {"pattern fill",
         [](wb::Font&, wb::Fill& f) {
             f = {wb::FillPattern::MediumGray, wb::Color::rgb(0xFF0000FF), wb::Color::rgb(0xFFFFFF00)};
         },
         [](const Painted& p, const QRect& cell, const Ink&, const Ink&) {
             int blue = 0, yellow = 0;
             for (int x = cell.right() - 10; x < cell.right(); ++x) {
                 blue += p.at(x, cell.top() + 1) == QColor(0, 0, 0xFF);
                 yellow += p.at(x, cell.top() + 1) == QColor(0xFF, 0xFF, 0);
             }
             return blue >= 3 && yellow >= 3;
         }},
    };
    wb::Workbook book = sheetOfWidth(30);
    wb::Sheet& sheet = book.sheet(0);
    const QString text = QStringLiteral("Mmmm Wwww");
    sheet.layout().defaults.rowHeight = 40;
    sheet.createRow(0).createCell(0).setText(text);
    int row = 1;
    for (const Case& c : cases) {
        wb::Font font = book.styles().defaultFont();
        wb::Fill fill;
        c.change(font, fill);
        const wb::StyleId style = styleWith(book, [&](wb::CellStyle& s, wb::StyleTable& t) {
            s.font = t.addFont(font);
            s.fill = t.addFill(fill);
        });
        wb::Cell& cell = sheet.createRow(row++).createCell(0);
        cell.setText(text);
        cell.setStyle(style);
    }
    const Painted p = paint(std::move(book), {1000, 600});
    const Ink plain = inkIn(p, p.cell(0, 0));
    ASSERT_GT(plain.pixels, 50);
    row = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect cell = p.cell(row++, 0);
        const bool filled = p.at(cell.right(), cell.top()) != kWhite;
        EXPECT_TRUE(c.holds(p, cell, plain, filled ? Ink{} : inkIn(p, cell)));
    }
}

// Where a value shows in its cell and beyond it: general alignment by the value's type, a long text over
// the empty cells beside it and cut where a value stops it, wrapped and turned text within its cell.
TEST(WorkbookViewLook, TextIsPlacedAndSpillsAsInASpreadsheet) {
    enum class Where { Left, Centre, Right, Beyond };
    struct Case {
        const char* name;
        std::function<void(wb::Cell&)> value;
        std::function<void(wb::Alignment&)> align;
        bool leftTaken, rightTaken; // the cells beside it hold a value
        bool inkLeft, inkRight;     // ink expected in the near half of the cells beside it
        Where where;
    };
    const QString longText = QStringLiteral("a text far too long for its cell, on and on and on");
    const auto text = [](QString t) { return [t](wb::Cell& c) { c.setText(t); }; };
    const auto none = [](wb::Alignment&) {};
    const Case cases[] = {
        {"text: left", text(QStringLiteral("abc")), none, false, false, false, false, Where::Left},
        {"number: right", [](wb::Cell& c) { c.setNumber(42); }, none, false, false, false, false,
         Where::Right},
        {"Boolean: centred", [](wb::Cell& c) { c.setBoolean(true); }, none, false, false, false, false,
         Where::Centre},
        {"long text spills right", text(longText), none, false, false, false, true, Where::Beyond},
        {"long text cut by a value", text(longText), none, false, true, false, false, Where::Beyond},
        {"right-aligned spills left", text(longText),
         [](wb::Alignment& a) { a.horizontal = wb::HorizontalAlignment::Right; }, false, false, true, false,
         Where::Beyond},
        {"centred spills both ways", text(longText),
         [](wb::Alignment& a) { a.horizontal = wb::HorizontalAlignment::Center; }, false, false, true, true,
         Where::Beyond},
        {"wrapped stays inside", text(longText), [](wb::Alignment& a) { a.wrap = true; }, false, false, false,
         false, Where::Beyond},
        {"turned stays inside", text(QStringLiteral("turned up")), [](wb::Alignment& a) { a.rotation = 90; },
         false, false, false, false, Where::Beyond},
    };
    wb::Workbook book = sheetOfWidth(12);
    wb::Sheet& sheet = book.sheet(0);
    // The neighbours' own values sit away from the halves looked at.
    const wb::StyleId toRight = styleWith(book, [](wb::CellStyle& s, wb::StyleTable&) {
        s.alignment.horizontal = wb::HorizontalAlignment::Right;
    });
    int row = 0;
    for (const Case& c : cases) {
        sheet.layout().createRow(row).height = 45;
        wb::Row& r = sheet.createRow(row++);
        if (c.leftTaken)
            r.createCell(1).setText(QStringLiteral("x"));
        if (c.rightTaken) {
            r.createCell(3).setText(QStringLiteral("x"));
            r.cell(3)->setStyle(toRight);
        }
        wb::Cell& cell = r.createCell(2);
        c.value(cell);
        wb::Alignment alignment;
        c.align(alignment);
        cell.setStyle(styleWith(book, [&](wb::CellStyle& s, wb::StyleTable&) { s.alignment = alignment; }));
    }
    const Painted p = paint(std::move(book), {1000, 700});
    row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect cell = p.cell(row, 2);
        const Ink own = inkIn(p, cell);
        ASSERT_GT(own.pixels, 0);
        EXPECT_EQ(inkIn(p, rightHalf(p.cell(row, 1))).pixels > 0, c.inkLeft);
        EXPECT_EQ(inkIn(p, leftHalf(p.cell(row, 3))).pixels > 0, c.inkRight);
        switch (c.where) {
        case Where::Left:
            EXPECT_LE(own.box.left() - cell.left(), 6);
            break;
        case Where::Right:
            EXPECT_LE(cell.right() - own.box.right(), 6);
            break;
        case Where::Centre:
            EXPECT_NEAR(own.box.center().x(), cell.center().x(), 3);
            break;
        case Where::Beyond:
            break;
        }
        ++row;
    }
    // Spilled text hides the grid line it crosses; cut text runs to the cell's edge, not to an ellipsis.
    const int gridCD = p.cell(3, 2).right() + 1;
    int gridPixels = 0;
    for (int y = p.cell(3, 2).top(); y <= p.cell(3, 2).bottom(); ++y)
        gridPixels += p.at(gridCD, y) == p.grid();
    EXPECT_EQ(gridPixels, 0);
    // Painted alone, as when only it changed, the neighbour still shows the text spilled into it.
    const QRect spilledInto = leftHalf(p.cell(3, 3));
    const Painted alone{nullptr, p.table().viewport()->grab(spilledInto).toImage()};
    EXPECT_GT(inkIn(alone, alone.image.rect()).pixels, 0);
    const QRect cut = p.cell(4, 2);
    EXPECT_GT(inkIn(p, cut.adjusted(cut.width() - 4, 0, 0, 0)).box.height(), inkIn(p, cut).box.height() / 3);
    // Wrapped: several lines; turned a quarter: taller than wide.
    const Ink wrapped = inkIn(p, p.cell(7, 2));
    EXPECT_GT(wrapped.box.height(), 2 * inkIn(p, p.cell(0, 2)).box.height());
    const Ink turned = inkIn(p, p.cell(8, 2));
    EXPECT_GT(turned.box.height(), 2 * turned.box.width());
}

// A border between two cells is drawn once, the heavier of the two cells' lines, in its style and colour.
TEST(WorkbookViewLook, BordersShowTheHeavierLineOfAnEdgeOnce) {
    using S = wb::BorderStyle;
    struct Case {
        const char* name;
        S leftCellsRight;
        S rightCellsLeft;
        QColor expected; // the colour on the edge
        int width;       // pixels of it across the edge; 0: dashed along the edge
    };
    const QColor red(0xFF, 0, 0), blue(0, 0, 0xFF);
    const Case cases[] = {
        {"thin", S::Thin, S::None, red, 1},
        {"thick from the right", S::None, S::Thick, blue, 3},
        {"thick beats thin", S::Thin, S::Thick, blue, 3},
        {"medium beats dashed", S::Dashed, S::Medium, blue, 2},
        {"dashed", S::Dashed, S::None, red, 0},
    };
    wb::Workbook book = sheetOfWidth(10);
    wb::Sheet& sheet = book.sheet(0);
    int row = 0;
    for (const Case& c : cases) {
        wb::Row& r = sheet.createRow(row++);
        r.createCell(1).setStyle(styleWith(book, [&](wb::CellStyle& s, wb::StyleTable& t) {
            wb::Border b;
            b.right = {c.leftCellsRight, wb::Color::rgb(0xFFFF0000)};
            s.border = t.addBorder(b);
        }));
        r.createCell(2).setStyle(styleWith(book, [&](wb::CellStyle& s, wb::StyleTable& t) {
            wb::Border b;
            b.left = {c.rightCellsLeft, wb::Color::rgb(0xFF0000FF)};
            s.border = t.addBorder(b);
        }));
    }
    const Painted p = paint(std::move(book));
    row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect cell = p.cell(row++, 1);
        const int gx = cell.right() + 1, y = cell.center().y();
        int across = 0;
        for (int x = gx - 3; x <= gx + 3; ++x) {
            across += p.at(x, y) == c.expected;
            EXPECT_NE(p.at(x, y), c.expected == red ? blue : red) << x;
        }
        if (c.width > 0) {
            EXPECT_EQ(across, c.width);
        } else {
            int on = 0;
            for (int along = cell.top(); along <= cell.bottom(); ++along)
                on += p.at(gx, along) == c.expected;
            EXPECT_GT(on, 0);
            EXPECT_LT(on, cell.height());
        }
    }
}

// A merged range is clicked and typed into as its first cell; a new typed cell takes its column's style.
TEST(WorkbookViewLook, TypingGoesToTheCellAMergedRangeShows) {
    wb::Workbook book = sheetOfWidth(10);
    wb::Sheet& sheet = book.sheet(0);
    sheet.layout().merges = {{1, 1, 2, 3}}; // B2:D3
    const wb::StyleId yellow = styleWith(book, [](wb::CellStyle& s, wb::StyleTable& t) {
        s.fill = t.addFill({wb::FillPattern::Solid, wb::Color::rgb(0xFFFFFF00), {}});
    });
    std::vector<wb::ColumnFormat> columns = sheet.layout().columns();
    wb::ColumnFormat f;
    f.first = f.last = 5;
    f.style = yellow;
    columns.push_back(f);
    sheet.layout().setColumns(columns);
    Painted p = paint(std::move(book));
    QTableView& t = p.table();
    auto* model = p.view->model();

    const QRect merged = t.visualRect(model->index(1, 1));
    EXPECT_EQ(merged.right(), p.cell(1, 3).right());
    EXPECT_EQ(merged.bottom(), p.cell(2, 3).bottom());
    EXPECT_EQ(t.indexAt(p.cell(2, 3).center()), model->index(1, 1));
    t.edit(model->index(2, 2));
    EXPECT_EQ(t.currentIndex(), model->index(1, 1));
    auto* editor = t.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->geometry(), merged);
    // Closed without moving the focus on, which would make Qt's own keyboard device (as above).
    editor->clearFocus();
    QApplication::processEvents();

    ASSERT_TRUE(model->setData(model->index(9, 5), QStringLiteral("typed"), Qt::EditRole));
    EXPECT_EQ(p.view->workbook().sheet(0).row(9)->cell(5)->style(), yellow);
}

// Qt's raster engine hands large fills to its thread pool and waits for it: on a busy machine, for as long
// as the pool's threads wait for a processor. What a scroll frame paints (the cells, the row numbers, the
// scroll bars) must never wait so: here the pool's threads are all held for 3 s while they are painted, a
// formatted sheet with a selection in view.
TEST_F(WindowTest, AScrollFrameNeverWaitsForOtherThreads) {
    wb::Workbook book = wb::loadWorkbook(QStringLiteral(XLSX_FIXTURES "/formatted.xlsx"));
    wb::Sheet& sheet = book.sheet(0);
    sheet.layout().merges.push_back({8, 0, 40, 1}); // tall, with a pattern and a diagonal
    sheet.createRow(8).createCell(0).setStyle(styleWith(book, [](wb::CellStyle& s, wb::StyleTable& t) {
        s.fill = t.addFill(
            {wb::FillPattern::LightTrellis, wb::Color::rgb(0xFF808080), wb::Color::rgb(0xFFFFFFFF)});
        wb::Border b;
        b.diagonal = {wb::BorderStyle::Dashed, wb::Color::rgb(0xFFFF0000)};
        b.diagonalDown = true;
        s.border = t.addBorder(b);
    }));
    for (int r = 8; r < 60; ++r)
        sheet.createRow(r).createCell(4).setText(QString(300, u'ก'));

    sabrel::app::TMainForm& window = showForm();
    window.dxSpreadSheet1->setWorkbook(std::move(book));
    QTableView& table = *window.dxSpreadSheet1->table();
    table.selectAll();
    QApplication::processEvents();

    QThreadPool& pool = *QThreadPool::globalInstance();
    QSemaphore held;
    const int threads = pool.maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool.start([&held] { held.tryAcquire(1, 3000); });
    QElapsedTimer timer;
    timer.start();
    for (QWidget* part :
         {table.viewport(), table.verticalHeader()->viewport(), table.horizontalHeader()->viewport(),
          static_cast<QWidget*>(table.verticalScrollBar()),
          static_cast<QWidget*>(table.horizontalScrollBar())}) {
        SCOPED_TRACE(part->metaObject()->className());
        EXPECT_FALSE(part->grab().isNull());
    }
    const qint64 elapsed = timer.elapsed();
    held.release(threads);
    pool.waitForDone();
    EXPECT_LT(elapsed, 1500);
}

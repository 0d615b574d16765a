// The main window offscreen: its layout at first start, sign-in, loading and saving workbooks, editing.

#include "app/WorkbookView.h"
#include "client/ZotKeluRTCUnit.h"
#include "platform/http/HttpClient.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/WorkbookFile.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TestText.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTableView>

using sabrel::app::TMainForm;
using sabrel::test::FakeService;
using sabrel::test::WindowTest;
namespace wb = sabrel::workbook;

using sabrel::test::u8;
namespace {

// One row of kPlaces. x and y are relative to the control's parent widget.
struct Place {
    const char* name;
    const char* caption;     // nullptr: not checked
    int x, y, width, height; // width or height 0: not checked
};

// Controls, their captions and their places within their parents.
const Place kPlaces[] = {
    {"JvNavPanelHeader1", "Sabrel version 1.2", 0, 0, 1340, 46},
    {"GroupBox1", "KELU Acount", 0, 46, 1340, 87},
    {"Label1", "Hospital Code", 33, 47, 0, 0},
    {"HospitalCodeEdit", nullptr, 145, 45, 121, 27},
    {"Label2", "Login", 283, 47, 0, 0},
    {"LoginEdit", nullptr, 340, 45, 132, 27},
    {"Label3", "Password", 486, 47, 0, 0},
    {"PasswordEdit", nullptr, 559, 45, 132, 27},
    {"Button2", "Login", 704, 45, 84, 27},
    {"Memo1", nullptr, 819, 32, 129, 30},
    {"Memo2", nullptr, 819, 72, 129, 30},
    {"cxButton3", "Load Excel", 19, 29, 115, 30},
    {"cxLabel1", "Column CID", 152, 31, 0, 0},
    {"CIDColumnCombobox", nullptr, 249, 30, 52, 0},
    {"cxLabel3", "Column วันที่", 304, 31, 0, 0},
    {"DateColumnCombobox", nullptr, 405, 30, 52, 0},
    {"cxLabel2", "Column เวลานัด", 456, 31, 0, 0},
    {"TimeColumnCombobox", nullptr, 577, 30, 52, 0},
    {"cxLabel4", "Column หน่วยให้บริการ", 635, 31, 0, 0},
    {"HospitalCodeColumnCombobox", nullptr, 793, 29, 52, 0},
    {"cxLabel5", "Column Result", 850, 31, 0, 0},
    {"ResultColumnCombobox", nullptr, 963, 30, 52, 0},
    {"StartButton", "Start", 1023, 31, 75, 25},
    {"cxButton1", "Save Excel", 1111, 31, 93, 25},
    {"Panel1", nullptr, 0, 739, 1340, 41},
    {"Button1", "Close", 1254, 8, 75, 25},
};

// Labels, buttons and group boxes are tried in turn; any other widget gives an empty string, so an
// entry with a caption must name one of these kinds.
QString captionOf(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        return label->text();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* group = qobject_cast<const QGroupBox*>(w)) {
        return group->title();
    }
    return {};
}

// Two sheets: "People" with a text header in A1, a 13-digit number in A2 and a date text in B2,
// and "Other" with "x" in D3. The first sheet is made active so the view opens on it.
wb::Workbook peopleWorkbook() {
    wb::Workbook book;
    wb::Sheet& people = book.addSheet(QStringLiteral("People"));
    people.createRow(0).createCell(0).setText(QStringLiteral("CID"));
    // Stored as a number, yet shown and saved as "1234567890123" with no exponent, which several
    // tests check.
    people.createRow(1).createCell(0).setNumber(1234567890123.0);
    people.row(1)->createCell(1).setText(u8("15/06/2564"));
    book.addSheet(QStringLiteral("Other")).createRow(2).createCell(3).setText(QStringLiteral("x"));
    book.setActiveSheetIndex(0);
    return book;
}

// Reads what the view model displays for the active sheet, not the cell's stored value.
QString shownText(TMainForm& form, int row, int column) {
    auto* model = form.dxSpreadSheet1->model();
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

} // namespace

TEST_F(WindowTest, FirstStartShowsTheLayoutWithEmptyFields) {
    TMainForm& form = showForm();

    EXPECT_EQ(form.objectName(), QStringLiteral("MainForm"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("MainForm"));
    EXPECT_EQ(form.size(), QSize(1340, 780));
    // Each place is checked against the widget found by object name, so a renamed control fails at
    // the ASSERT.
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.name);
        auto* w = form.findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr);
        if (p.caption) {
            // u8 is needed because some captions hold Thai text.
            EXPECT_EQ(captionOf(w), u8(p.caption));
        }
        EXPECT_EQ(w->pos(), QPoint(p.x, p.y));
        if (p.width) {
            EXPECT_EQ(w->width(), p.width);
        }
        if (p.height) {
            EXPECT_EQ(w->height(), p.height);
        }
    }

    // Tabs and the tab each control opens on.
    EXPECT_EQ(form.PageControl1->tabText(0), QStringLiteral("JWT"));
    EXPECT_EQ(form.PageControl1->tabText(1), QStringLiteral("HospitalSlot"));
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet4);
    EXPECT_EQ(form.cxPageControl1->tabText(0), u8("รายชื่อคนที่ต้องการ Upload"));
    EXPECT_EQ(form.cxPageControl1->tabText(1), QStringLiteral("Log"));
    EXPECT_EQ(form.cxPageControl1->currentWidget(), form.cxTabSheet1);
    // The tab control starts right under the header and the group box: 46 + 87 = 133.
    EXPECT_EQ(form.PageControl1->geometry().top(), 46 + 87);
    // Its last row is 738, so it ends where Panel1 begins at y 739 (780 - 41).
    EXPECT_EQ(form.PageControl1->geometry().bottom() + 1, 780 - 41);

    // Tab order: the fields and buttons left to right, as they stand.
    const QStringList controls{"HospitalCodeEdit",
                               "LoginEdit",
                               "PasswordEdit",
                               "Button2",
                               "cxButton3",
                               "CIDColumnCombobox",
                               "DateColumnCombobox",
                               "TimeColumnCombobox",
                               "HospitalCodeColumnCombobox",
                               "ResultColumnCombobox",
                               "StartButton",
                               "cxButton1",
                               "Button1"};
    QStringList chain;
    QWidget* w = form.HospitalCodeEdit;
    // The walk goes once round the focus chain from HospitalCodeEdit. Only listed controls are
    // recorded, each on its first visit, so the order of first visits must match the list.
    do {
        if (controls.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form.HospitalCodeEdit);
    EXPECT_EQ(chain, controls);

    // Empty fields, nothing chosen, the hidden memos hidden, the token memo on the "JWT" tab.
    for (QLineEdit* edit : {form.HospitalCodeEdit, form.LoginEdit, form.PasswordEdit})
        EXPECT_TRUE(edit->text().isEmpty());
    form.PasswordEdit->setText(QStringLiteral("pw1"));
    // Each typed character shows as one bullet, so three characters give three. The field is
    // cleared again so the emptiness checks that follow still hold.
    EXPECT_EQ(form.PasswordEdit->displayText(), u8("•••"));
    form.PasswordEdit->clear();
    for (QComboBox* combo : {form.CIDColumnCombobox, form.DateColumnCombobox, form.TimeColumnCombobox,
                             form.HospitalCodeColumnCombobox, form.ResultColumnCombobox}) {
        EXPECT_EQ(combo->currentIndex(), -1);
        // Items run from A at index 0 to M at index 12.
        ASSERT_EQ(combo->count(), 13);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("A"));
        EXPECT_EQ(combo->itemText(12), QStringLiteral("M"));
    }
    EXPECT_TRUE(form.Memo1->isHidden());
    EXPECT_TRUE(form.Memo2->isHidden());
    ASSERT_NE(form.JWTEdit, nullptr);
    EXPECT_EQ(form.JWTEdit->parentWidget(), form.TabSheet1);
    EXPECT_EQ(form.JWTEdit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_FALSE(form.JWTEdit->isReadOnly());
    EXPECT_TRUE(form.JWTEdit->toPlainText().isEmpty());
    // The slot memo starts with its own name as its text.
    EXPECT_EQ(form.SlotMemo->toPlainText(), QStringLiteral("SlotMemo"));

    // One empty worksheet.
    const wb::Workbook& book = form.dxSpreadSheet1->workbook();
    ASSERT_EQ(book.sheetCount(), 1);
    EXPECT_EQ(book.sheet(0).name(), QStringLiteral("Sheet1"));
    EXPECT_EQ(book.sheet(0).rowCount(), 0);
    EXPECT_EQ(form.dxSpreadSheet1->sheetTabs()->tabText(0), QStringLiteral("Sheet1"));
    EXPECT_TRUE(crashes.isEmpty());
}

// The frames as the desktop the layout was made for draws them.
TEST_F(WindowTest, BevelsGroupBoxTitlesAndTheTokenMemoDrawnAsOnTheDesktop) {
    TMainForm& form = showForm();

    // Panel1: a lowered outer bevel (dark top and left, light bottom and right) around a raised inner one.
    const QImage panel = form.Panel1->grab().toImage();
    const QString dark = form.Panel1->palette().color(QPalette::Dark).name();
    const QString light = form.Panel1->palette().color(QPalette::Light).name();
    // Outer bevel pixels sit on the edge rows and columns (0 and w - 1 or h - 1), inner ones one
    // pixel in (1 and w - 2 or h - 2).
    const int w = panel.width(), h = panel.height();
    const struct {
        const char* where;
        int x, y;
        const QString& color;
    } pixels[] = {
        {"outer top", w / 2, 0, dark},         {"outer left", 0, h / 2, dark},
        {"outer bottom", w / 2, h - 1, light}, {"outer right", w - 1, h / 2, light},
        {"inner top", w / 2, 1, light},        {"inner left", 1, h / 2, light},
        {"inner bottom", w / 2, h - 2, dark},  {"inner right", w - 2, h / 2, dark},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(panel.pixelColor(p.x, p.y).name(), p.color) << p.where;

    // Group box titles on the frame's top line, a few pixels in from its left, with the line drawn left
    // of the title.
    for (QGroupBox* box : {form.GroupBox1, form.cxGroupBox1}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // The option is filled by hand so that the style can report where it puts the title and
        // the frame of this box.
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.lineWidth = 1;
        option.textAlignment = box->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const QRect frame =
            box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, box);
        // The title straddles the frame's top line: it starts above that line and ends below it.
        EXPECT_LT(title.top(), frame.top());
        EXPECT_GT(title.bottom(), frame.top());
        EXPECT_GE(title.left() - frame.left(), 4);
        EXPECT_LE(title.left() - frame.left(), 16);
        const QImage image = box->grab().toImage();
        // The pixel two to the right of the frame's left edge, on its top line, must differ from
        // the window color, which shows that a line is drawn left of the title.
        EXPECT_NE(image.pixelColor(frame.left() + 2, frame.top()).name(),
                  box->palette().color(QPalette::Window).name());
    }

    // The token memo wraps a long token and shows no scroll bar.
    form.PageControl1->setCurrentWidget(form.TabSheet1);
    form.JWTEdit->setPlainText(QString(5000, u'x'));
    QApplication::processEvents();
    // For a plain text edit the document height is a count of lines, hence the product with the
    // line height to compare against pixels.
    EXPECT_GT(form.JWTEdit->document()->size().height() * form.JWTEdit->fontMetrics().height(),
              form.JWTEdit->viewport()->height()); // it does overflow
    EXPECT_FALSE(form.JWTEdit->verticalScrollBar()->isVisible());
    EXPECT_FALSE(form.JWTEdit->horizontalScrollBar()->isVisible());
}

TEST_F(WindowTest, ViewShowsColumnLettersRowNumbersAndCellTexts) {
    TMainForm& form = showForm();
    form.dxSpreadSheet1->setWorkbook(peopleWorkbook());
    auto* model = form.dxSpreadSheet1->model();

    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("A"));
    // Worked example: columns 0 to 25 are A to Z, 26 is AA and 27 is AB.
    EXPECT_EQ(model->headerData(27, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("AB"));
    EXPECT_EQ(model->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("1"));
    EXPECT_EQ(shownText(form, 1, 0), QStringLiteral("1234567890123"));
    EXPECT_EQ(shownText(form, 1, 1), u8("15/06/2564"));

    // A tab per sheet; choosing one makes it the active sheet.
    auto* tabs = form.dxSpreadSheet1->sheetTabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Other"));
    // Choosing tab 1 switches the model to "Other", so D3 becomes row 2, column 3.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(form.dxSpreadSheet1->workbook().activeSheetIndex(), 1);
    EXPECT_EQ(shownText(form, 2, 3), QStringLiteral("x"));
}

TEST_F(WindowTest, SignInPutsTheAnswerIntoTheTokenMemoAndItsHiddenCopy) {
    FakeService service;
    // The window signs in over TLS to KeluServerHost on port 443; these settings send that
    // connection to the loopback fake service and make its certificate accepted.
    sabrel::test::trustFakeService();
    sabrel::client::KeluServerHost = QStringLiteral("127.0.0.1");
    sabrel::http::setConnectTo(QStringLiteral("127.0.0.1"), QStringLiteral("443"),
                               QStringLiteral("127.0.0.1"), QString::number(service.port()));
    sabrel::test::Reply reply;
    reply.body = "eyJ.token.sig";
    service.setDefaultReply(reply);

    TMainForm& form = showForm();
    form.LoginEdit->setText(QStringLiteral("nurse"));
    form.PasswordEdit->setText(QStringLiteral("secret"));
    form.HospitalCodeEdit->setText(QStringLiteral("10670"));
    // The checks follow the click directly, so the sign-in request and its answer complete within
    // the click.
    form.Button2->click();

    EXPECT_EQ(form.JWTEdit->toPlainText(), QStringLiteral("eyJ.token.sig"));
    EXPECT_EQ(form.Memo1->toPlainText(), QStringLiteral("eyJ.token.sig"));
    ASSERT_EQ(service.requests().size(), 1u);
    // The request line carries the login and the hospital code as query parameters; the password
    // itself appears only as a hash.
    EXPECT_NE(service.requests()[0].find("user=nurse&password_hash="), std::string::npos);
    EXPECT_NE(service.requests()[0].find("&hospital_code=10670 HTTP/1.1"), std::string::npos);
    EXPECT_TRUE(dialogs->messages.isEmpty());

    // The host and the connect redirect are process-wide, so they are reset here to leave later
    // tests unaffected.
    sabrel::http::setConnectTo(QStringLiteral("127.0.0.1"), QStringLiteral("443"), {}, {});
    sabrel::client::KeluServerHost.clear();
}

// Load Excel reads by extension, else by content; what no format reads leaves the shown workbook in place.
TEST_F(WindowTest, LoadExcelByExtensionOrContent) {
    const wb::Workbook book = peopleWorkbook();
    wb::saveWorkbook(book, path("people.xlsx"));
    wb::saveWorkbook(book, path("people.xls"));
    QFile::copy(path("people.xlsx"), path("people.dat"));
    // The four files cover a matching extension twice, an unknown extension read by content, and a
    // binary workbook under an xlsx name.
    QFile::copy(path("people.xls"), path("legacy.xlsx")); // a binary workbook under the wrong extension

    struct Case {
        const char* file;
    };
    for (const Case& c : {Case{"people.xlsx"}, Case{"people.xls"}, Case{"people.dat"}, Case{"legacy.xlsx"}}) {
        SCOPED_TRACE(c.file);
        // Each case builds a new window, so every load starts from the empty workbook.
        TMainForm& form = showForm();
        dialogs->open = {path(QString::fromLatin1(c.file))};
        form.cxButton3->click();
        EXPECT_EQ(form.dxSpreadSheet1->workbook().sheetCount(), 2);
        EXPECT_EQ(shownText(form, 1, 0), QStringLiteral("1234567890123"));
        EXPECT_EQ(form.dxSpreadSheet1->sheetTabs()->tabText(0), QStringLiteral("People"));
        EXPECT_TRUE(crashes.isEmpty());
        EXPECT_TRUE(dialogs->messages.isEmpty()); // no message follows a load
        // The open dialog is given the filter text in the bar-separated form.
        EXPECT_EQ(dialogs->filters.back(), QStringLiteral("Excel|*.xls*"));
    }
}

TEST_F(WindowTest, LoadExcelOfAnUnreadableFileReportsAndKeepsTheWorkbook) {
    // Text would be read as a one-column table; bytes that are no text are no workbook.
    QFile junk(path("notes.xlsx"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The length is passed because the bytes contain a zero byte: 2 + 23 + 2 = 27.
    junk.write(QByteArray("\x00\x01these are not the cells\x02\x03", 27));
    junk.close();

    TMainForm& form = showForm();
    form.dxSpreadSheet1->setWorkbook(peopleWorkbook());
    // The generation changes whenever the shown workbook is replaced, so an equal value afterwards
    // means the failed load replaced nothing.
    const auto generation = form.dxSpreadSheet1->generation();
    dialogs->open = {path("notes.xlsx")};
    form.cxButton3->click();

    ASSERT_EQ(crashes.size(), 1);
    EXPECT_TRUE(crashes[0].startsWith(
        QStringLiteral("Unsupported document format: \"%1\" is binary data").arg(path("notes.xlsx"))))
        << crashes[0].toStdString();
    EXPECT_EQ(form.dxSpreadSheet1->generation(), generation);
    EXPECT_EQ(shownText(form, 1, 0), QStringLiteral("1234567890123"));

    // Cancelling the dialog does nothing.
    form.cxButton3->click();
    // No second crash message and the same generation show that no load followed the second click.
    EXPECT_EQ(crashes.size(), 1);
    EXPECT_EQ(form.dxSpreadSheet1->generation(), generation);
}

TEST_F(WindowTest, SaveExcelWritesTheChosenFormatThenSaysDone) {
    // The upper-case extension checks that the format is chosen regardless of letter case.
    for (const char* name : {"out.xlsx", "out.XLS"}) {
        SCOPED_TRACE(name);
        // The scripted dialogs outlive each window, so the messages of the previous case are
        // cleared first.
        dialogs->messages.clear();
        TMainForm& form = showForm();
        form.dxSpreadSheet1->setWorkbook(peopleWorkbook());
        dialogs->save = {path(QString::fromLatin1(name))};
        form.cxButton1->click();
        EXPECT_EQ(dialogs->messages, QStringList{QStringLiteral("Done.")});
        // The file is read back on its own, without the window, to prove that the chosen format
        // was written.
        const wb::Workbook back = wb::loadWorkbook(path(QString::fromLatin1(name)));
        EXPECT_EQ(wb::cellText(back, *back.sheet(0).row(1)->cell(0)), QStringLiteral("1234567890123"));
    }
    EXPECT_TRUE(crashes.isEmpty());
}

TEST_F(WindowTest, SaveExcelWithoutExtensionCreatesNoFileAndSaysNoDone) {
    TMainForm& form = showForm();
    dialogs->save = {path("out")};
    form.cxButton1->click();
    // Without an extension no format is chosen; the failure is reported as a crash message, and no
    // file is created and no "Done." is shown.
    EXPECT_EQ(crashes, QStringList{QStringLiteral("Unsupported document format")});
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_FALSE(QFile::exists(path("out")));
}

TEST_F(WindowTest, SaveExcelReplacesAnExistingFile) {
    wb::saveWorkbook(peopleWorkbook(), path("old.xlsx"));
    // Saving the empty workbook over the two-sheet file leaves only "Sheet1" in it.
    TMainForm& form = showForm(); // shows the empty "Sheet1"
    dialogs->save = {path("old.xlsx")};
    form.cxButton1->click();
    EXPECT_EQ(dialogs->messages, QStringList{QStringLiteral("Done.")});
    const wb::Workbook back = wb::loadWorkbook(path("old.xlsx"));
    ASSERT_EQ(back.sheetCount(), 1);
    EXPECT_EQ(back.sheet(0).name(), QStringLiteral("Sheet1"));
}

// What the user types is stored as text and survives a save and a reload.
TEST_F(WindowTest, EditedCellsSurviveSaveAndReload) {
    TMainForm& form = showForm();
    form.dxSpreadSheet1->setWorkbook(peopleWorkbook());
    auto* model = form.dxSpreadSheet1->model();
    // Leading zeros survive only if the typed text is stored as text, which the type check at the
    // end confirms.
    ASSERT_TRUE(model->setData(model->index(1, 0), QStringLiteral("0012345678901"), Qt::EditRole));
    // Row 99 does not exist yet, so the edit has to create it.
    ASSERT_TRUE(model->setData(model->index(99, 2), u8("จองสำเร็จ"),
                               Qt::EditRole)); // in a row that does not exist yet
    // An empty string clears the cell, which reads back as empty text.
    ASSERT_TRUE(model->setData(model->index(1, 1), QString(), Qt::EditRole)); // cleared

    dialogs->save = {path("edited.xlsx")};
    form.cxButton1->click();
    dialogs->open = {path("edited.xlsx")};
    // The same file is loaded back into the same window, so the checks below read what was saved.
    form.cxButton3->click();

    EXPECT_EQ(shownText(form, 1, 0), QStringLiteral("0012345678901"));
    EXPECT_EQ(shownText(form, 99, 2), u8("จองสำเร็จ"));
    EXPECT_EQ(shownText(form, 1, 1), QString());
    const wb::Cell* typed = form.dxSpreadSheet1->workbook().sheet(0).row(1)->cell(0);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->type(), wb::ValueType::Text);
    EXPECT_TRUE(crashes.isEmpty());
}

// "Start" through the real window, the real request engine and the fake HTTPS service: a whole booking
// from sign-in to the saved workbook, and what the user may do between rows.

#include "app/ShownText.h"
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

using sabrel::app::TMainForm;
using sabrel::test::FakeService;
using sabrel::test::Reply;
namespace wb = sabrel::workbook;

using sabrel::test::u8;
namespace {

const char kHospital[] = "10670";
const std::string kSlotsOn15June =
    "/api/ImmunizationHospitalSlot?Action=GetHospitalSlotByDate&hospital_code=10670&date=2021-06-15"
    "&person_type_id=3&vaccine_plan_no=1";

// Columns: A CID, B date, C service unit, D time, E result.
struct Person {
    const char* cid;
    const char* date;
    const char* time;
};

wb::Workbook workbookOf(std::initializer_list<Person> people) {
    wb::Workbook book;
    wb::Sheet& sheet = book.addSheet(QStringLiteral("Sheet1"));
    wb::Row& heading = sheet.createRow(0);
    for (const char* title : {"CID", "Date", "Unit", "Time", "Result"})
        heading.createCell(heading.cells().size() ? heading.cells().back().column() + 1 : 0)
            .setText(QString::fromLatin1(title));
    int index = 1;
    for (const Person& p : people) {
        wb::Row& row = sheet.createRow(index++);
        row.createCell(0).setText(QString::fromLatin1(p.cid));
        row.createCell(1).setText(QString::fromLatin1(p.date));
        row.createCell(2).setText(QString::fromLatin1(kHospital));
        row.createCell(3).setText(QString::fromLatin1(p.time));
    }
    book.setActiveSheetIndex(0);
    return book;
}

class BookingWindowTest : public sabrel::test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        sabrel::test::trustFakeService();
        qputenv("SABREL_SERVICE_HOST", "127.0.0.1");
        sabrel::http::setConnectTo(QStringLiteral("127.0.0.1"), QStringLiteral("443"),
                                   QStringLiteral("127.0.0.1"), QString::number(service.port()));
        service.reply("/token", sabrel::test::textReply("tok-1"));
    }
    void TearDown() override {
        sabrel::http::setConnectTo(QStringLiteral("127.0.0.1"), QStringLiteral("443"), {}, {});
        qunsetenv("SABREL_SERVICE_HOST");
        WindowTest::TearDown();
    }

    // Every person is in target group 3 with slots at 8 and 13 o'clock on 15 June 2021.
    void scriptBookings(std::initializer_list<std::pair<const char*, int>> slotIds) {
        service.reply(kSlotsOn15June,
                      sabrel::test::jsonReply(R"({"result":[{"time":"08:00:00"},{"time":"13:00:00"}]})"));
        for (const auto& [cid, id] : slotIds) {
            service.reply("/api/ImmunizationTarget?cid=" + std::string(cid) + "&hospital_code=10670",
                          sabrel::test::jsonReply(R"({"result":{"person":{"person_type_id":3}}})"));
            for (const char* hour : {"8", "13"})
                service.reply("/api/ImmunizationHospitalSlot?Action=ConfirmAppointmentSlot&cid=" +
                                  std::string(cid) + "&hospital_code=10670&date=2021-06-15&slot_time=" + hour,
                              sabrel::test::jsonReply(R"({"hospital_appointment_slot_id":)" +
                                                      std::to_string(id) + hour + "}"));
        }
    }

    // Signs in, loads the workbook from a file and chooses the columns A to E, as a person would.
    TMainForm& prepare(const wb::Workbook& book) {
        wb::saveWorkbook(book, path("people.xlsx"));
        TMainForm& form = showForm();
        form.Button2->click();
        dialogs->open = {path("people.xlsx")};
        form.cxButton3->click();
        form.CIDColumnCombobox->setCurrentIndex(0);
        form.DateColumnCombobox->setCurrentIndex(1);
        form.HospitalCodeColumnCombobox->setCurrentIndex(2);
        form.TimeColumnCombobox->setCurrentIndex(3);
        form.ResultColumnCombobox->setCurrentIndex(4);
        return form;
    }

    QString resultOf(const TMainForm& form, int row, int column = 4) const {
        const wb::Workbook& book = form.dxSpreadSheet1->workbook();
        const wb::Row* r = book.sheet(0).row(row);
        const wb::Cell* c = r ? r->cell(column) : nullptr;
        return c ? wb::cellText(book, *c) : QStringLiteral("<absent>");
    }

    FakeService service;
};

TEST_F(BookingWindowTest, WholeBookingFromSignInToTheSavedWorkbook) {
    scriptBookings({{"1234567890123", 11}});
    service.reply(
        "/api/ImmunizationTarget?cid=2222222222222&hospital_code=10670",
        sabrel::test::jsonReply(
            R"({"result":{"person":{"person_type_id":3},"confirm_appointment_slot_count":1,)"
            R"("confirm_appointment_slot":[{"appointment_date":"2021-06-20","appointment_time":"10:00"}]}})"));
    TMainForm& form = prepare(workbookOf({{"1234567890123", "15/06/2564", "13:00"},
                                          {"2222222222222", "15/06/2564", "09:00"},
                                          {"3333333333333", "01/05/2564", ""}}));
    EXPECT_EQ(form.JWTEdit->toPlainText(), QStringLiteral("tok-1"));

    form.StartButton->click();

    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(u'\n').toStdString();
    EXPECT_EQ(
        form.SlotMemo->toPlainText(),
        u8("SlotMemo\n"
           "Processing ... 1234567890123 : 2021-06-15\n"
           "Check Date : 2021-06-15 for CID : 1234567890123 to hospital_code : 10670 person_type_id : 3\n"
           "Slot Time Count : 2\n"
           "Processing slot time > 13:00:00\n"
           "Confirm Slot ID : 1113\n"
           "Processing ... 2222222222222 : 2021-06-15\n"
           "Processing ... 3333333333333 : 2021-05-01"));
    EXPECT_EQ(pauses, (QList<int>{100, 100})); // after each booked row only
    EXPECT_TRUE(form.StartButton->isEnabled());
    EXPECT_TRUE(form.cxButton3->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (const std::string& request : service.requests()) {
        if (request.find("GET /api/") == 0) {
            EXPECT_NE(request.find("\r\nAuthorization: Bearer tok-1\r\n"), std::string::npos) << request;
        }
    }

    dialogs->save = {path("booked.xls")};
    form.cxButton1->click();
    ASSERT_EQ(dialogs->messages, QStringList{QStringLiteral("Done.")});
    const wb::Workbook saved = wb::loadWorkbook(path("booked.xls"));
    QStringList results;
    for (int row = 0; row <= 3; ++row) {
        const wb::Cell* cell = saved.sheet(0).row(row)->cell(4);
        results << (cell ? wb::cellText(saved, *cell) : QString()); // an empty cell may be left out
    }
    EXPECT_EQ(results, (QStringList{QStringLiteral("Result"), u8("จองสำเร็จ : 1113"),
                                    u8("มีข้อมูลการจองแล้ว : 2021-06-20 10:00"), QString()}));
}

// The person formatted the result column: the outcomes the run writes there take its look, which the
// saved workbook keeps.
TEST_F(BookingWindowTest, OutcomesTakeTheLookOfTheFormattedResultColumn) {
    scriptBookings({{"1234567890123", 11}});
    wb::Workbook book = workbookOf({{"1234567890123", "15/06/2564", "13:00"}});
    wb::CellStyle look;
    look.fill = book.styles().addFill({wb::FillPattern::Solid, wb::Color::rgb(0xFFFFFF00), {}});
    look.alignment.wrap = true;
    wb::ColumnFormat result;
    result.first = result.last = 4;
    result.width = 40;
    result.customWidth = true;
    result.style = book.styles().addStyle(look);
    book.sheet(0).layout().setColumns({result});
    TMainForm& form = prepare(book);

    form.StartButton->click();

    ASSERT_EQ(resultOf(form, 1), u8("จองสำเร็จ : 1113"));
    dialogs->save = {path("booked.xlsx")};
    form.cxButton1->click();
    const wb::Workbook saved = wb::loadWorkbook(path("booked.xlsx"));
    const wb::CellStyle& outcome = saved.style(saved.sheet(0).row(1)->cell(4)->style());
    EXPECT_EQ(saved.styles().fill(outcome.fill), book.styles().fill(look.fill));
    EXPECT_TRUE(outcome.alignment.wrap);
    ASSERT_NE(saved.sheet(0).layout().column(4), nullptr);
    EXPECT_EQ(saved.sheet(0).layout().column(4)->width, 40);
}

TEST_F(BookingWindowTest, ChecksShowTheirMessageAndChangeNothing) {
    TMainForm& form = prepare(workbookOf({{"1234567890123", "15/06/2564", "13:00"}}));
    form.JWTEdit->setPlainText(QStringLiteral(" \n "));
    form.StartButton->click();
    form.JWTEdit->setPlainText(QStringLiteral("tok-1"));
    form.ResultColumnCombobox->setCurrentIndex(1); // the date column again
    form.StartButton->click();

    EXPECT_EQ(dialogs->messages, (QStringList{u8("กรุณา Login ก่อน"), u8("Column ซ้ำกัน")}));
    EXPECT_EQ(form.SlotMemo->toPlainText(), QStringLiteral("SlotMemo"));
    EXPECT_EQ(resultOf(form, 1), QStringLiteral("<absent>"));
    EXPECT_TRUE(form.StartButton->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A token pasted with a line break after it goes out without it and books; one with a line break inside
// stops the run before any request, instead of a full wait per row.
TEST_F(BookingWindowTest, TheTokenGoesOutWithoutLineBreaksAtItsEnds) {
    scriptBookings({{"1234567890123", 11}});
    TMainForm& form = prepare(workbookOf({{"1234567890123", "15/06/2564", "13:00"}}));
    form.JWTEdit->setPlainText(QStringLiteral("tok-1\r\n"));
    form.StartButton->click();

    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(u'\n').toStdString();
    EXPECT_EQ(resultOf(form, 1), u8("จองสำเร็จ : 1113"));
    const std::vector<std::string> requests = service.requests();
    ASSERT_EQ(requests.size(), 4u); // sign-in, target, slots, confirmation
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_NE(requests[i].find("\r\nAuthorization: Bearer tok-1\r\nContent-Length: 0\r\n"),
                  std::string::npos)
            << requests[i];

    form.JWTEdit->setPlainText(QStringLiteral("tok\n-1"));
    form.StartButton->click();
    EXPECT_EQ(dialogs->messages, QStringList{sabrel::app::kTokenWithLineBreak});
    EXPECT_EQ(service.requests().size(), 4u);
}

// The service decides how long its texts are. The window lays out a bounded part of each, while the token,
// the cells and the log keep the whole text.
TEST_F(BookingWindowTest, LongServiceTextsAreShownCutAndKeptWhole) {
    const std::string token(20000, 't');
    const std::string slotTime(20000, '7');
    const std::string message(20000, 'm');
    service.reply("/token", sabrel::test::textReply(token));
    service.reply(kSlotsOn15June, sabrel::test::jsonReply(R"({"result":[{"time":")" + slotTime + R"("}]})"));
    service.reply("/api/ImmunizationTarget?cid=1111111111111&hospital_code=10670",
                  sabrel::test::jsonReply(R"({"result":{"person":{"person_type_id":3}}})"));
    service.reply("/api/ImmunizationTarget?cid=2222222222222&hospital_code=10670",
                  sabrel::test::jsonReply(R"({"result":{},"Message":")" + message + R"("})"));
    TMainForm& form =
        prepare(workbookOf({{"1111111111111", "15/06/2564", ""}, {"2222222222222", "15/06/2564", ""}}));
    form.StartButton->click();
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(u'\n').toStdString();

    const auto cut = [](const std::string& text) {
        return QString::fromStdString(text.substr(0, sabrel::app::kShownTextLimit)) +
               sabrel::app::kShownTextMark;
    };
    // The token: cut in its memo and in the hidden copy of what the memo shows, whole in every request.
    EXPECT_TRUE(form.JWTEdit->toPlainText() == cut(token));
    EXPECT_TRUE(form.Memo1->toPlainText() == cut(token));
    const std::vector<std::string> requests = service.requests();
    ASSERT_GE(requests.size(), 4u);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_NE(requests[i].find("\r\nAuthorization: Bearer " + token + "\r\n"), std::string::npos);

    // The log line of the slot time: cut as a whole line.
    const QString slotLine = QStringLiteral("Processing slot time > ") + QString::fromStdString(slotTime);
    EXPECT_TRUE(form.SlotMemo->toPlainText().split(u'\n').contains(sabrel::app::shownText(slotLine)));

    // The message in the result cell: whole in the cell and its editor, cut in the grid.
    EXPECT_TRUE(resultOf(form, 2) == QString::fromStdString(message));
    const QModelIndex cell = form.dxSpreadSheet1->model()->index(2, 4);
    EXPECT_TRUE(cell.data(Qt::DisplayRole).toString() == cut(message));
    EXPECT_TRUE(cell.data(Qt::EditRole).toString() == QString::fromStdString(message));

    // Once the person edits the token memo, the token is what it holds.
    form.JWTEdit->setPlainText(QStringLiteral("tok-2"));
    form.StartButton->click();
    EXPECT_NE(service.requests().back().find("\r\nAuthorization: Bearer tok-2\r\n"), std::string::npos);
}

// An answer the run cannot read ends the run: later rows stay untouched, and the window is usable again.
TEST_F(BookingWindowTest, AnErrorEndsTheRunAndRestoresTheWindow) {
    scriptBookings({{"1111111111111", 11}, {"2222222222222", 22}});
    service.reply("/api/ImmunizationTarget?cid=3333333333333&hospital_code=10670",
                  sabrel::test::jsonReply(R"({"result":{"person":{"person_type_id":null}}})"));
    TMainForm& form = prepare(workbookOf({{"1111111111111", "15/06/2564", "8"},
                                          {"2222222222222", "15/06/2564", "8"},
                                          {"3333333333333", "15/06/2564", "8"},
                                          {"4444444444444", "15/06/2564", "8"}}));
    form.StartButton->click();

    ASSERT_EQ(crashes.size(), 1);
    EXPECT_EQ(resultOf(form, 1), u8("จองสำเร็จ : 118"));
    EXPECT_EQ(resultOf(form, 2), u8("จองสำเร็จ : 228"));
    EXPECT_EQ(resultOf(form, 3), u8("กำลังประมวลผล"));
    EXPECT_EQ(resultOf(form, 4), QStringLiteral("<absent>")); // never visited
    EXPECT_FALSE(form.SlotMemo->toPlainText().contains(QStringLiteral("4444444444444")));
    EXPECT_TRUE(form.StartButton->isEnabled());
    EXPECT_TRUE(form.cxButton3->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Between rows the window handles its events: the column choices apply from the next row, "Save Excel"
// writes the rows done so far, and "Load Excel" is refused while the run goes on.
TEST_F(BookingWindowTest, WhatTheUserDoesBetweenRows) {
    scriptBookings({{"1111111111111", 11}, {"2222222222222", 22}});
    TMainForm& form = prepare(
        workbookOf({{"1111111111111", "15/06/2564", "13:00"}, {"2222222222222", "15/06/2564", "13:00"}}));
    bool loadEnabledMeanwhile = true;
    int rowsDone = 0;
    betweenRows = [&] {
        if (++rowsDone != 1)
            return;
        loadEnabledMeanwhile = form.cxButton3->isEnabled();
        dialogs->open = {path("people.xlsx")};
        form.cxButton3->click(); // disabled: nothing is loaded
        dialogs->save = {path("midway.xlsx")};
        form.cxButton1->click();
        form.ResultColumnCombobox->setCurrentIndex(5); // column F from the next row on
    };
    form.StartButton->click();

    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(u'\n').toStdString();
    EXPECT_FALSE(loadEnabledMeanwhile);
    EXPECT_EQ(dialogs->open.size(), 1u); // the open dialog was never shown
    EXPECT_EQ(resultOf(form, 1), u8("จองสำเร็จ : 1113"));
    EXPECT_EQ(resultOf(form, 2, 5), u8("จองสำเร็จ : 2213"));
    EXPECT_EQ(resultOf(form, 2, 4), QStringLiteral("<absent>"));

    const wb::Workbook midway = wb::loadWorkbook(path("midway.xlsx"));
    EXPECT_EQ(wb::cellText(midway, *midway.sheet(0).row(1)->cell(4)), u8("จองสำเร็จ : 1113"));
    const wb::Cell* later = midway.sheet(0).row(2)->cell(5);
    EXPECT_TRUE(later == nullptr || wb::cellText(midway, *later).isEmpty());
}

// Closing the window between rows writes the settings at once; the run still goes through its rows.
TEST_F(BookingWindowTest, ClosingBetweenRowsSavesTheSettingsAndTheRunGoesOn) {
    scriptBookings({{"1111111111111", 11}, {"2222222222222", 22}});
    TMainForm& form =
        prepare(workbookOf({{"1111111111111", "15/06/2564", "8"}, {"2222222222222", "15/06/2564", "8"}}));
    form.LoginEdit->setText(QStringLiteral("nurse"));
    QByteArray settingsWhenClosed;
    betweenRows = [&] {
        if (form.isVisible()) {
            form.Button1->click();
            QFile file(settingsPath());
            if (file.open(QIODevice::ReadOnly))
                settingsWhenClosed = file.readAll();
        }
    };
    form.StartButton->click();

    EXPECT_TRUE(settingsWhenClosed.contains("LoginEdit_Text=nurse\r\n")) << settingsWhenClosed.toStdString();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(resultOf(form, 2), u8("จองสำเร็จ : 228"));
    EXPECT_TRUE(crashes.isEmpty());
}

} // namespace

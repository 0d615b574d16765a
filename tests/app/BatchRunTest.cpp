/*
 * Tests BatchRun against FakeRunHost by building rows on a workbook, running a batch once and
 * comparing what the host recorded (events, log lines, pauses, running flags) with the bookings
 * the callback received. The fixture gives each test two sheets and makes the second one active,
 * and run() wires in a booking callback that records its arguments. That callback can be made to
 * throw, and otherwise writes "booked" into the result cell it was given. Several tests swap in a
 * fresh host per case or change the host from its onPause hook to see what the run does next.
 */
#include "app/BookingRun.h"
#include "tests/app/FakeRunHost.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace sabrel::app;
using sabrel::test::FakeRunHost;
namespace wb = sabrel::workbook;

using sabrel::test::u8;
namespace {

// Days since 30 December 1899, so serial(1899, 12, 30) is 0 and serial(1899, 12, 31) is 1; the run
// logs a date of serial 0 as "1899-12-30".
TDateTime serial(int y, int m, int d) {
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// A cell of the fixture: absent, a text, or a number shown through a number format.
struct Value {
    // putRow writes `text` only for Text and `number` only for Number; `format` is used only for a
    // Number, and an empty one leaves the cell unstyled.
    enum Kind { Absent, Text, Number } kind = Absent;
    QString text;
    double number = 0;
    QString format;
};
Value txt(const QString& text) {
    return {Value::Text, text, 0, {}};
}
Value num(double number, const QString& format = QString()) {
    return {Value::Number, {}, number, format};
}
const Value absent;

// Columns as FakeRunHost chooses them: CID A, date B, result C, service unit D, time E; F holds spare CIDs.
struct RowValues {
    // Nothing here maps to column C, the result column, so putRow never creates the cell the run
    // writes to; `spare` defaults to absent, leaving F empty in four-value rows.
    Value cid, date, hospital, time, spare = absent;
};

// An absent value creates no cell, so a row ends with as many cells as it has non-absent values
// (five for futureRow), which the check tests use to see that no result cell appeared.
void putRow(wb::Workbook& book, int sheet, int index, const RowValues& values) {
    wb::Row& row = book.sheet(sheet).createRow(index);
    const std::pair<int, const Value*> cells[] = {
        {0, &values.cid}, {1, &values.date}, {3, &values.hospital}, {4, &values.time}, {5, &values.spare}};
    for (const auto& [column, value] : cells) {
        if (value->kind == Value::Absent)
            continue;
        wb::Cell& cell = row.createCell(column);
        if (value->kind == Value::Text) {
            cell.setText(value->text);
        } else {
            cell.setNumber(value->number);
            if (!value->format.isEmpty())
                cell.setStyle(book.numberFormatStyle(value->format));
        }
    }
}

// A qualifying row dated after FakeRunHost's today (1 March 2022).
RowValues futureRow(const QString& cid, const QString& time = QStringLiteral("10:00")) {
    // The year is 543 ahead of the one logged: "15/06/2570" is processed as 2027-06-15.
    return {txt(cid), txt("15/06/2570"), txt("12345"), txt(time), txt("2200000000001")};
}

struct Booking {
    QString cid, hospital;
    TDateTime date;
    QString cell, time;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of bookings, and operator<<
    // below lets gtest print the ones that differ.
    bool operator==(const Booking&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Booking& b) {
    return os << b.cid.toStdString() << " " << b.hospital.toStdString() << " " << b.date << " "
              << b.cell.toStdString() << " '" << b.time.toStdString() << "'";
}

class BatchRunTest : public ::testing::Test {
protected:
    // The rows go on the second of two sheets, the active one, so that the run shows which sheet it walks.
    BatchRunTest() {
        // The cell on the first sheet lets VisitsExistingRowsOnlyAndTakesRowZeroAsData check that
        // this sheet still has only it.
        host.book.addSheet(QStringLiteral("Other")).createRow(0).createCell(0).setText(QStringLiteral("x"));
        host.book.addSheet(QStringLiteral("Booking"));
        host.book.setActiveSheetIndex(1);
    }

    void run() {
        // Each booking is recorded before the throw check, so the booking that throws is counted;
        // with throwOnBooking 0 the size, at least 1 after push_back, never matches.
        BatchRun(host, [this](const QString& cid, const QString& hospital, TDateTime date,
                              const CellRef& cell, const QString& time) {
            bookings.push_back({cid, hospital, date, FakeRunHost::name(cell), time});
            if (int(bookings.size()) == throwOnBooking)
                throw std::runtime_error("service failed");
            // Skipped for the booking that throws, so that row keeps whatever the run put in its
            // result cell before the call.
            host.setCellText(cell, QStringLiteral("booked"));
        }).start();
    }
    // Column index 2 is C, the result column FakeRunHost chooses, looked up on the second (active)
    // sheet.
    bool hasResultCell(int row) const {
        const wb::Row* r = host.book.sheet(1).row(row);
        return r && r->cell(2);
    }
    // What happened after the first pause, without the pause itself.
    QStringList eventsAfterFirstPause() const {
        // indexOf gives -1 when the run never paused, which yields an empty list rather than the
        // whole event list.
        const qsizetype at = host.events.indexOf(QStringLiteral("pause"));
        return at < 0 ? QStringList() : host.events.mid(at + 1);
    }

    FakeRunHost host;
    std::vector<Booking> bookings;
    int throwOnBooking = 0;
};

} // namespace

TEST_F(BatchRunTest, AFailedCheckShowsItsMessageAndChangesNothing) {
    // Each case starts from a fresh host with one sheet holding one full future row; only the
    // setUp differs, and every case expects a single message event, no booking, and the row still
    // at its five cells, meaning no result cell was created.
    struct Case {
        const char* name;
        std::function<void(FakeRunHost&)> setUp;
        QString message;
    } cases[] = {
        {"no token", [](FakeRunHost& h) { h.token = QString(); }, u8("กรุณา Login ก่อน")},
        {"blank token", [](FakeRunHost& h) { h.token = QStringLiteral(" \r\n\t "); }, u8("กรุณา Login ก่อน")},
        {"token with a line break inside",
         [](FakeRunHost& h) { h.token = QStringLiteral("eyJ.a\r\nb.c\r\n"); }, kTokenWithLineBreak},
        {"no choice at all", [](FakeRunHost& h) { h.choices.fill(-1); }, u8("ยังไม่ระบุ Column CID")},
        {"no date", [](FakeRunHost& h) { h.choices[1] = -1; }, u8("ยังไม่ระบุ Column วันที่ต้องการนัด")},
        {"no result", [](FakeRunHost& h) { h.choices[2] = -1; }, u8("ยังไม่ระบุ Column result")},
        {"no service unit", [](FakeRunHost& h) { h.choices[3] = -1; }, u8("ยังไม่ระบุ Column หน่วยให้บริการ")},
        {"no time", [](FakeRunHost& h) { h.choices[4] = -1; }, u8("ยังไม่ระบุ Column เวลา")},
        {"date and result on one column", [](FakeRunHost& h) { h.choices[2] = 1; }, u8("Column ซ้ำกัน")},
        {"CID and time on one column", [](FakeRunHost& h) { h.choices[4] = 0; }, u8("Column ซ้ำกัน")},
        {"texts equal but for case", [](FakeRunHost& h) { h.texts[3] = QStringLiteral("b"); },
         u8("Column ซ้ำกัน")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeRunHost();
        host.book.addSheet(QStringLiteral("Sheet1"));
        putRow(host.book, 0, 0, futureRow("1100000000001"));
        c.setUp(host);
        run();
        EXPECT_EQ(host.events, QStringList{"message: " + c.message});
        EXPECT_TRUE(bookings.empty());
        EXPECT_EQ(host.book.sheet(0).row(0)->cells().size(), 5u);
    }
}

TEST_F(BatchRunTest, AWorkbookWithoutSheetsEndsSilently) {
    // A workbook with no sheets at all ends the run before even the "running" event.
    host.book = wb::Workbook();
    run();
    EXPECT_TRUE(host.events.isEmpty());
}

TEST_F(BatchRunTest, ASheetWithoutRowsEndsAtOnce) {
    // The active sheet is empty here, so the run reports running then idle with no pause.
    run();
    EXPECT_EQ(host.events, QStringList({"running", "idle"}));
}

TEST_F(BatchRunTest, VisitsExistingRowsOnlyAndTakesRowZeroAsData) {
    // Row 0 holds headings and is still visited as data: it gets its result cell ("create 1!C1"),
    // but its CID "CID" does not qualify, so it is neither logged nor booked; rows 1 to 4 do not
    // exist and produce no events at all.
    putRow(host.book, 1, 0, {txt("CID"), txt(u8("วันที่")), txt(u8("หน่วยบริการ")), txt(u8("เวลา"))});
    putRow(host.book, 1, 5, futureRow("1100000000005"));
    run();
    EXPECT_EQ(host.events, QStringList({
                               "running",
                               "create 1!C1",
                               "create 1!C6",
                               "log: Processing ... 1100000000005 : 2027-06-15",
                               "write 1!C6: booked",
                               "pause",
                               "idle",
                           }));
    EXPECT_EQ(bookings,
              std::vector<Booking>({{"1100000000005", "12345", serial(2027, 6, 15), "1!C6", "10"}}));
    EXPECT_TRUE(hasResultCell(0));
    EXPECT_EQ(host.book.sheet(0).row(0)->cells().size(), 1u); // the other sheet is left alone
}

TEST_F(BatchRunTest, QualifiesDatesAndBooksRowsAfterToday) {
    const QString dateFormat = QStringLiteral("dd/mm/yyyy");
    const QString nbsp(QChar(0x00A0));
    // The expected log and bookings are derived from these fields below: a case with `logged`
    // expects a "Processing ... " line, and one with `bookedTime` also expects a booking on that
    // date. Worked years: 3107 less 543 is 2564, still above 2200, so 543 comes off again and
    // gives 2021. For "29/02/3107" the same steps reach 2021, which has no 29 February, so the
    // expected date is 28 February. A date after today, 1 March 2022, is booked; "today" itself is
    // only logged.
    struct Case {
        const char* name;
        RowValues row;
        std::optional<QString> logged; // the date of the "Processing ... " line
        std::optional<QString> bookedTime;
    } cases[] = {
        {"plain", {txt("1100000000001"), txt("15/06/2570"), txt("12345"), txt("09:00")}, "2027-06-15", "9"},
        {"numeric CID and service unit, hour 13",
         {num(1100000000002.0), txt("15/06/2570"), num(12345), txt("13:00")},
         "2027-06-15",
         "13"},
        {"ASCII blanks around the CID, six-character unit, no time cell",
         {txt(" 1100000000003\t\r\n"), txt(" 15/06/2570 "), txt("123456"), absent},
         "2027-06-15",
         ""},
        {"no-break spaces around the CID",
         {txt(nbsp + "1100000000004" + nbsp), txt("15/06/2570"), txt("12345"), absent},
         std::nullopt,
         std::nullopt},
        {"12-character CID", {txt("110000000000"), txt("15/06/2570"), txt("12345"), absent}, {}, {}},
        {"14-character CID", {txt("11000000000066"), txt("15/06/2570"), txt("12345"), absent}, {}, {}},
        {"4-character unit", {txt("1100000000007"), txt("15/06/2570"), txt("1234"), absent}, {}, {}},
        {"7-character unit", {txt("1100000000008"), txt("15/06/2570"), txt("1234567"), absent}, {}, {}},
        {"no CID cell", {absent, txt("15/06/2570"), txt("12345"), absent}, {}, {}},
        {"no date cell", {txt("1100000000010"), absent, txt("12345"), absent}, {}, {}},
        {"no unit cell", {txt("1100000000011"), txt("15/06/2570"), absent, absent}, {}, {}},
        {"before today", {txt("1100000000012"), txt("15/06/2564"), txt("12345"), absent}, "2021-06-15", {}},
        {"Common-Era year",
         {txt("1100000000013"), txt("15/06/2021"), txt("12345"), absent},
         "1478-06-15",
         {}},
        {"year above 2200",
         {txt("1100000000014"), txt("15/06/3107"), txt("12345"), absent},
         "2021-06-15",
         {}},
        {"29 February above 2200",
         {txt("1100000000015"), txt("29/02/3107"), txt("12345"), absent},
         "2021-02-28",
         {}},
        {"corrected once, still ahead",
         {txt("1100000000016"), txt("15/06/3200"), txt("12345"), txt("8")},
         "2114-06-15",
         "8"},
        {"no such day", {txt("1100000000017"), txt("31/04/2564"), txt("12345"), absent}, "1899-12-30", {}},
        {"today", {txt("1100000000018"), txt("1/3/2565"), txt("12345"), absent}, "2022-03-01", {}},
        {"tomorrow, hour 0",
         {txt("1100000000019"), txt("2/3/2565"), txt("12345"), txt("0")},
         "2022-03-02",
         ""},
        // A row without "/" in its date follows a booked row: it must not take that row's date.
        {"no '/' after a booked row",
         {txt("1100000000020"), txt("2570-06-15"), txt("12345"), txt("09:00")},
         "1899-12-30",
         {}},
        {"date and time values",
         {txt("1100000000021"), num(serial(2027, 6, 15), dateFormat), txt("12345"), num(0.396, "h:mm")},
         "2027-06-15",
         "9"},
        {"date value with a time of day",
         {txt("1100000000022"), num(serial(2027, 6, 15) + 0.396, dateFormat), txt("12345"), absent},
         "1899-12-30",
         {}},
    };
    QStringList expectedLog;
    std::vector<Booking> expectedBookings;
    int index = 0;
    for (const auto& c : cases) {
        putRow(host.book, 1, index, c.row);
        // The one non-text CID in the cases is the number 1100000000002, and the run is expected
        // to log it without a decimal part.
        const QString cid = c.row.cid.kind == Value::Text ? c.row.cid.text.trimmed() : "1100000000002";
        if (c.logged)
            expectedLog.append("Processing ... " + cid + " : " + *c.logged);
        if (c.bookedTime) {
            const QDate date = QDate::fromString(*c.logged, Qt::ISODate);
            // The result cell name is sheet 1, column C, and the row index plus one, so case 0
            // books "1!C1".
            expectedBookings.push_back({cid,
                                        c.row.hospital.kind == Value::Text ? c.row.hospital.text : "12345",
                                        TDateTime(QDate(1899, 12, 30).daysTo(date)),
                                        QStringLiteral("1!C%1").arg(index + 1), *c.bookedTime});
        }
        ++index;
    }
    run();
    EXPECT_EQ(host.log, expectedLog);
    EXPECT_EQ(bookings, expectedBookings);
    // Exactly one pause per booked row and none for rows only logged or skipped.
    EXPECT_EQ(host.pauses, int(expectedBookings.size()));
    EXPECT_EQ(host.runningCalls, std::vector<bool>({true, false}));
    // Every visited row, qualifying or not, gets a result cell, even the one without a CID.
    for (int row = 0; row < index; ++row) {
        SCOPED_TRACE(cases[row].name);
        EXPECT_TRUE(hasResultCell(row));
    }
}

TEST_F(BatchRunTest, AnErrorEndsTheRunAfterRestoringTheWindow) {
    // QString::arg appends the row digit to twelve characters, giving thirteen-character CIDs
    // 1100000000000 to 1100000000005.
    for (int row = 0; row < 6; ++row)
        putRow(host.book, 1, row, futureRow(QStringLiteral("110000000000%1").arg(row)));
    // The third booking throws before its pause, so only two pauses happen while three rows were
    // logged.
    throwOnBooking = 3;
    EXPECT_THROW(run(), std::runtime_error);
    EXPECT_EQ(bookings.size(), 3u);
    EXPECT_EQ(host.log.size(), 3);
    EXPECT_EQ(host.pauses, 2);
    // Running is switched back off and "idle" is the last event even though the run ended by an
    // exception.
    EXPECT_EQ(host.runningCalls, std::vector<bool>({true, false}));
    EXPECT_EQ(host.events.last(), "idle");
    // Rows after the failing one are never visited, so they get no result cell.
    for (int row = 3; row < 6; ++row)
        EXPECT_FALSE(hasResultCell(row)) << row;
}

TEST_F(BatchRunTest, ReadsTheColumnChoicesAgainForEachRow) {
    // onPause changes the host after the first row is booked, so each case shows how the second
    // row reads the changed column choices. The choice index 13 lies past column M (index 12), and
    // the expected events treat it like a cleared choice. With the CID moved to F, the second
    // row's spare value 2200000000001 becomes its CID.
    struct Case {
        const char* name;
        std::function<void(FakeRunHost&)> change;
        QStringList after; // events after the pause of the first booked row
    } cases[] = {
        {"CID column moved",
         [](FakeRunHost& h) { h.choices[0] = 5; },
         {"create 1!C2", "log: Processing ... 2200000000001 : 2027-06-15", "write 1!C2: booked", "pause",
          "idle"}},
        {"CID choice cleared", [](FakeRunHost& h) { h.choices[0] = -1; }, {"create 1!C2", "idle"}},
        {"CID choice beyond M", [](FakeRunHost& h) { h.choices[0] = 13; }, {"create 1!C2", "idle"}},
        {"result choice cleared", [](FakeRunHost& h) { h.choices[2] = -1; }, {"idle"}},
        {"result choice beyond M", [](FakeRunHost& h) { h.choices[2] = 13; }, {"idle"}},
        {"result moved onto the CID column",
         [](FakeRunHost& h) { h.choices[2] = 0; },
         {"create 1!A2", "log: Processing ... 1100000000002 : 2027-06-15", "write 1!A2: booked", "pause",
          "idle"}},
        {"time choice cleared",
         [](FakeRunHost& h) { h.choices[4] = -1; },
         {"create 1!C2", "log: Processing ... 1100000000002 : 2027-06-15", "write 1!C2: booked", "pause",
          "idle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeRunHost();
        host.book.addSheet(QStringLiteral("Other"));
        host.book.addSheet(QStringLiteral("Booking"));
        host.book.setActiveSheetIndex(1);
        putRow(host.book, 1, 0, futureRow("1100000000001", "13:00"));
        putRow(host.book, 1, 1, futureRow("1100000000002", "13:00"));
        host.onPause = [&](int) { c.change(host); };
        bookings.clear();
        run();
        EXPECT_EQ(eventsAfterFirstPause(), c.after);
        // The time text is read from the row's own time cell, or empty without a time column.
        if (bookings.size() == 2) {
            // Both rows have "13:00", booked as hour "13"; clearing the time choice makes the
            // second booking's time empty.
            EXPECT_EQ(bookings[1].time, std::string(c.name) == "time choice cleared" ? "" : "13");
        }
    }
}

TEST_F(BatchRunTest, WorkbookChangesBetweenRowsNeverReachGoneRowsOrCells) {
    // The change happens at the first pause only (n == 1), after row 0 has been booked. In the
    // first three cases the run stops with "idle": a replaced workbook is told apart by the bumped
    // generation, and a cleared workbook or removed rows by what is no longer there.
    struct Case {
        const char* name;
        std::function<void(FakeRunHost&)> change;
        QStringList after;
    } cases[] = {
        {"another workbook loaded",
         [](FakeRunHost& h) {
             wb::Workbook other;
             // Same shape as the one it replaces: only the generation tells them apart.
             other.addSheet(QStringLiteral("New"));
             other.addSheet(QStringLiteral("New 2"));
             for (int row = 0; row < 4; ++row)
                 putRow(other, 1, row, futureRow("3300000000001"));
             h.book = std::move(other);
             ++h.generation;
         },
         {"idle"}},
        {"sheet gone with the generation unchanged",
         [](FakeRunHost& h) { h.book = wb::Workbook(); },
         {"idle"}},
        {"rows removed", [](FakeRunHost& h) { h.book.sheet(1).setRows({}); }, {"idle"}},
        {"next row rebuilt elsewhere in memory",
         [](FakeRunHost& h) {
             // Rows are rebuilt at indices 1 and 3: index 1 gets a new CID and is booked in place
             // of the old row, while index 3 has no cells and only receives its result cell
             // ("create 1!C4").
             std::vector<wb::Row> rows;
             rows.emplace_back(1, std::vector<wb::Cell>{});
             rows.emplace_back(3, std::vector<wb::Cell>{});
             h.book.sheet(1).setRows(std::move(rows));
             putRow(h.book, 1, 1, futureRow("4400000000001"));
         },
         {"create 1!C2", "log: Processing ... 4400000000001 : 2027-06-15", "write 1!C2: booked", "pause",
          "create 1!C4", "idle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeRunHost();
        host.book.addSheet(QStringLiteral("Other"));
        host.book.addSheet(QStringLiteral("Booking"));
        host.book.setActiveSheetIndex(1);
        for (int row = 0; row < 4; ++row)
            putRow(host.book, 1, row, futureRow(QStringLiteral("110000000000%1").arg(row)));
        host.onPause = [&](int n) {
            if (n == 1)
                c.change(host);
        };
        run();
        EXPECT_EQ(eventsAfterFirstPause(), c.after);
    }
}

/*
 * Drives SlotBooking::confirm against a FakeRunHost that answers GET paths from a table and
 * records each cell write, log line, request and its token. A run writes the processing text to
 * the result cell, then asks for the person's target record, then the hospital's slots for the
 * date and person type, then confirms one slot, logging between steps and writing an outcome at
 * the end. An unanswered or non-JSON target request writes the connection error text. A later
 * unanswered request leaves the processing text, and JSON of the wrong shape throws out of
 * confirm.
 */
#include "app/BookingRun.h"
#include "platform/json/Json.h"
#include "tests/app/FakeRunHost.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace sabrel::app;
using sabrel::test::FakeRunHost;

using sabrel::test::u8;
namespace {

const QString kCid = QStringLiteral("1234567890123");
const QString kHospital = QStringLiteral("12345");
const TDateTime kDate = 44362;  // 2021-06-15
// Sheet index, row and column, counted from zero, as resultText reads them back; the fixture
// creates row 1 so the cell exists before the run writes it.
const CellRef kResult{0, 1, 4}; // E2

// The paths carry the CID and hospital code as given, unencoded, so a scripted answer is found
// only when the request text matches exactly.
const QString kTargetPath = QStringLiteral("/api/ImmunizationTarget?cid=1234567890123&hospital_code=12345");
// person_type_id comes from the target answer; vaccine_plan_no is 1 in every slot path here.
QString slotPath(const QString& personType) {
    return "/api/ImmunizationHospitalSlot?Action=GetHospitalSlotByDate&hospital_code=12345&date=2021-06-15"
           "&person_type_id=" +
           personType + "&vaccine_plan_no=1";
}
// slot_time is the chosen slot's hour as a plain number taken from its time: 09:00:00 gives 9 and
// 13:30:00 gives 13.
QString confirmPath(const QString& slotHour) {
    return "/api/ImmunizationHospitalSlot?Action=ConfirmAppointmentSlot&cid=1234567890123&hospital_code=12345"
           "&date=2021-06-15&slot_time=" +
           slotHour;
}

// Written to the result cell before the first request; it stays there whenever a run ends without
// an outcome, such as an unanswered slot or confirmation request or an answer that throws.
const QString kProcessing = u8("กำลังประมวลผล");
// A person of type 2 with no booking yet, so the run goes on to ask for slots.
const char* kTarget = R"({"result":{"person":{"person_type_id":2},"confirm_appointment_slot_count":0}})";
// Three slots; with no preferred hour the first, 09:00:00, is chosen and confirmed as slot_time 9.
const char* kSlots = R"({"result":[{"time":"09:00:00"},{"time":"13:00:00"},{"time":"14:00:00"}]})";
// A confirmation naming slot 1234, which both the log line and the success text echo.
const char* kConfirmed = R"({"hospital_appointment_slot_id":1234})";

// The log line written once the target answer gives a person type, which it echoes at the end.
QString checkLine(const QString& personType = QStringLiteral("2")) {
    return "Check Date : 2021-06-15 for CID : 1234567890123 to hospital_code : 12345 person_type_id : " +
           personType;
}

class SlotBookingTest : public ::testing::Test {
protected:
    // Every case writes to E2, so Sheet1 and its row 1 must exist before the run.
    SlotBookingTest() { host.book.addSheet(QStringLiteral("Sheet1")).createRow(1); }

    // Scripts the three answers; a null pointer leaves that request without an answer (a timeout).
    void script(const char* target, const char* slotBody, const char* confirm,
                const QString& personType = QStringLiteral("2"),
                const QString& slotHour = QStringLiteral("9")) {
        if (target)
            host.answers.insert(kTargetPath, u8(target));
        if (slotBody)
            host.answers.insert(slotPath(personType), u8(slotBody));
        // Answers are keyed by the whole path, so a request for another person type or hour also
        // goes unanswered; a wrong choice of slot therefore shows up as a run that keeps the
        // processing text.
        if (confirm)
            host.answers.insert(confirmPath(slotHour), u8(confirm));
    }
    // An empty time means no preferred hour, so the first offered slot is taken.
    void book(const QString& time = QString()) {
        SlotBooking(host).confirm(kCid, kHospital, kDate, kResult, time);
    }
    QString resultText() const { return host.book.sheet(0).row(1)->cell(4)->text(); }

    FakeRunHost host;
};

} // namespace

// The processing text is written before any request, and each log line follows the answer it
// reports on.
TEST_F(SlotBookingTest, BooksThePreferredHourWithAFreshTokenForEachRequest) {
    script(kTarget, kSlots, kConfirmed, "2", "13");
    book(QStringLiteral("13"));

    EXPECT_EQ(host.events, QStringList({
                               "write E2: " + kProcessing,
                               "get: " + kTargetPath,
                               "log: " + checkLine(),
                               "get: " + slotPath("2"),
                               "log: Slot Time Count : 3",
                               "log: Processing slot time > 13:00:00",
                               "get: " + confirmPath("13"),
                               "log: Confirm Slot ID : 1234",
                               "write E2: " + u8("จองสำเร็จ : 1234"),
                           }));
    // The three requests are target, slots and confirmation, in that order.
    ASSERT_EQ(host.requests.size(), 3u);
    // The fake host's default token changes with each request, so these show that the token is
    // fetched again for every request.
    EXPECT_EQ(host.requests[0].token, "token1");
    EXPECT_EQ(host.requests[1].token, "token2");
    EXPECT_EQ(host.requests[2].token, "token3");
    EXPECT_EQ(resultText(), u8("จองสำเร็จ : 1234"));
}

// Only the target request is made: nothing is scripted for it, so it goes unanswered and the
// connection error text goes to A1.
TEST(SlotBooking, SendsTheTokenWithoutBlanksAtItsEndsAndTheValuesUnencoded) {
    FakeRunHost host;
    host.book.addSheet(QStringLiteral("Sheet1")).createRow(0);
    // The spaces and the line break at the ends are dropped, while the space inside stays.
    host.token = QStringLiteral(" eyJ.a b\r\n");
    SlotBooking(host).confirm(QStringLiteral("12345 67&9012"), QStringLiteral("1/2 3"), 44362, {0, 0, 0}, {});
    ASSERT_EQ(host.requests.size(), 1u);
    // The space, the ampersand and the slash go into the path as given.
    EXPECT_EQ(host.requests[0].path, "/api/ImmunizationTarget?cid=12345 67&9012&hospital_code=1/2 3");
    EXPECT_EQ(host.requests[0].token, "eyJ.a b");
    EXPECT_EQ(host.book.sheet(0).row(0)->cell(0)->text(), "Endpoint Connection Error !");
}

// No request could carry such a token: the run ends at once instead of waiting out each request.
TEST(SlotBooking, ATokenWithALineBreakInsideEndsTheRunBeforeAnyRequest) {
    // A line feed, a CR LF pair or a NUL inside the token; the second token's trailing CR LF alone
    // would be trimmed, but its inner pair remains.
    for (const QString& token : {QStringLiteral("eyJ.a\nb.c"), QStringLiteral("eyJ.a\r\nb.c\r\n"),
                                 QStringLiteral("eyJ.a") + QChar(0) + QStringLiteral("b")}) {
        FakeRunHost host;
        host.book.addSheet(QStringLiteral("Sheet1")).createRow(0);
        host.token = token;
        try {
            SlotBooking(host).confirm(QStringLiteral("1234567890123"), QStringLiteral("12345"), 44362,
                                      {0, 0, 0}, {});
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), sabrel::app::kTokenWithLineBreak);
        }
        EXPECT_TRUE(host.requests.empty());
        // The processing text is written before the token is checked, so it is the only write.
        EXPECT_EQ(host.book.sheet(0).row(0)->cell(0)->text(), kProcessing);
    }
}

// Each answer's shape decides the written outcome, the log lines and how many requests were made
// before the run stopped.
TEST_F(SlotBookingTest, WritesTheOutcomeOfEachAnswer) {
    const QString slotTimeLine = QStringLiteral("Processing slot time > 09:00:00");
    struct Case {
        const char* name;
        const char* target;
        const char* slotBody;
        const char* confirm;
        QString outcome;
        QStringList log;
        // Requests made: 1 when the run stops at the target answer, 2 when it stops at the slots,
        // 3 when a confirmation was asked for.
        std::size_t requests;
        // The person type the target answer gives, which the slot path must carry for its scripted
        // answer to be found.
        QString personType = QStringLiteral("2");
    } cases[] = {
        {"target timeout", nullptr, kSlots, kConfirmed, "Endpoint Connection Error !", {}, 1},
        {"target not JSON",
         "<html>502 Bad Gateway</html>",
         kSlots,
         kConfirmed,
         "Endpoint Connection Error !",
         {},
         1},
        {"target null", "null", kSlots, kConfirmed, kProcessing, {}, 1},
        {"target empty object", " {} ", kSlots, kConfirmed, kProcessing, {}, 1},
        {"no person, message in lower case",
         R"({"result":{"status":1},"message":"ไม่พบข้อมูล"})",
         kSlots,
         kConfirmed,
         u8("ไม่พบข้อมูล"),
         {},
         1},
        {"no person, Message a number", R"({"result":{},"Message":404})", kSlots, kConfirmed, "404", {}, 1},
        {"no person, no Message", R"({"result":{"person_type_id":2}})", kSlots, kConfirmed, "Error", {}, 1},
        {"person without person_type_id",
         R"({"result":{"person":{"PERSON_TYPE":2}}})",
         kSlots,
         kConfirmed,
         u8("ไม่มีข้อมูลกลุ่มเป้าหมาย"),
         {},
         1},
        {"booked already",
         R"({"result":{"person":{"person_type_id":2},"confirm_appointment_slot_count":1,
             "confirm_appointment_slot":[{"appointment_date":"2021-06-20","appointment_time":"10:00"},{}]}})",
         kSlots,
         kConfirmed,
         u8("มีข้อมูลการจองแล้ว : 2021-06-20 10:00"),
         {},
         1},
        {"booked already, count as text",
         R"({"result":{"person":{"person_type_id":2},"Confirm_Appointment_Slot_Count":"2",
             "confirm_appointment_slot":[{"appointment_date":"d","appointment_time":""}]}})",
         kSlots,
         kConfirmed,
         u8("มีข้อมูลการจองแล้ว : d "),
         {},
         1},
        {"count null",
         R"({"result":{"person":{"person_type_id":2},"confirm_appointment_slot_count":null}})",
         kSlots,
         kConfirmed,
         u8("จองสำเร็จ : 1234"),
         {checkLine(), "Slot Time Count : 3", slotTimeLine, "Confirm Slot ID : 1234"},
         3},
        {"count absent, person type as text",
         R"({"result":{"person":{"person_type_id":"3"}}})",
         kSlots,
         kConfirmed,
         u8("จองสำเร็จ : 1234"),
         {checkLine("3"), "Slot Time Count : 3", slotTimeLine, "Confirm Slot ID : 1234"},
         3,
         "3"},
        {"slot timeout", kTarget, nullptr, kConfirmed, kProcessing, {checkLine()}, 2},
        {"slotBody without result", kTarget, R"({"Message":"x"})", kConfirmed, kProcessing, {checkLine()}, 2},
        {"no slot",
         kTarget,
         R"({"result":[]})",
         kConfirmed,
         u8("ไม่มี Slot ว่าง"),
         {checkLine(), "Slot Time Count : 0"},
         2},
        {"confirmation timeout",
         kTarget,
         kSlots,
         nullptr,
         kProcessing,
         {checkLine(), "Slot Time Count : 3", slotTimeLine},
         3},
        {"confirmation empty object",
         kTarget,
         kSlots,
         "{}",
         u8("จองไม่สำเร็จ "),
         {checkLine(), "Slot Time Count : 3", slotTimeLine},
         3},
        {"confirmation with message",
         kTarget,
         kSlots,
         R"({"message":"Slot เต็ม"})",
         u8("จองไม่สำเร็จ : Slot เต็ม"),
         {checkLine(), "Slot Time Count : 3", slotTimeLine},
         3},
        {"slot id as text",
         kTarget,
         kSlots,
         R"({"Hospital_Appointment_Slot_Id":"77","Message":"ok"})",
         u8("จองสำเร็จ : 77"),
         {checkLine(), "Slot Time Count : 3", slotTimeLine, "Confirm Slot ID : 77"},
         3},
    };
    // Keys such as Message, Confirm_Appointment_Slot_Count and Hospital_Appointment_Slot_Id match
    // in any case, and counts and ids may come as numbers or digit texts; a null or absent booking
    // count means no booking, while a count above zero writes the first booking's date and time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh host for each case, since answers, log, writes and requests build up; its
        // workbook starts empty, so the sheet and row are made again.
        host = FakeRunHost();
        host.book.addSheet(QStringLiteral("Sheet1")).createRow(1);
        script(c.target, c.slotBody, c.confirm, c.personType);
        book();
        EXPECT_EQ(resultText(), c.outcome);
        // Every run writes the processing text first; a second write happens only when an outcome
        // is written, so a case expecting the processing text expects one write.
        EXPECT_EQ(host.cellWrites.first(), kProcessing);
        EXPECT_EQ(host.cellWrites.size(), c.outcome == kProcessing ? 1 : 2);
        EXPECT_EQ(host.log, c.log);
        EXPECT_EQ(host.requests.size(), c.requests);
    }
}

// With a preferred hour, the slot chosen is one whose time is that hour with zero minutes and
// seconds, compared as numbers so that 08 matches 8; a time without seconds or with a trailing
// space never matches, and an hour not offered falls back to the first slot.
TEST_F(SlotBookingTest, ChoosesThePreferredHourWhenOfferedElseTheFirstSlot) {
    const char* morning = R"({"result":[{"time":"07:00:00"},{"time":"08:00:00"},{"time":"09:00:00"}]})";
    struct Case {
        QString time;
        const char* slotBody;
        QString chosen;
        QString slotHour;
    } cases[] = {
        {"", morning, "07:00:00", "7"},
        {"0", morning, "07:00:00", "7"},
        {"7", morning, "07:00:00", "7"},
        {"22", morning, "07:00:00", "7"},
        {"abc", morning, "07:00:00", "7"},
        {"8", morning, "08:00:00", "8"},
        {"08", morning, "08:00:00", "8"},
        {"9", morning, "09:00:00", "9"},
        {"21", morning, "07:00:00", "7"}, // not offered
        {"21", R"({"result":[{"time":"20:00:00"},{"time":"21:00:00"}]})", "21:00:00", "21"},
        {"13", R"({"result":[{"time":"12:00:00"},{"time":"13:00"}]})", "12:00:00", "12"}, // no seconds
        {"10", R"({"result":[{"time":"10:00:00"},{"time":"10:00:00"}]})", "10:00:00", "10"},
        {"10", R"({"result":[{"time":"09:00:00"},{"Time":"10:00:00"}]})", "10:00:00", "10"},
        {"10", R"({"result":[{"time":"09:00:00"},{"time":"10:00:00 "}]})", "09:00:00", "9"},
        {"", R"({"result":[{"time":"8:00:00"}]})", "8:00:00", "0"}, // "8:" is no number
        {"", R"({"result":[{"time":"13:30:00"}]})", "13:30:00", "13"},
        {"", R"({"result":[{"time":"09:00:00"},{"time":5}]})", "09:00:00", "9"}, // later slotBody not read
    };
    // The hour sent as slot_time is read from the chosen time's first two characters, so 8:00:00
    // gives 0 while 13:30:00 gives 13; without a preferred hour only the first slot's time is
    // read, so a number in a later slot does no harm.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time.toStdString() + " " + c.slotBody);
        host = FakeRunHost();
        host.book.addSheet(QStringLiteral("Sheet1")).createRow(1);
        // The confirmation is scripted for the hour expected, so the success text checked below
        // appears only when that hour was sent.
        script(kTarget, c.slotBody, kConfirmed, "2", c.slotHour);
        book(c.time);
        ASSERT_EQ(host.requests.size(), 3u);
        EXPECT_EQ(host.requests[2].path, confirmPath(c.slotHour));
        EXPECT_TRUE(host.log.contains("Processing slot time > " + c.chosen));
        EXPECT_EQ(resultText(), u8("จองสำเร็จ : 1234"));
    }
}

// Unlike a body that is not JSON, which writes the connection error text, JSON of the wrong shape
// throws out of confirm, and the log shows how far the run got.
TEST_F(SlotBookingTest, AnswersThatCannotBeReadEndTheRun) {
    // One slot at 08:00:00, which the script below confirms as slot_time 8.
    const char* morning = R"({"result":[{"time":"08:00:00"}]})";
    struct Case {
        const char* name;
        const char* target;
        const char* slotBody;
        const char* confirm;
        QString time;
        bool conversion; // a ConversionError rather than any other error of the JSON layer
        QStringList log;
    } cases[] = {
        {"target a bare text", R"("result")", kSlots, kConfirmed, "", false, {}},
        {"target a number", "42", kSlots, kConfirmed, "", false, {}},
        {"target result a number", R"({"result":5})", kSlots, kConfirmed, "", false, {}},
        {"target Message null", R"({"result":{},"Message":null})", kSlots, kConfirmed, "", true, {}},
        {"person null", R"({"result":{"person":null}})", kSlots, kConfirmed, "", false, {}},
        {"person a text", R"({"result":{"person":"x"}})", kSlots, kConfirmed, "", false, {}},
        {"person_type_id null",
         R"({"result":{"person":{"person_type_id":null}}})",
         kSlots,
         kConfirmed,
         "",
         true,
         {}},
        {"person_type_id letters",
         R"({"result":{"person":{"person_type_id":"abc"}}})",
         kSlots,
         kConfirmed,
         "",
         true,
         {}},
        {"count of letters",
         R"({"result":{"person":{"person_type_id":2},"confirm_appointment_slot_count":"x"}})",
         kSlots,
         kConfirmed,
         "",
         true,
         {}},
        {"booking list missing",
         R"({"result":{"person":{"person_type_id":2},"confirm_appointment_slot_count":1}})",
         kSlots,
         kConfirmed,
         "",
         false,
         {}},
        {"booking list empty",
         R"({"result":{"person":{"person_type_id":2},"confirm_appointment_slot_count":1,
             "confirm_appointment_slot":[]}})",
         kSlots,
         kConfirmed,
         "",
         false,
         {}},
        {"booking date a number",
         R"({"result":{"person":{"person_type_id":2},"confirm_appointment_slot_count":1,
             "confirm_appointment_slot":[{"appointment_date":20210620,"appointment_time":"10:00"}]}})",
         kSlots,
         kConfirmed,
         "",
         true,
         {}},
        {"slot result null", kTarget, R"({"result":null})", kConfirmed, "", false, {checkLine()}},
        {"slot result a text", kTarget, R"({"result":"none"})", kConfirmed, "", false, {checkLine()}},
        {"slot a number",
         kTarget,
         R"({"result":[7]})",
         kConfirmed,
         "",
         false,
         {checkLine(), "Slot Time Count : 1"}},
        {"first slot without time",
         kTarget,
         R"({"result":[{"start":"08:00:00"}]})",
         kConfirmed,
         "",
         true,
         {checkLine(), "Slot Time Count : 1"}},
        {"later slot time a number after a match",
         kTarget,
         R"({"result":[{"time":"08:00:00"},{"time":9}]})",
         kConfirmed,
         "8",
         true,
         {checkLine(), "Slot Time Count : 2"}},
        {"slot id null",
         kTarget,
         morning,
         R"({"hospital_appointment_slot_id":null})",
         "",
         true,
         {checkLine(), "Slot Time Count : 1", "Processing slot time > 08:00:00"}},
        {"slot id letters",
         kTarget,
         morning,
         R"({"hospital_appointment_slot_id":"abc"})",
         "",
         true,
         {checkLine(), "Slot Time Count : 1", "Processing slot time > 08:00:00"}},
        {"confirmation Message a number",
         kTarget,
         morning,
         R"({"Message":500})",
         "",
         true,
         {checkLine(), "Slot Time Count : 1", "Processing slot time > 08:00:00"}},
        {"confirmation a bare text",
         kTarget,
         morning,
         R"("ok")",
         "",
         false,
         {checkLine(), "Slot Time Count : 1", "Processing slot time > 08:00:00"}},
    };
    // With a preferred hour, every slot's time is read even after a match, so a number in a later
    // slot throws after the count is logged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeRunHost();
        host.book.addSheet(QStringLiteral("Sheet1")).createRow(1);
        // The confirmation is keyed to hour 8, the morning slot, so the confirmation cases reach
        // the answer they test.
        script(c.target, c.slotBody, c.confirm, "2", "8");
        if (c.conversion)
            EXPECT_THROW(book(c.time), sabrel::json::ConversionError);
        else
            EXPECT_THROW(book(c.time), sabrel::json::Error);
        // Nothing but the processing text is written, because the error leaves confirm before any
        // outcome.
        EXPECT_EQ(host.cellWrites, QStringList{kProcessing});
        EXPECT_EQ(host.log, c.log);
    }
}

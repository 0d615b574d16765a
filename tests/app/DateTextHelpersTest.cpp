#include "app/DateTextHelpers.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

using namespace sabrel::app;
using sabrel::test::u8;

namespace {

const QString kBlank = QStringLiteral(" ");

// Date value of a calendar date, worked out independently of the code under test.
TDateTime serial(int y, int m, int d) {
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

} // namespace

TEST(LeftZeroPad, PadsToTheWidthOnly) {
    struct Case {
        QString text;
        int width;
        QString out;
    } cases[] = {
        {"8", 2, "08"}, {"13", 2, "13"}, {"123", 2, "123"}, {"", 2, "00"},
        {"7", 0, "7"},  {"7", -3, "7"},  {"", 0, ""},       {"5", 4, "0005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " to " + std::to_string(c.width));
        EXPECT_EQ(LeftZeroPad(c.text, c.width), c.out);
    }
}

TEST(GetColonField, EmptyFieldsDifferFromMissingOnes) {
    struct Case {
        QString text;
        int index;
        QString out;
    } cases[] = {
        {"a:b:c", 2, "b"},
        {"a:b:c", 4, kBlank},
        {"a::c", 2, ""},
        {"a:b:", 3, ""},
        {":a:b", 1, "a"},
        {"abc", 1, "abc"},
        {"a", 1, kBlank},  // the text must be longer than the field number
        {"ab", 2, kBlank}, // no second field, and too short anyway
        {"", 1, kBlank},
        {"1:2:3:4:5:6:7:8:9:10:11", 10, "10"},
        {"1:2:3:4:5:6:7:8:9:10:11", 11, kBlank},
        {"1:2:3:4:5:6:7:8:9:10:11:12", 9, "9"},
        {"a:b", 0, kBlank},
        {"a:b", -1, kBlank},
        {":::", 2, ""},
        {"::", 2, kBlank}, // present but empty, yet the text is not longer than 2
        {"xy:", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " field " + std::to_string(c.index));
        EXPECT_EQ(GetColonField(c.text, c.index), c.out);
    }
}

TEST(GetColonField, LeavesTheCallersTextAlone) {
    const QString text = QStringLiteral(":a:b");
    EXPECT_EQ(GetColonField(text, 1), "a");
    EXPECT_EQ(text, ":a:b");
}

TEST(ThaiDateStrToDate, ReadsBuddhistEraDatesAndGivesZeroForNoDate) {
    struct Case {
        QString text;
        TDateTime out;
    } cases[] = {
        {"15/06/2564", 44362},
        {"1/1/2564", 44197},
        {"29/02/2563", 43890},
        {"29/02/2564", 0},
        {"31/04/2564", 0},
        {"15/06/2021", serial(1478, 6, 15)}, // a Common-Era year is read as Buddhist era all the same
        {"1/1/544", serial(1, 1, 1)},
        {"31/12/10542", serial(9999, 12, 31)},
        {"1/1/10543", 0},
        {"1/1/543", 0},
        {"1/1/66080", serial(1, 1, 1)}, // the year reduced to 16 bits
        {"1/65537/2564", 44197},        // the month reduced to 16 bits
        {"15/06", 0},                   // the missing year reads as 0, and 0 - 543 is no year
        {"15//2564", 0},                // an empty field
        {"15/06/", 0},                  // an empty field
        {"15/06/2564 10:30", 0},        // the year field is "2564 10"
        {" 15/ 06/ 2564", 44362},       // leading blanks are allowed
        {"15 /06/2564", 0},             // a trailing blank is not
        {":15/06/2564", 44362},         // the leading ":" is dropped
        {"15/06/2564/1", 44362},        // later fields are ignored
        {"15-06-2564", 0},
        {"+15/$6/2564", 44362},              // sign and hexadecimal forms of the number reading
        {"29/02/2143", serial(1600, 2, 29)}, // divisible by 400: a leap year
        {"29/02/2443", 0},                   // 1900: divisible by 100 only
        {"15/06/-2147483648", 0},            // no overflow in the era offset
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ThaiDateStrToDate(c.text), c.out);
    }
}

TEST(DateValues, FormatAsIsoDates) {
    struct Case {
        TDateTime value;
        QString out;
    } cases[] = {
        {0, "1899-12-30"},
        {44362, "2021-06-15"},
        {44362.75, "2021-06-15"},
        {serial(1, 1, 1), "0001-01-01"},
        {serial(9999, 12, 31), "9999-12-31"},
        {-1.5, "1899-12-29"}, // whole days count, the fraction is the time of day only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IsoDateText(c.value), c.out);
    }
    for (TDateTime outside : {serial(1, 1, 1) - 1, serial(9999, 12, 31) + 1, 1e300, -1e300})
        EXPECT_EQ(IsoDateText(outside), "") << outside;
    EXPECT_EQ(ValueOfDate(QDate(2021, 6, 15)), 44362);
    EXPECT_EQ(DateOfValue(44362), QDate(2021, 6, 15));
}

TEST(HourOfTimeText, TakesTheLeadingDigitsWhateverFollows) {
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {"09:00", "9"},
        {"13:00", "13"},
        {"21:30", "21"},
        {"9", "9"},
        {"13", "13"},
        {"9:30:00", "9"},   // a time value as the cell text shows it
        {" 10:00\t", "10"}, // blanks around the text
        // Separators other than ":" and words after the hour.
        {"09.00", "9"},
        {"9.30", "9"},
        {u8("9 น."), "9"},
        {"9h", "9"},
        {"9am", "9"},
        {"1 0:00", "1"},
        {"15/6/2565 9:30:00", "15"}, // a date with a time in the time column: its day leads
        // Three or four digits without a separator: hours and minutes.
        {"0900", "9"},
        {"1330", "13"},
        {"930", "9"},
        {"0900 น.", "9"},
        {"2359", "23"},
        // Thai digits by their values, alone or mixed with ASCII ones.
        {u8("๙:00"), "9"},
        {u8("๑๓.๓๐"), "13"},
        {u8("๐๙๐๐"), "9"},
        {u8("1๐:00"), "10"},
        // No hour: hour 0, above 23, more than four digits, or no leading digit.
        {"0", ""},
        {"00:30", ""},
        {"0030", ""},
        {"24:00", ""},
        {"2400", ""},
        {"99", ""},
        {"09000", ""},
        {"123456789012345678901234567890", ""},
        {"", ""},
        {"-9:00", ""},
        {"+9", ""},
        {"abc", ""},
        {":30", ""},
        {u8("น. 9"), ""},
        {QString::fromUtf16(u"\uFF19:00"), ""}, // a full-width digit is no digit here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(HourOfTimeText(c.in), c.out);
    }
}

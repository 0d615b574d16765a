/*
 * Pins down the text cellText gives for a cell, which depends on the value type, the number format
 * of the cell's style and the workbook's date system, and how classifyNumberFormat sorts format
 * codes into Number, Date and Time. Each case builds a fresh Workbook, registers its format
 * through numberFormatStyle, sets the value and compares the result. The expected strings show
 * that format codes are not applied as written; only their kind matters. Dates come out as
 * d/m/yyyy with an optional h:mm:ss, times as h:mm:ss, and everything else as a plain number or as
 * the text itself.
 */
#include "platform/workbook/CellText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace sabrel::workbook;

namespace {

// Helpers that turn a value into a setter for the case table; the setter runs on a fresh cell
// inside the loop.
std::function<void(Cell&)> number(double v) {
    return [v](Cell& c) { c.setNumber(v); };
}
// The lambda captures the pointer, not the characters, so the string must outlive the setter,
// which string literals do.
std::function<void(Cell&)> text(const char* s) {
    return [s](Cell& c) { c.setText(QString::fromUtf8(s)); };
}

} // namespace

// One case per line of the cell-text rules, and the edges of each.
TEST(CellText, EveryKindOfContent) {
    // Each case carries a name for SCOPED_TRACE, a value setter, a format code, a date system and
    // the expected text, so one loop can cover every rule.
    struct Case {
        const char* what;
        std::function<void(Cell&)> set;
        // Only the kind of the code matters: 0.00, 0% and the currency codes leave 2.5, 0.25 and
        // 1234.5 as typed, and a scientific code is not mistaken for an era year.
        const char* format;
        // The same day sits 1462 serials apart in the two systems: 44362 under From1900 and 42900
        // under From1904 both give 15/6/2564, while under General 42900 stays a number.
        DateSystem system;
        // Years print 543 above the Gregorian year: serial 0 gives 30/12/2442, the first day of
        // year 1 gives 1/1/0544 and the last day of 9999 gives 31/12/10542. One day past that, or
        // before year 1, falls back to the number's own text.
        const char* out;
    } cases[] = {
        {"blank", [](Cell&) {}, "General", DateSystem::From1900, ""},
        {"blank with a date format", [](Cell& c) { c.setBlank(); }, "d/m/yyyy", DateSystem::From1900, ""},
        {"error", [](Cell& c) { c.setError(QStringLiteral("#DIV/0!")); }, "General", DateSystem::From1900,
         ""},
        {"text", text(" 15/06/2564 "), "General", DateSystem::From1900, " 15/06/2564 "},
        {"Thai text", text("จองสำเร็จ : 42"), "General", DateSystem::From1900, "จองสำเร็จ : 42"},
        {"text under a date format", text("abc"), "d/m/yyyy", DateSystem::From1900, "abc"},
        {"true", [](Cell& c) { c.setBoolean(true); }, "General", DateSystem::From1900, "TRUE"},
        {"false", [](Cell& c) { c.setBoolean(false); }, "General", DateSystem::From1900, "FALSE"},
        {"whole", number(42), "General", DateSystem::From1900, "42"},
        {"negative whole", number(-7), "General", DateSystem::From1900, "-7"},
        {"negative zero", number(-0.0), "General", DateSystem::From1900, "0"},
        {"13-digit CID", number(1234567890123), "General", DateSystem::From1900, "1234567890123"},
        {"13-digit CID shown as 0", number(3100600123456), "0", DateSystem::From1900, "3100600123456"},
        {"largest exact whole", number(9007199254740992.0), "General", DateSystem::From1900,
         "9007199254740992"},
        {"beyond exact wholes", number(1e16), "General", DateSystem::From1900, "1E16"},
        {"fraction", number(1.5), "General", DateSystem::From1900, "1.5"},
        {"fifteen digits", number(1.0 / 3), "General", DateSystem::From1900, "0.333333333333333"},
        {"sum that is not exact", number(0.1 + 0.2), "General", DateSystem::From1900, "0.3"},
        {"small", number(1e-5), "General", DateSystem::From1900, "1E-5"},
        {"format ignored", number(2.5), "0.00", DateSystem::From1900, "2.5"},
        {"percent ignored", number(0.25), "0%", DateSystem::From1900, "0.25"},
        {"scientific is no era year", number(1234.5), "0.00E+00", DateSystem::From1900, "1234.5"},
        {"currency, baht locale", number(1234.5), "[$฿-41E]#,##0.00", DateSystem::From1900, "1234.5"},
        {"currency, quoted symbol", number(99), "\"฿\"#,##0.00", DateSystem::From1900, "99"},
        {"currency, dollar", number(-3.25), "$#,##0.00_);($#,##0.00)", DateSystem::From1900, "-3.25"},
        {"date", number(44362), "d/m/yyyy", DateSystem::From1900, "15/6/2564"},
        {"date, Thai locale and year", number(44362), "[$-th-TH]d/m/bbbb", DateSystem::From1900, "15/6/2564"},
        {"date with a time of day", number(44362.5), "d/m/yyyy", DateSystem::From1900, "15/6/2564 12:00:00"},
        {"date-time format, midnight", number(44362), "yyyy-mm-dd hh:mm", DateSystem::From1900, "15/6/2564"},
        {"date-time format", number(44362.3), "m/d/yy h:mm", DateSystem::From1900, "15/6/2564 7:12:00"},
        {"month name", number(44197), "mmm-yy", DateSystem::From1900, "1/1/2564"},
        {"under half a millisecond is midnight", number(44362 + 0.0004 / 86400), "d/m/yyyy",
         DateSystem::From1900, "15/6/2564"},
        {"a millisecond is a time of day", number(44362 + 0.0011 / 86400), "d/m/yyyy", DateSystem::From1900,
         "15/6/2564 0:00:00"},
        {"rounds into the next day", number(44362 + (86400 - 0.0004) / 86400), "d/m/yyyy",
         DateSystem::From1900, "16/6/2564"},
        {"day zero", number(0), "d/m/yyyy", DateSystem::From1900, "30/12/2442"},
        {"before day zero", number(-1.25), "d/m/yyyy", DateSystem::From1900, "29/12/2442 6:00:00"},
        {"first day of year 1", number(-693593), "d/m/yyyy", DateSystem::From1900, "1/1/0544"},
        {"last day of year 9999", number(2958465), "d/m/yyyy", DateSystem::From1900, "31/12/10542"},
        {"beyond year 9999", number(2958466), "d/m/yyyy", DateSystem::From1900, "2958466"},
        {"before year 1", number(-693594.5), "d/m/yyyy", DateSystem::From1900, "-693594.5"},
        {"no number", number(std::nan("")), "d/m/yyyy", DateSystem::From1900, "NAN"},
        {"1904 date", number(42900), "d/m/yyyy", DateSystem::From1904, "15/6/2564"},
        {"1904 date with time", number(42900.75), "d/m/yyyy h:mm", DateSystem::From1904,
         "15/6/2564 18:00:00"},
        {"1904 plain number", number(42900), "General", DateSystem::From1904, "42900"},
        {"time", number(0.75), "h:mm", DateSystem::From1900, "18:00:00"},
        {"time of a date-time value", number(44362.3), "hh:mm:ss", DateSystem::From1900, "7:12:00"},
        {"time with AM/PM", number(0.5), "h:mm AM/PM", DateSystem::From1900, "12:00:00"},
        {"minutes and seconds", number(0.5 / 24), "mm:ss", DateSystem::From1900, "0:30:00"},
        {"elapsed hours", number(1.5), "[h]:mm", DateSystem::From1900, "12:00:00"},
        {"time rounds to the millisecond", number(0.99999999999), "h:mm:ss", DateSystem::From1900, "0:00:00"},
        {"1904 time", number(0.25), "h:mm:ss", DateSystem::From1904, "6:00:00"},
        {"formula, number",
         [](Cell& c) {
             // A formula cell prints its cached result, the value set after setFormula, so the
             // formula text never appears.
             c.setFormula(QStringLiteral("1+2"));
             c.setNumber(3);
         },
         "General", DateSystem::From1900, "3"},
        {"formula, date",
         [](Cell& c) {
             c.setFormula(QStringLiteral("TODAY()"));
             c.setNumber(44362);
         },
         "d/m/yyyy", DateSystem::From1900, "15/6/2564"},
        {"formula, text",
         [](Cell& c) {
             c.setFormula(QStringLiteral("\"a\"&\"b\""));
             c.setText(QStringLiteral("ab"));
         },
         "General", DateSystem::From1900, "ab"},
        {"formula, Boolean",
         [](Cell& c) {
             c.setFormula(QStringLiteral("1=1"));
             c.setBoolean(true);
         },
         "General", DateSystem::From1900, "TRUE"},
        {"formula, error",
         [](Cell& c) {
             // An error result prints as empty text, the same as a plain error cell.
             c.setFormula(QStringLiteral("1/0"));
             c.setError(QStringLiteral("#DIV/0!"));
         },
         "General", DateSystem::From1900, ""},
    };
    // A fresh Workbook per case keeps format ids and the date system from leaking into the next
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workbook wb;
        wb.setDateSystem(c.system);
        // Cell(0) is a cell in column 0; the style goes on before the value is set.
        Cell cell(0);
        // numberFormatStyle gives a style id within this workbook, which cellText looks up to find
        // the format code.
        cell.setStyle(wb.numberFormatStyle(QString::fromUtf8(c.format)));
        // A negative serial keeps its whole part as the day and uses the fraction's size as the
        // time: -1.25 is day -1, 29/12/2442, at 0.25 of a day, 6:00:00.
        c.set(cell);
        // Numbers keep up to 15 significant digits, so 1/3 gives 0.333333333333333 and 0.1 + 0.2
        // gives 0.3; wholes up to 2^53 print in full, but 1e16 becomes 1E16. Times round to the
        // millisecond first: 0.4 ms past midnight is a bare date, 1.1 ms shows 0:00:00, and
        // 0.99999999999 of a day is 86399999.999 ms, which rounds to a full day and wraps to
        // 0:00:00.
        EXPECT_EQ(cellText(wb, cell), QString::fromUtf8(c.out));
    }
}

// A style id the workbook never registered, here 999, is read as General, so the date serial
// prints as the plain number 44362.
TEST(CellText, StyleOutsideTheTableCountsAsGeneral) {
    Workbook wb;
    Cell cell(0);
    cell.setNumber(44362);
    cell.setStyle(999);
    EXPECT_EQ(cellText(wb, cell), QStringLiteral("44362"));
}

// Quoted text, backslash escapes, the character after * or _, and bracketed colours, conditions
// and currency tags do not make a code a date. A locale tag before d/mm/yyyy leaves it a Date, m
// beside s reads as minutes, and elapsed [h], [mm] or [ss] make a Time. A code with both date and
// time tokens is a Date. Empty or malformed codes (an unclosed quote or bracket, a trailing
// backslash) fall back to Number.
TEST(NumberFormat, Classification) {
    struct Case {
        const char* code;
        FormatKind kind;
    } cases[] = {
        {"General", FormatKind::Number},
        {"general;-General", FormatKind::Number},
        {"0", FormatKind::Number},
        {"#,##0.00", FormatKind::Number},
        {"0.00E+00", FormatKind::Number},
        {"##0.0e-0", FormatKind::Number},
        {"@", FormatKind::Number},
        {"#,##0;[Red]-#,##0", FormatKind::Number},
        {"[>=100]0;0.0", FormatKind::Number},
        {"0.0 \"days\"", FormatKind::Number},
        {"\"yyyy\"0", FormatKind::Number},
        {"0\\d", FormatKind::Number},
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", FormatKind::Number},
        {"*d0", FormatKind::Number},
        {"_h0", FormatKind::Number},
        {"[$฿-41E]#,##0.00", FormatKind::Number},
        {"[Blue]0", FormatKind::Number},
        {"t#,##0", FormatKind::Number},
        {"d/m/yyyy", FormatKind::Date},
        {"m/d/yy", FormatKind::Date},
        {"mmm-yy", FormatKind::Date},
        {"mmmm", FormatKind::Date},
        {"dddd", FormatKind::Date},
        {"[$-th-TH]d/m/bbbb", FormatKind::Date},
        {"[$-1070000]d/mm/yyyy;@", FormatKind::Date},
        {"[Red]yyyy-mm-dd", FormatKind::Date},
        {"ee", FormatKind::Date},
        {"yyyy-mm-dd hh:mm:ss", FormatKind::Date},
        {"d/m/yy h:mm AM/PM", FormatKind::Date},
        {"\"on\" d mmm", FormatKind::Date},
        {"h:mm", FormatKind::Time},
        {"hh:mm:ss.000", FormatKind::Time},
        {"h:mm AM/PM", FormatKind::Time},
        {"h A/P", FormatKind::Time},
        {"mm:ss", FormatKind::Time},
        {"mm:ss.0", FormatKind::Time},
        {"[h]:mm:ss", FormatKind::Time},
        {"[mm]:ss", FormatKind::Time},
        {"[ss]", FormatKind::Time},
        {"[h]", FormatKind::Time},
        {"h \"hours\" m \"minutes\"", FormatKind::Time},
        {"", FormatKind::Number},
        {"\"unclosed", FormatKind::Number},
        {"[unclosed", FormatKind::Number},
        {"0\\", FormatKind::Number},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(classifyNumberFormat(QString::fromUtf8(c.code)), c.kind);
    }
}

TEST(NumberFormat, BuiltInIdsClassifyAsTheirFormatsShow) {
    // Ids 0 to 199 go through builtInNumberFormat; only the ranges below may classify as Date or
    // Time, and every other id must come out as Number.
    for (int id = 0; id < 200; ++id) {
        SCOPED_TRACE(id);
        const FormatKind kind = classifyNumberFormat(builtInNumberFormat(id));
        const bool date =
            (id >= 14 && id <= 17) || id == 22 || (id >= 71 && id <= 74) || id == 77 || id == 81;
        const bool time = (id >= 18 && id <= 21) || (id >= 45 && id <= 47) || (id >= 75 && id <= 76) ||
                          (id >= 78 && id <= 80);
        EXPECT_EQ(kind, date ? FormatKind::Date : time ? FormatKind::Time : FormatKind::Number);
    }
    EXPECT_EQ(builtInNumberFormat(0), QStringLiteral("General"));
    EXPECT_EQ(builtInNumberFormat(14), QStringLiteral("m/d/yy"));
    EXPECT_EQ(builtInNumberFormat(49), QStringLiteral("@"));
    // Id 30 comes back as the General code, the same text as id 0.
    EXPECT_EQ(builtInNumberFormat(30), QStringLiteral("General"));
}

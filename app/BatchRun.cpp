// The run over the active sheet behind "Start".
//
// Between booked rows the window handles its pending events, and the person may load another workbook,
// edit or remove cells, or change a column choice meanwhile. So the run keeps only indexes across rows: the
// sheet index, the workbook generation and the row count taken at its start. Rows and cells are looked up
// afresh for each row, a replaced workbook or a vanished sheet ends the run quietly, and a column choice
// outside A..M counts as no choice.

#include "app/BookingRun.h"
#include "app/DateTextHelpers.h"

#include "platform/text/TextUtil.h"
#include "platform/workbook/CellText.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace sabrel::app {

namespace {

constexpr int kLastColumn = 12; // column M
constexpr int kBuddhistEraOffset = 543;

struct Check {
    RunColumn column;
    const char16_t* missing;
};

// The column choices in the order in which they are checked, with the message for a missing one.
const Check kChecks[] = {
    {RunColumn::CID, u"ยังไม่ระบุ Column CID"},       {RunColumn::Date, u"ยังไม่ระบุ Column วันที่ต้องการนัด"},
    {RunColumn::Result, u"ยังไม่ระบุ Column result"}, {RunColumn::HospitalCode, u"ยังไม่ระบุ Column หน่วยให้บริการ"},
    {RunColumn::Time, u"ยังไม่ระบุ Column เวลา"},
};

// Adds `text` to `list` unless the list holds it already, compared without regard to case.
bool AddUniqueColumn(QStringList& list, const QString& text) {
    if (list.contains(text, Qt::CaseInsensitive))
        return false;
    list.append(text);
    return true;
}

// A date written with a Common-Era year comes out of the Buddhist-era reading 543 years late; such a year
// (above 2200) is moved back, clamping 29 February onto the 28th when the year is no leap year.
TDateTime correctedYear(TDateTime value) {
    const QDate date = DateOfValue(value);
    if (!date.isValid() || date.year() <= 2200)
        return value;
    const int year = date.year() - kBuddhistEraOffset;
    const int day = std::min(date.day(), QDate(year, date.month(), 1).daysInMonth());
    return ValueOfDate(QDate(year, date.month(), day)) + (value - std::trunc(value));
}

// A column choice as a column index, or -1 for no choice or one outside A..M.
int chosenColumn(const RunHost& host, RunColumn column) {
    const int index = host.columnChoice(column);
    return index >= 0 && index <= kLastColumn ? index : -1;
}

void runRows(RunHost& host, const BatchRun::BookRow& book) {
    const workbook::Workbook& atStart = host.workbook();
    const int sheetIndex = atStart.activeSheetIndex();
    const std::uint64_t generation = host.workbookGeneration();
    const int rowCount = atStart.activeSheet()->rowCount();

    for (int rowIndex = 0; rowIndex < rowCount; ++rowIndex) {
        // The window may have handled events since the last row: look everything up again.
        if (host.workbookGeneration() != generation || sheetIndex >= host.workbook().sheetCount())
            return;
        if (!host.workbook().sheet(sheetIndex).row(rowIndex))
            continue;

        const int cidColumn = chosenColumn(host, RunColumn::CID);
        const int dateColumn = chosenColumn(host, RunColumn::Date);
        const int resultColumn = chosenColumn(host, RunColumn::Result);
        const int hospitalColumn = chosenColumn(host, RunColumn::HospitalCode);
        const int timeColumn = chosenColumn(host, RunColumn::Time);
        // Without a result column there is nowhere to put the outcome.
        if (resultColumn < 0)
            continue;
        const CellRef resultCell{sheetIndex, rowIndex, resultColumn};
        host.createCell(resultCell);
        if (cidColumn < 0 || dateColumn < 0 || hospitalColumn < 0)
            continue;

        // Cells are taken after the result cell was created: creating a cell may move the row's cells.
        const workbook::Workbook& current = host.workbook();
        const workbook::Row* row = current.sheet(sheetIndex).row(rowIndex);
        if (!row)
            continue;
        const workbook::Cell* cidCell = row->cell(cidColumn);
        const workbook::Cell* dateCell = row->cell(dateColumn);
        const workbook::Cell* hospitalCell = row->cell(hospitalColumn);
        const workbook::Cell* timeCell = timeColumn < 0 ? nullptr : row->cell(timeColumn);
        if (!cidCell || !dateCell || !hospitalCell)
            continue;

        const QString cid = text::utf8Trim(workbook::cellText(current, *cidCell));
        const QString dateText = text::utf8Trim(workbook::cellText(current, *dateCell));
        const QString hospitalCode = text::utf8Trim(workbook::cellText(current, *hospitalCell));
        const QString timeText = timeCell ? workbook::cellText(current, *timeCell) : QString();
        if (cid.size() != 13 || (hospitalCode.size() != 5 && hospitalCode.size() != 6))
            continue;

        // A date text without "/" names no date: the row is logged with the "no date" value and never
        // booked, rather than taking the date of an earlier row.
        TDateTime rowDate = 0;
        if (dateText.contains(QLatin1Char('/')))
            rowDate = std::nearbyint(ThaiDateStrToDate(dateText));
        rowDate = correctedYear(rowDate);
        host.appendLog(QStringLiteral("Processing ... ") + cid + QStringLiteral(" : ") +
                       IsoDateText(rowDate));

        if (rowDate > ValueOfDate(host.today())) {
            // The hour alone: a time text cut to one character would turn "13:00" into hour 1.
            book(cid, hospitalCode, rowDate, resultCell, HourOfTimeText(timeText));
            host.pauseAfterRow();
        }
    }
}

} // namespace

void BatchRun::start() {
    const QString token = text::utf8Trim(host_.tokenText());
    if (token.isEmpty()) {
        host_.showMessage(QStringLiteral("กรุณา Login ก่อน"));
        return;
    }
    if (holdsLineBreak(token)) {
        host_.showMessage(kTokenWithLineBreak);
        return;
    }
    for (const Check& check : kChecks) {
        if (host_.columnChoice(check.column) < 0) {
            host_.showMessage(QString::fromUtf16(check.missing));
            return;
        }
    }
    QStringList columns;
    for (const Check& check : kChecks) {
        if (!AddUniqueColumn(columns, host_.columnText(check.column))) {
            host_.showMessage(QStringLiteral("Column ซ้ำกัน"));
            return;
        }
    }
    const workbook::Workbook& book = host_.workbook();
    if (book.sheetCount() == 0 || !book.activeSheet())
        return;

    // "Start" and the cursor come back on every way out; an exception goes on after that.
    host_.setRunning(true);
    try {
        runRows(host_, book_);
    } catch (...) {
        host_.setRunning(false);
        throw;
    }
    host_.setRunning(false);
}

} // namespace sabrel::app

#pragma once
// The booking run behind "Start": the checks of the sign-in and column choices, the walk over the active
// sheet's rows (BatchRun), and one person's booking against the immunization service (SlotBooking).
//
// Neither class touches a widget. They reach the window, the workbook and the service only through RunHost,
// so their rules can be tested with a scripted host in milliseconds, while the window supplies the real one.

#include "platform/workbook/Workbook.h"

#include <QDate>
#include <QString>
#include <cstdint>
#include <functional>

namespace sabrel::app {

// Days since 30 December 1899; the fraction is the time of day. 0 stands for "no date" and is never booked.
using TDateTime = double;

// The five column choices, in the order in which the checks name them.
enum class RunColumn { CID, Date, Result, HospitalCode, Time };

// A cell of the workbook by position: sheet index, row index, column index (all from 0).
struct CellRef {
    int sheet = 0;
    int row = 0;
    int column = 0;
};

// What the run needs of the window. Everything is looked up afresh on every call: between rows the window
// handles its pending events, and the user may sign in again, edit cells or change a column choice meanwhile.
class RunHost {
public:
    virtual ~RunHost() = default;

    // The whole text of the token memo.
    virtual QString tokenText() const = 0;
    // The chosen item index of a column choice: 0 is column A, 12 is column M, -1 when nothing is chosen.
    virtual int columnChoice(RunColumn column) const = 0;
    // The text that the column choice's combo box shows.
    virtual QString columnText(RunColumn column) const = 0;

    // Appends one line to the "Log" tab.
    virtual void appendLog(const QString& line) = 0;
    // Shows a modal message box and waits for the user.
    virtual void showMessage(const QString& text) = 0;
    // true: "Start" and "Load Excel" disabled, wait cursor. false: both enabled, default cursor.
    virtual void setRunning(bool running) = 0;
    // After a booked row: a pause of 100 ms, then one round of the window's pending events.
    virtual void pauseAfterRow() = 0;
    // Today's date on the local clock.
    virtual QDate today() const = 0;

    // GET of a path with its query from the immunization service (its host, port "443", TLS) with `token` as
    // bearer token: the whole response body, or empty text when no complete response came in time.
    virtual QString get(const QString& pathAndQuery, const QString& token) = 0;

    // The workbook shown; read it only, write through setCellText / createCell.
    virtual const workbook::Workbook& workbook() const = 0;
    // Changes whenever the shown workbook is replaced by another one.
    virtual std::uint64_t workbookGeneration() const = 0;
    // Creates the cell when absent (in a row that exists) and shows the change.
    virtual void createCell(const CellRef& cell) = 0;
    // Writes `text` into the cell as text (created when absent, in a row that exists) and shows the change.
    virtual void setCellText(const CellRef& cell, const QString& text) = 0;
};

// The token as every request of the run sends it: the token memo's text without the blanks and line
// breaks at its ends, so that a token pasted with a line break after it still works. A line break (or a
// NUL) inside would make every request fail after the full wait; such a token raises an error with
// kTokenWithLineBreak, which ends the run at once.
QString requestToken(const RunHost& host);
// True when the trimmed token text `token` holds a character that no request header can carry.
bool holdsLineBreak(const QString& token);
extern const QString kTokenWithLineBreak;

// One person's booking: target lookup, slot lookup for the date, slot confirmation; the outcome goes into
// the result cell and the progress lines into the log. Errors of the service's answers are raised as
// exceptions and end the whole run.
class SlotBooking {
public:
    explicit SlotBooking(RunHost& host) : host_(host) {}

    void confirm(const QString& aCID, const QString& aHospitalCode, TDateTime aDate,
                 const CellRef& aResultCell, const QString& aTime);

private:
    RunHost& host_;
};

// The run over the active sheet. `book` books one row (the window's ConfirmHospitalSlot).
class BatchRun {
public:
    using BookRow = std::function<void(const QString& aCID, const QString& aHospitalCode, TDateTime aDate,
                                       const CellRef& aResultCell, const QString& aTime)>;

    BatchRun(RunHost& host, BookRow book) : host_(host), book_(std::move(book)) {}

    // The checks, then the run. Returns after a failed check or after the last row; an exception ends the
    // run and leaves here after "Start" and the cursor have been restored.
    void start();

private:
    RunHost& host_;
    BookRow book_;
};

} // namespace sabrel::app

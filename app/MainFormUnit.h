#pragma once
// The main window: sign-in, the workbook, the five column choices, "Start", the log tab and "Close".
//
// The window wires; it does not carry the logic. Its settings are kept by the form storage, the workbook by
// the workbook view, and the booking run by BatchRun and SlotBooking, which reach the window through RunHost.
// Every event handler body runs inside the crash reporter's guard.

#include "app/BookingRun.h"
#include "app/Dialogs.h"
#include "ui_MainForm.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>

class QPlainTextEdit;

namespace sabrel::settings {
class IniFile;
class FormStorage;
} // namespace sabrel::settings

namespace sabrel::app {

class TokenMemo;

class TMainForm : public QWidget, public Ui::MainForm {
    Q_OBJECT
public:
    // The window as the program creates it; its settings file is "storage.ini" beside the executable, or in
    // the user's configuration folder when the executable's folder cannot be written.
    explicit TMainForm(QWidget* parent = nullptr);
    // The same with the settings file at `settingsPath`.
    explicit TMainForm(const QString& settingsPath, QWidget* parent = nullptr);
    ~TMainForm() override;

    static QString defaultSettingsPath();

    // The token memo on the "JWT" tab, created by FormCreate.
    QPlainTextEdit* JWTEdit = nullptr;

    // Event handlers; Sender is not used.
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void Button2Click(QObject* Sender);
    void cxButton3Click(QObject* Sender);
    void cxButton1Click(QObject* Sender);
    void Button1Click(QObject* Sender);
    void StartButtonClick(QObject* Sender);

    // Replaces the message boxes and file dialogs (tests answer them).
    void setDialogs(std::unique_ptr<Dialogs> dialogs);
    // Replaces today's date and the pause after a booked row (tests keep time still).
    void setRunClock(std::function<QDate()> today, std::function<void(int ms)> sleep);
    settings::FormStorage& formStorage() { return *storage_; }

signals:
    // The window has closed (its settings saved); the program is to end.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Host;

    void ConfirmHospitalSlot(const QString& aCID, const QString& aHospitalCode, TDateTime aDate,
                             const CellRef& aResultCell, const QString& aTime);
    void setUpLook();
    void setUpSettings(const QString& settingsPath);
    void connectHandlers();

    TokenMemo* tokenMemo_ = nullptr; // owned by JWTEdit
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<settings::IniFile> settingsFile_;
    std::unique_ptr<settings::FormStorage> storage_;
    std::function<QDate()> today_;
    std::function<void(int)> sleep_;
    bool shownOnce_ = false;
    int closeGap_ = 0;
};

} // namespace sabrel::app

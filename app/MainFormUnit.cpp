/*
 * The main window: it builds its widgets, wires each button to a handler guarded by
 * crash::guarded, and keeps the login fields, the hidden memos and four column choices in an INI
 * file. Settings are restored on the first show, and saved on close or, failing that, on
 * destruction. The nested Host class is the window's RunHost: a "Start" click builds a BatchRun
 * over it, and each booked row goes through ConfirmHospitalSlot to a fresh SlotBooking on the same
 * host. The dialogs, the clock and the pause can be replaced through setDialogs and setRunClock.
 */
#include "app/MainFormUnit.h"

#include "app/FrameTitles.h"
#include "app/ShownText.h"
#include "app/TokenMemo.h"
#include "app/WorkbookView.h"
#include "client/ServiceConfig.h"
#include "client/ZotKeluRTCUnit.h"
#include "platform/crash/CrashReporter.h"
#include "platform/settings/FormStorage.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/SettingsLocation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QThread>

namespace sabrel::app {
namespace {

// Label and pattern between bars; qtFileFilter turns it into "Excel (*.xls*)" for both file
// dialogs.
const QString kExcelFilter = QStringLiteral("Excel|*.xls*");
const QString kServicePort = QStringLiteral("443");
// The pause after each booked row, handed to sleep_ before the window's events are processed.
constexpr int kPauseAfterRowMs = 100;

} // namespace

// The window's side of the booking run.
class TMainForm::Host final : public RunHost {
public:
    // Holds the form by reference; the form owns the host through host_, so the host never
    // outlives it.
    explicit Host(TMainForm& form) : form_(form) {}

    QString tokenText() const override { return form_.tokenMemo_->token(); }
    // A combo box with no chosen item gives -1, which the run treats as "not chosen"; the
    // constructor starts every combo box at -1.
    int columnChoice(RunColumn column) const override { return combo(column)->currentIndex(); }
    QString columnText(RunColumn column) const override { return combo(column)->currentText(); }
    void appendLog(const QString& line) override { form_.SlotMemo->appendPlainText(shownText(line)); }
    void showMessage(const QString& text) override { form_.dialogs_->showMessage(&form_, text); }

    // "Start" and "Load Excel" are the buttons the run disables.
    void setRunning(bool running) override {
        form_.StartButton->setEnabled(!running);
        // Loading another workbook would pull the sheet from under the run.
        form_.cxButton3->setEnabled(!running);
        if (running) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            // Restoring until no override cursor is left brings back the default cursor even if
            // the wait cursor was pushed more than once.
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        }
    }

    void pauseAfterRow() override {
        // sleep_ is QThread::msleep unless setRunClock replaced it.
        form_.sleep_(kPauseAfterRowMs);
        // This is where the user may load a workbook, edit cells or change a choice mid-run, which
        // is why the run looks everything up again for each row.
        QCoreApplication::processEvents();
    }

    // today_ is QDate::currentDate unless replaced, so tests can fix the day that decides which
    // dates lie in the future.
    QDate today() const override { return form_.today_(); }

    QString get(const QString& pathAndQuery, const QString& token) override {
        return client::TZotKeluRTC::GetHttpsAPIService(client::serviceHost(), kServicePort, pathAndQuery,
                                                       token, true);
    }

    const workbook::Workbook& workbook() const override { return form_.dxSpreadSheet1->workbook(); }
    std::uint64_t workbookGeneration() const override { return form_.dxSpreadSheet1->generation(); }
    void createCell(const CellRef& cell) override { form_.dxSpreadSheet1->createCell(cell); }
    void setCellText(const CellRef& cell, const QString& text) override {
        form_.dxSpreadSheet1->setCellText(cell, text);
    }

private:
    // Maps each RunColumn to its combo box.
    QComboBox* combo(RunColumn column) const {
        switch (column) {
        case RunColumn::CID:
            return form_.CIDColumnCombobox;
        case RunColumn::Date:
            return form_.DateColumnCombobox;
        case RunColumn::Result:
            return form_.ResultColumnCombobox;
        case RunColumn::HospitalCode:
            return form_.HospitalCodeColumnCombobox;
        case RunColumn::Time:
            return form_.TimeColumnCombobox;
        }
        // Reached only for a value outside the enum; it falls back to the CID combo box.
        return form_.CIDColumnCombobox;
    }

    TMainForm& form_;
};

// Uses the settings file in the default location.
TMainForm::TMainForm(QWidget* parent) : TMainForm(defaultSettingsPath(), parent) {}

TMainForm::TMainForm(const QString& settingsPath, QWidget* parent)
    : QWidget(parent), dialogs_(makeWidgetDialogs()), host_(std::make_unique<Host>(*this)),
      today_([] { return QDate::currentDate(); }), sleep_([](int ms) { QThread::msleep(ms); }) {
    // setupUi must come first: every later step uses the widgets it creates.
    setupUi(this);
    setUpLook();
    // The layout chooses nothing; the combo boxes would otherwise show their first item.
    for (QComboBox* combo : {CIDColumnCombobox, DateColumnCombobox, TimeColumnCombobox,
                             HospitalCodeColumnCombobox, ResultColumnCombobox})
        combo->setCurrentIndex(-1);
    // Both memos stay hidden but are still stored in the settings.
    Memo1->hide();
    Memo2->hide();
    resize(1340, 780);
    // Centres the window on the primary screen, using its size after the resize.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // "Close" keeps its distance to the right edge as the window is resized.
    closeGap_ = width() - Button1->x(); // the panel spans the whole width
    // Needs closeGap_ already measured; eventFilter uses it on every resize of the panel.
    Panel1->installEventFilter(this);
    // Creates the token memo; this must happen before a run asks the host for tokenText.
    crash::guarded([&] { FormCreate(this); });
    // Comes after FormCreate so every stored widget already exists.
    setUpSettings(settingsPath);
    connectHandlers();
}

// Saves only when no save has happened yet, for example when closeEvent did not run.
TMainForm::~TMainForm() {
    // A window destroyed without closing still keeps its settings.
    if (storage_ && !storage_->isSaved())
        crash::guarded([&] { storage_->save(); });
}

QString TMainForm::defaultSettingsPath() {
    return settings::settingsFilePath(QCoreApplication::applicationDirPath(),
                                      QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

void TMainForm::setUpLook() {
    // Tahoma as on the desktop the layout was made for; where it is missing, a sans-serif with Thai letters
    // narrow enough for the labels to fit their places.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Sawasdee"), QStringLiteral("Loma"),
                      QStringLiteral("Garuda"), QStringLiteral("Tlwg Typo"), QStringLiteral("Sans Serif")});
    font.setPixelSize(16);
    setFont(font);

    QFont header;
    header.setFamilies(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    header.setPixelSize(16);
    header.setBold(true);
    JvNavPanelHeader1->setFont(header);
    JvNavPanelHeader1->setStyleSheet(
        QStringLiteral("QLabel { color: white; background-color: #3c5a82; padding-left: 10px; }"));
    PasswordEdit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    putTitleOnFrame(*GroupBox1);
    putTitleOnFrame(*cxGroupBox1);
}

void TMainForm::setUpSettings(const QString& settingsPath) {
    settingsFile_ = std::make_unique<settings::IniFile>(settingsPath);
    // storage_ writes through *settingsFile_, so the file object must stay alive as long as
    // storage_ does.
    storage_ = std::make_unique<settings::FormStorage>(*settingsFile_, *this);
    storage_->addText(*LoginEdit);
    storage_->addText(*HospitalCodeEdit);
    storage_->addText(*PasswordEdit);
    storage_->addLines(*Memo1);
    storage_->addLines(*Memo2);
    storage_->addItemIndex(*CIDColumnCombobox);
    storage_->addItemIndex(*DateColumnCombobox);
    storage_->addItemIndex(*HospitalCodeColumnCombobox);
    storage_->addItemIndex(*ResultColumnCombobox);
}

void TMainForm::connectHandlers() {
    // Each click runs its handler inside crash::guarded, with the clicked button as the sender
    // argument.
    const auto wire = [this](QPushButton* button, void (TMainForm::*handler)(QObject*)) {
        connect(button, &QPushButton::clicked, this,
                [this, button, handler] { crash::guarded([&] { (this->*handler)(button); }); });
    };
    wire(Button2, &TMainForm::Button2Click);
    wire(cxButton3, &TMainForm::cxButton3Click);
    wire(cxButton1, &TMainForm::cxButton1Click);
    wire(Button1, &TMainForm::Button1Click);
    wire(StartButton, &TMainForm::StartButtonClick);
}

void TMainForm::setDialogs(std::unique_ptr<Dialogs> dialogs) {
    dialogs_ = std::move(dialogs);
}

void TMainForm::setRunClock(std::function<QDate()> today, std::function<void(int)> sleep) {
    today_ = std::move(today);
    sleep_ = std::move(sleep);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Settings are restored only on the first show, so hiding and showing the window again keeps
    // the user's later changes.
    if (!shownOnce_) {
        shownOnce_ = true;
        crash::guarded([&] { storage_->restore(); });
    }
    crash::guarded([&] { FormShow(this); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Keeps "Close" at the same distance from the panel's right edge; for example, a gap of 100 on
    // a panel 1400 wide puts it at x 1300.
    if (watched == Panel1 && event->type() == QEvent::Resize)
        Button1->move(Panel1->width() - closeGap_, Button1->y());
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Saving first marks the storage as saved, so the destructor does not write the settings a
    // second time.
    crash::guarded([&] { storage_->save(); });
    event->accept();
    emit closed();
}

void TMainForm::FormCreate(QObject*) {
    // Parented to the tab, so Qt deletes it with the window.
    JWTEdit = new QPlainTextEdit(TabSheet1);
    JWTEdit->setObjectName(QStringLiteral("JWTEdit"));
    JWTEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A memo without scroll bars: a long token wraps and runs on below the tab.
    JWTEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    JWTEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TabSheet1->layout()->addWidget(JWTEdit);
    // The token that the run reads through tokenText comes from this memo.
    tokenMemo_ = new TokenMemo(*JWTEdit);
    // The hidden editor documents of the original layout served nothing and are not built.
}

void TMainForm::FormShow(QObject*) {}

void TMainForm::Button2Click(QObject*) {
    // The fourth argument is passed as empty text.
    const QString token = client::TZotKeluRTC::GetKeluAuthorizationToken(
        LoginEdit->text(), PasswordEdit->text(), HospitalCodeEdit->text(), QString());
    tokenMemo_->setToken(token);
    // The hidden copy takes the text the memo shows: it is read by nothing, only stored, and a cut copy
    // keeps an absurdly long answer out of its layout and out of storage.ini.
    Memo1->setPlainText(JWTEdit->toPlainText());
}

void TMainForm::cxButton3Click(QObject*) {
    // Guards direct calls to this handler, since the button's click signal is not emitted while it
    // is disabled.
    if (!cxButton3->isEnabled())
        return; // a run is going on
    const QString name = dialogs_->openFileName(this, kExcelFilter);
    if (name.isEmpty())
        return;
    dxSpreadSheet1->loadFromFile(name);
}

void TMainForm::cxButton1Click(QObject*) {
    const QString name = dialogs_->saveFileName(this, kExcelFilter);
    if (name.isEmpty())
        return;
    dxSpreadSheet1->saveToFile(name);
    // Shown after the save call returns.
    dialogs_->showMessage(this, QStringLiteral("Done."));
}

void TMainForm::Button1Click(QObject*) {
    close();
}

void TMainForm::StartButtonClick(QObject*) {
    // The BatchRun is a temporary: start blocks until the last row or a failed check. Any
    // exception propagates after the buttons and the cursor have been restored.
    BatchRun(*host_, [this](const QString& aCID, const QString& aHospitalCode, TDateTime aDate,
                            const CellRef& aResultCell, const QString& aTime) {
        ConfirmHospitalSlot(aCID, aHospitalCode, aDate, aResultCell, aTime);
    }).start();
}

void TMainForm::ConfirmHospitalSlot(const QString& aCID, const QString& aHospitalCode, TDateTime aDate,
                                    const CellRef& aResultCell, const QString& aTime) {
    // Each row gets its own SlotBooking, which shares only the host.
    SlotBooking(*host_).confirm(aCID, aHospitalCode, aDate, aResultCell, aTime);
}

} // namespace sabrel::app

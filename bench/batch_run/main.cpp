// What the window and the run add to a booking run, against the floor that no run can beat.
//
//   batch_run [ROWS...]   (200 and 2000 by default; the platform is offscreen unless QT_QPA_PLATFORM says else)
//
// For each size, a workbook whose rows all qualify is booked through the real main window ("Start") against
// the fake HTTPS service on loopback. The floor, measured in the same run and interleaved with it, is per
// row the 100 ms pause plus three requests through the same request engine, with no window and no workbook.

#include "app/MainFormUnit.h"
#include "app/WorkbookView.h"
#include "client/ZotKeluRTCUnit.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoopbackClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace sabrel;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");
const QString kPort = QStringLiteral("443");

// Every row: a CID of 13 digits, 15/06/2564, service unit 10670, 13:00.
workbook::Workbook workbookOf(int rows) {
    workbook::Workbook book;
    workbook::Sheet& sheet = book.addSheet(QStringLiteral("Sheet1"));
    for (int r = 0; r < rows; ++r) {
        workbook::Row& row = sheet.createRow(r);
        row.createCell(0).setText(QString::number(1100000000000LL + r));
        row.createCell(1).setText(QStringLiteral("15/06/2564"));
        row.createCell(2).setText(QStringLiteral("10670"));
        row.createCell(3).setText(QStringLiteral("13:00"));
    }
    book.setActiveSheetIndex(0);
    return book;
}

double runThroughWindow(int rows, const QString& settingsPath) {
    app::TMainForm form(settingsPath);
    form.setRunClock([] { return QDate(2021, 6, 1); }, [](int ms) { QThread::msleep(ms); });
    form.show();
    QApplication::processEvents();
    form.JWTEdit->setPlainText(QStringLiteral("token"));
    form.dxSpreadSheet1->setWorkbook(workbookOf(rows));
    form.CIDColumnCombobox->setCurrentIndex(0);
    form.DateColumnCombobox->setCurrentIndex(1);
    form.HospitalCodeColumnCombobox->setCurrentIndex(2);
    form.TimeColumnCombobox->setCurrentIndex(3);
    form.ResultColumnCombobox->setCurrentIndex(4);

    QElapsedTimer timer;
    timer.start();
    form.StartButton->click();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const QStringList lines = form.SlotMemo->toPlainText().split(u'\n');
    if (!lines.last().startsWith(QStringLiteral("Confirm Slot ID : "))) {
        std::fprintf(stderr, "the run did not book its last row: %s\n", qPrintable(lines.last()));
        std::exit(1);
    }
    return ms;
}

double floorOf(int rows) {
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rows; ++r) {
        for (const char* path : {"/api/ImmunizationTarget?cid=1&hospital_code=10670",
                                 "/api/ImmunizationHospitalSlot?Action=GetHospitalSlotByDate",
                                 "/api/ImmunizationHospitalSlot?Action=ConfirmAppointmentSlot"})
            client::TZotKeluRTC::GetHttpsAPIService(kHost, kPort, QString::fromLatin1(path), QStringLiteral("token"),
                                                    true);
        QThread::msleep(100);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {200, 2000};

    test::FakeService service;
    test::trustFakeService();
    qputenv("SABREL_SERVICE_HOST", "127.0.0.1");
    http::setConnectTo(kHost, kPort, kHost, QString::number(service.port()));
    service.reply("/api/ImmunizationTarget", test::jsonReply(R"({"result":{"person":{"person_type_id":3}}})"));
    // One answer serves both the slot lookup (result) and the confirmation (the slot id).
    service.reply("/api/ImmunizationHospitalSlot",
                  test::jsonReply(R"({"result":[{"time":"08:00:00"},{"time":"13:00:00"}],)"
                                  R"("hospital_appointment_slot_id":77})"));

    QTemporaryDir dir;
    for (int rows : sizes) {
        // Interleaved halves, so that a change in the machine's load touches both alike.
        const double floorA = floorOf(rows / 2);
        const double run = runThroughWindow(rows, dir.filePath(QStringLiteral("storage.ini")));
        const double floorB = floorOf(rows - rows / 2);
        const double perRow = run / rows;
        const double floorPerRow = (floorA + floorB) / rows;
        std::printf("%5d rows: %.2f ms per row through the window, floor %.2f ms per row: %+.2f %% (goal: within 5 %%)\n",
                    rows, perRow, floorPerRow, 100.0 * (perRow - floorPerRow) / floorPerRow);
        std::fflush(stdout);
    }
    return 0;
}

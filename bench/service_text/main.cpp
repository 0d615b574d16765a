// How long the window takes to show one long text of the service, and the memory it takes.
//
//   service_text token [BYTES]   a sign-in answer of BYTES (1 MB) on one line, shown on the "JWT" tab
//   service_text log [BYTES]     a slot time of BYTES (1 MB) in the "Processing slot time > " line, "Log" tab
//   service_text cell [BYTES]    a message of BYTES (62 MB) written into a result cell, the workbook in front
//
// Each text is one run of letters without a blank, the hardest case for a wrapped line. The answer comes
// from the fake HTTPS service on loopback through the real window ("Login", "Start"); the time runs from
// the click until the window has been painted with the text. Peak memory is this process's maximum
// resident set. Run each case in a process of its own (the platform is offscreen unless QT_QPA_PLATFORM
// says else).

#include "app/MainFormUnit.h"
#include "app/WorkbookView.h"
#include "client/ZotKeluRTCUnit.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoopbackClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>

using namespace sabrel;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

workbook::Workbook oneRow() {
    workbook::Workbook book;
    workbook::Row& row = book.addSheet(QStringLiteral("Sheet1")).createRow(0);
    row.createCell(0).setText(QStringLiteral("1100000000001"));
    row.createCell(1).setText(QStringLiteral("15/06/2564"));
    row.createCell(2).setText(QStringLiteral("10670"));
    book.setActiveSheetIndex(0);
    return book;
}

void chooseColumns(app::TMainForm& form) {
    form.CIDColumnCombobox->setCurrentIndex(0);
    form.DateColumnCombobox->setCurrentIndex(1);
    form.HospitalCodeColumnCombobox->setCurrentIndex(2);
    form.TimeColumnCombobox->setCurrentIndex(3);
    form.ResultColumnCombobox->setCurrentIndex(4);
}

long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string which = argc > 1 ? argv[1] : "";
    if (which != "token" && which != "log" && which != "cell") {
        std::fprintf(stderr, "usage: service_text token|log|cell [BYTES]\n");
        return 2;
    }
    const std::size_t bytes = argc > 2          ? std::strtoull(argv[2], nullptr, 10)
                              : which == "cell" ? 62u << 20
                                                : 1u << 20;
    const std::string text(bytes, 'x');

    test::FakeService service;
    test::trustFakeService();
    qputenv("SABREL_SERVICE_HOST", "127.0.0.1");
    http::setConnectTo(kHost, QStringLiteral("443"), kHost, QString::number(service.port()));
    service.reply("/token", test::textReply(which == "token" ? text : "token"));
    service.reply("/api/ImmunizationTarget",
                  test::jsonReply(which == "cell" ? R"({"result":{},"Message":")" + text + R"("})"
                                                  : R"({"result":{"person":{"person_type_id":3}}})"));
    service.reply("/api/ImmunizationHospitalSlot",
                  test::jsonReply(R"({"result":[{"time":")" +
                                  (which == "log" ? text : std::string("09:00:00")) +
                                  R"("}],"hospital_appointment_slot_id":7})"));

    QTemporaryDir dir;
    app::TMainForm form(dir.filePath(QStringLiteral("storage.ini")));
    form.setRunClock([] { return QDate(2021, 6, 1); }, [](int) {});
    form.show();
    if (which == "token") {
        form.PageControl1->setCurrentWidget(form.TabSheet1);
    } else {
        form.Button2->click();
        form.dxSpreadSheet1->setWorkbook(oneRow());
        chooseColumns(form);
        if (which == "log")
            form.cxPageControl1->setCurrentWidget(form.cxTabSheet2);
    }
    QApplication::processEvents();
    form.grab();

    QElapsedTimer timer;
    timer.start();
    (which == "token" ? form.Button2 : form.StartButton)->click();
    QApplication::processEvents();
    form.grab(); // the whole window painted, the text in front
    const qint64 ms = timer.elapsed();

    std::printf("%s of %zu bytes: %lld ms from the click to the painted window, peak memory %ld MB\n",
                which.c_str(), bytes, static_cast<long long>(ms), peakMegabytes());
    return 0;
}

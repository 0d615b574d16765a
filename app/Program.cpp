#include "app/Program.h"

#include "app/MainFormUnit.h"
#include "app/TerminationRequests.h"
#include "app/ZotApplicationConstUnit.h"
#include "app/ZotApplicationUtil.h"
#include "platform/crash/CrashReporter.h"
#include "platform/crash/GuardedApplication.h"
#include "platform/log/Logger.h"

#include <QPointer>

namespace sabrel::app {
namespace {

void startCrashReporter(ProgramContext&) {
    crash::install();
}
void stopCrashReporter(ProgramContext&) {
    crash::uninstall();
}

void createApplication(ProgramContext& c) {
    c.application = std::make_unique<crash::GuardedApplication>(c.argc, c.argv);
}
void destroyApplication(ProgramContext& c) {
    c.application.reset();
}

void startTerminationRequests(ProgramContext&) {
    TerminationRequests::startUp();
}
void stopTerminationRequests(ProgramContext&) {
    TerminationRequests::shutDown();
}

// The process logger as the entry routine finds it: default connection string, never opened, disabled.
void startLogger(ProgramContext&) {
    auto& logger = log::Logger::instance();
    logger.setEnabled(false);
    logger.setConnections(QStringLiteral("pipe(reconnect=true, reconnect.interval=1s)"));
}
void stopLogger(ProgramContext&) {
    log::Logger::instance().setEnabled(false); // closes the viewer connection
}

void startConstUnit(ProgramContext&) {
    ZotApplicationConstUnit::startUp();
}
void stopConstUnit(ProgramContext&) {
    ZotApplicationConstUnit::shutDown();
}

void startUtil(ProgramContext&) {
    ZotApplicationUtil::startUp();
}
void stopUtil(ProgramContext&) {
    ZotApplicationUtil::shutDown();
}

// The one place that says in which order the program's modules start; they stop in the reverse order.
// The crash reporter comes first, so that whatever escapes later is reported; ZotApplicationConstUnit and
// ZotApplicationUtil come last, after everything they might build on.
constexpr ModuleStep kModules[] = {
    {"crash reporter", startCrashReporter, stopCrashReporter},
    {"application object", createApplication, destroyApplication},
    {"termination requests", startTerminationRequests, stopTerminationRequests},
    {"process logger", startLogger, stopLogger},
    {"ZotEncryptionUtil", nullptr, nullptr},
    {"ZotKeluRTCUnit", nullptr, nullptr},
    {"MainFormUnit", nullptr, nullptr},
    {"ZotApplicationConstUnit", startConstUnit, stopConstUnit},
    {"ZotApplicationUtil", startUtil, stopUtil},
    {"Sabrel", nullptr, nullptr},
};

// The entry routine proper, once every module has started.
int entryRoutine(ProgramContext& context, const ProgramHooks& hooks) {
    auto& logger = log::Logger::instance();
    logger.setConnections(QStringLiteral("tcp()"));
    logger.setEnabled(true); // one connection attempt, now; a failure stays inside the logger
    log::mainLog().enterProcess();

    bool windowClosed = false;
    // The window may delete itself on close; QPointer knows when it has.
    QPointer<TMainForm> window = new TMainForm;
    struct Owner {
        QPointer<TMainForm>& window;
        ~Owner() { delete window.data(); }
    } owner{window};

    // The program ends once its window has closed, whatever box is up then: a box keeps an event loop of
    // its own, and the crash reporter's box can be up before the main loop even starts (a bad stored
    // setting during the first show). So every loop running ends now, a box opened later returns at once,
    // and the main loop is not entered at all when the window closed before it.
    QObject::connect(window, &TMainForm::closed, context.application.get(), [&windowClosed] {
        windowClosed = true;
        QCoreApplication::exit(0);
    });

    TerminationRequests::closeOnRequest(*window);
    window->show();
    if (hooks.shown)
        hooks.shown(*window);
    if (!windowClosed)
        context.application->exec();
    return 0;
}

} // namespace

std::span<const ModuleStep> programModules() {
    return kModules;
}

ModuleRun::ModuleRun(std::span<const ModuleStep> steps, ProgramContext& context)
    : steps_(steps), context_(context) {}

ModuleRun::~ModuleRun() {
    while (started_ > 0) {
        const ModuleStep& step = steps_[--started_];
        if (!step.shutDown)
            continue;
        try {
            step.shutDown(context_);
        } catch (...) {
            // One module that fails to stop must not keep the others from stopping.
        }
    }
}

void ModuleRun::startAll() {
    while (started_ < steps_.size()) {
        const ModuleStep& step = steps_[started_];
        if (step.startUp)
            step.startUp(context_);
        ++started_;
    }
}

int runProgram(int& argc, char** argv, const ProgramHooks& hooks) {
    ProgramContext context{argc, argv, nullptr};
    ModuleRun modules(programModules(), context);
    return crash::guardedEntry([&] {
        modules.startAll();
        return entryRoutine(context, hooks);
    });
}

} // namespace sabrel::app

#pragma once
// The program as a whole: its modules, started in one fixed order and stopped in exactly the reverse
// order, and the entry routine between the two.

#include <QApplication>
#include <functional>
#include <memory>
#include <span>

class QWidget;

namespace sabrel::app {

// What the module steps share: the program's arguments (for Qt alone; the program reads none) and the
// application object, which one of the steps creates.
struct ProgramContext {
    int& argc;
    char** argv;
    std::unique_ptr<QApplication> application;
};

// One module of the program: its start-up and shut-down steps; a module with no work has none.
struct ModuleStep {
    const char* name;
    void (*startUp)(ProgramContext&);
    void (*shutDown)(ProgramContext&);
};

// Every module of the program, in start-up order.
std::span<const ModuleStep> programModules();

// Starts the modules of a table in order; stops those that started, in reverse order, when it is
// destroyed. A start-up step that throws ends startAll() with its exception, and the modules before it
// stay up until the destructor, so that the exception can still be reported.
class ModuleRun {
public:
    ModuleRun(std::span<const ModuleStep> steps, ProgramContext& context);
    ~ModuleRun();
    ModuleRun(const ModuleRun&) = delete;
    ModuleRun& operator=(const ModuleRun&) = delete;

    void startAll();

private:
    std::span<const ModuleStep> steps_;
    ProgramContext& context_;
    std::size_t started_ = 0;
};

// Lets a benchmark see the main window as soon as it has been shown; the program itself sets none.
struct ProgramHooks {
    std::function<void(QWidget& mainWindow)> shown;
};

// Starts the modules, runs the entry routine (logger to the viewer, process-entry records, main window,
// event loop until the window closes) and shuts down. Returns the exit code: 0, or 1 when an exception
// escaped the entry routine (the crash reporter has shown it).
int runProgram(int& argc, char** argv, const ProgramHooks& hooks = {});

} // namespace sabrel::app

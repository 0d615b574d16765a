#pragma once
// The crash reporter: what happens to an exception that no code handled, and to a process that dies.
//
// An exception that escapes an event handler or the program's entry routine is shown in a modal box with
// its message and written to the process log as an error entry. Qt's event loop does not carry exceptions,
// so every event handler body runs inside guarded(), and GuardedApplication catches what still escapes.
//
// install() makes the reporter process-wide: std::terminate and the fatal signals (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE, SIGILL) leave one short error entry in the process log, and a line on standard error, before the
// process ends the way it would have ended without us (the default action of the signal, or abort()).

#include <QString>
#include <exception>
#include <functional>

namespace sabrel::crash {

// Shows the message of an unhandled exception. The default is a modal critical message box (or standard
// error when there is no application object); tests install their own.
using Presenter = std::function<void(const QString& message)>;

// Installs `presenter` (an empty one restores the default) and returns the one it replaces.
Presenter setPresenter(Presenter presenter);

// The message shown for an exception: its what() read as UTF-8.
QString messageOf(const std::exception& error);

// Logs the exception as an error entry and presents it. Never throws.
void report(const std::exception& error) noexcept;
// The same for an exception of no known type.
void reportUnknown() noexcept;

// Runs `body`; an exception that leaves it is reported and goes no further.
template <class Body> void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& error) {
        report(error);
    } catch (...) {
        reportUnknown();
    }
}

// Runs the program's entry routine and returns its exit code; an exception that escapes it is reported
// (shown and logged) and the exit code is 1.
template <class Body> int guardedEntry(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        report(error);
    } catch (...) {
        reportUnknown();
    }
    return 1;
}

// Installs the terminate handler and the fatal-signal handlers for the whole process; call it once, early,
// on the thread that runs the window. A second call does nothing. uninstall() puts back what install()
// replaced.
void install();
void uninstall();

} // namespace sabrel::crash

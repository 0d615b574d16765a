#pragma once
// The crash reporter: what happens to an exception that no code handled. It is shown in a modal box with
// its message and written to the process log as an error entry.
//
// Qt's event loop does not carry exceptions, so every event handler body runs inside guarded(), which hands
// an escaping exception here after the handler's own clean-up (destructors) has run.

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
template <class Body>
void guarded(Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& error) {
        report(error);
    } catch (...) {
        reportUnknown();
    }
}

} // namespace sabrel::crash

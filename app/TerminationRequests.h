#pragma once
// SIGTERM and SIGINT as a request to close the main window. A logout, `kill` or Ctrl+C then closes the
// window the normal way (its settings are saved, the event loop ends, shut-down runs, exit code 0) instead
// of killing the process where it stands.
//
// The signal handler only writes a byte into a pipe (the self-pipe pattern, async-signal-safe); a socket
// notifier on the window thread reads it and closes the window. A request that comes before the window
// exists waits in the pipe and closes the window as soon as the event loop runs. A window that refuses to
// close stays open: the request is only a request.

class QWidget;

namespace sabrel::app::TerminationRequests {

// From here on SIGTERM and SIGINT are kept as requests. Does nothing on systems without these signals.
void startUp();
// Puts back the actions startUp() replaced.
void shutDown();

// Closes `window` on each request, those already waiting included. Needs the application object.
void closeOnRequest(QWidget& window);

} // namespace sabrel::app::TerminationRequests

#include "platform/crash/CrashReporter.h"

#include "platform/log/Logger.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <mutex>

namespace sabrel::crash {
namespace {

std::mutex presenterMutex;
Presenter currentPresenter;

void presentByDefault(const QString& message) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox::critical(QApplication::activeWindow(), QCoreApplication::applicationName(), message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void present(const QString& message) noexcept {
    Presenter presenter;
    {
        std::lock_guard lock(presenterMutex);
        presenter = currentPresenter;
    }
    try {
        if (presenter)
            presenter(message);
        else
            presentByDefault(message);
    } catch (...) {
        // A presenter that fails has nowhere left to report to.
    }
}

void logAndPresent(const QString& message) noexcept {
    try {
        log::mainLog().logError(message);
    } catch (...) {
        // The box still shows what went wrong.
    }
    present(message);
}

} // namespace

Presenter setPresenter(Presenter presenter) {
    std::lock_guard lock(presenterMutex);
    std::swap(presenter, currentPresenter);
    return presenter;
}

QString messageOf(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

void report(const std::exception& error) noexcept {
    logAndPresent(messageOf(error));
}

void reportUnknown() noexcept {
    logAndPresent(QStringLiteral("Unknown exception"));
}

} // namespace sabrel::crash

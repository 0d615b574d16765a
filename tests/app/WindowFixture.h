#pragma once
// The real main window, offscreen, with its message boxes and file dialogs answered by the test, its
// crash reports recorded, its clock held still and its settings file in a temporary folder.

#include "app/MainFormUnit.h"
#include "platform/crash/CrashReporter.h"

#include <QApplication>
#include <QDate>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace sabrel::test {

// Answers the window's dialogs from queues and records what was asked.
class ScriptedDialogs final : public app::Dialogs {
public:
    struct Script {
        QStringList messages;     // texts of the message boxes, in order
        QStringList filters;      // the filter of each file dialog
        std::deque<QString> open; // names the open dialog answers; cancelled when empty
        std::deque<QString> save; // names the save dialog answers; cancelled when empty
        std::function<void(const QString&)> onMessage;
    };

    explicit ScriptedDialogs(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    void showMessage(QWidget*, const QString& text) override {
        script_->messages << text;
        if (script_->onMessage)
            script_->onMessage(text);
    }
    QString openFileName(QWidget*, const QString& filter) override { return take(script_->open, filter); }
    QString saveFileName(QWidget*, const QString& filter) override { return take(script_->save, filter); }

private:
    QString take(std::deque<QString>& names, const QString& filter) {
        script_->filters << filter;
        if (names.empty())
            return {};
        QString name = names.front();
        names.pop_front();
        return name;
    }

    std::shared_ptr<Script> script_;
};

// A QApplication for the whole test program (the window needs one; the platform is offscreen).
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "sabrel_app_test";
    static char* argv[] = {name, nullptr};
    // Qt keeps the images of brush patterns in a static cache that the application clears as it ends:
    // made before the application, the cache is still there then (made after it, it would be gone).
    static const bool patternsCached = [] {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        QPainter(&image).fillRect(image.rect(), QBrush(Qt::black, Qt::Dense4Pattern));
        return true;
    }();
    static QApplication app(argc, argv);
    (void)patternsCached;
    return app;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        ASSERT_TRUE(dir.isValid());
        previousPresenter = crash::setPresenter([this](const QString& message) { crashes << message; });
    }
    void TearDown() override {
        form.reset();
        crash::setPresenter(previousPresenter);
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString settingsPath() const { return path(QStringLiteral("storage.ini")); }

    // A new window over the test's settings file, not shown yet.
    app::TMainForm& makeForm() {
        form = std::make_unique<app::TMainForm>(settingsPath());
        form->setDialogs(std::make_unique<ScriptedDialogs>(dialogs));
        form->setRunClock([this] { return today; },
                          [this](int ms) {
                              pauses << ms;
                              if (betweenRows)
                                  betweenRows();
                          });
        return *form;
    }
    app::TMainForm& showForm() {
        makeForm().show();
        QApplication::processEvents();
        return *form;
    }

    QTemporaryDir dir;
    std::shared_ptr<ScriptedDialogs::Script> dialogs = std::make_shared<ScriptedDialogs::Script>();
    std::unique_ptr<app::TMainForm> form;
    QStringList crashes;
    crash::Presenter previousPresenter;
    QDate today{2021, 6, 1};
    QList<int> pauses;
    std::function<void()> betweenRows;
};

} // namespace sabrel::test

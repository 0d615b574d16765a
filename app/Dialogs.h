#pragma once
// The window's modal message boxes and file dialogs, behind one small interface so that tests answer them.

#include <QString>
#include <memory>

class QWidget;

namespace sabrel::app {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box with `text` and an OK button.
    virtual void showMessage(QWidget* parent, const QString& text) = 0;
    // The file name chosen in a modal open / save dialog, or empty text when the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& filter) = 0;
};

// The real dialogs.
std::unique_ptr<Dialogs> makeWidgetDialogs();

} // namespace sabrel::app

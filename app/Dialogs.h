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

// A file filter as the window states it, label and patterns between bars ("Excel|*.xls*", several patterns
// of one label separated by ";"), in the form Qt's file dialogs read: "Excel (*.xls*)", labels separated by
// ";;". A label without patterns is dropped.
QString qtFileFilter(const QString& filter);

} // namespace sabrel::app

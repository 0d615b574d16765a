#pragma once
// The main window.

#include <QWidget>

namespace sabrel::app {

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // The window as the program creates it; its settings file is "storage.ini" beside the executable.
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;
};

} // namespace sabrel::app

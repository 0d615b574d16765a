#include "app/MainFormUnit.h"

namespace sabrel::app {

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("MainForm"));
    resize(1340, 780);
}

TMainForm::~TMainForm() = default;

} // namespace sabrel::app

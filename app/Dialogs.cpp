#include "app/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace sabrel::app {
namespace {

class WidgetDialogs final : public Dialogs {
public:
    void showMessage(QWidget* parent, const QString& text) override {
        QMessageBox::information(parent, QStringLiteral("Sabrel"), text);
    }
    QString openFileName(QWidget* parent, const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    }
    QString saveFileName(QWidget* parent, const QString& filter) override {
        // Replacing an existing file is not asked about: the user chose the name.
        return QFileDialog::getSaveFileName(parent, QString(), QString(), filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
};

} // namespace

std::unique_ptr<Dialogs> makeWidgetDialogs() {
    return std::make_unique<WidgetDialogs>();
}

} // namespace sabrel::app

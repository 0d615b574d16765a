#include "app/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace sabrel::app {
namespace {

class WidgetDialogs final : public Dialogs {
public:
    void showMessage(QWidget* parent, const QString& text) override {
        // One text and OK, as the desktop's plain message shows it: no icon.
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Sabrel"), text, QMessageBox::Ok, parent);
        box.exec();
    }
    QString openFileName(QWidget* parent, const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), qtFileFilter(filter));
    }
    QString saveFileName(QWidget* parent, const QString& filter) override {
        // Replacing an existing file is not asked about: the user chose the name.
        return QFileDialog::getSaveFileName(parent, QString(), QString(), qtFileFilter(filter), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
};

} // namespace

QString qtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

std::unique_ptr<Dialogs> makeWidgetDialogs() {
    return std::make_unique<WidgetDialogs>();
}

} // namespace sabrel::app

// The real message box and file dialogs, offscreen: what the person sees in them and what they return.

#include "app/Dialogs.h"
#include "tests/app/WindowFixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using sabrel::app::makeWidgetDialogs;
using sabrel::app::qtFileFilter;

namespace {

// Runs `answer` on the modal dialog of type D once it is up, inside the dialog's own event loop.
template <class D> void answerWhenUp(std::function<void(D*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

// The names a file dialog lists, once its folder has been read (or after a few seconds).
QStringList listedNames(QFileDialog* dialog, int expected) {
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    if (!list)
        return {QStringLiteral("<no list view: not the widget dialog>")};
    QElapsedTimer waited;
    waited.start();
    while (list->model()->rowCount(list->rootIndex()) < expected && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents(QEventLoop::AllEvents, 50); // a late row would show up here
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
        names << list->model()->index(row, 0, list->rootIndex()).data().toString();
    names.sort();
    return names;
}

} // namespace

TEST(FileFilter, BarSeparatedLabelsAndPatternsBecomeQtsForm) {
    struct Case {
        QString in, out;
    } cases[] = {
        {"Excel|*.xls*", "Excel (*.xls*)"},
        {"Text|*.txt;*.csv|All|*.*", "Text (*.txt *.csv);;All (*.*)"},
        {"Excel", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qtFileFilter(c.in), c.out) << c.in.toStdString();
}

// The scripted dialogs of the window tests only compare the filter text; here the real dialog reads it.
TEST(RealDialogs, FileDialogsListTheWorkbooksOfTheFolderAndNothingElse) {
    sabrel::test::application();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"people.xlsx", "old.xls", "notes.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(dir.path()); // the dialogs open on the working folder

    const auto dialogs = makeWidgetDialogs();
    struct Case {
        const char* name;
        std::function<QString()> show;
        QString chosen;
    };
    const Case cases[] = {
        {"open", [&] { return dialogs->openFileName(nullptr, QStringLiteral("Excel|*.xls*")); },
         "people.xlsx"},
        {"save", [&] { return dialogs->saveFileName(nullptr, QStringLiteral("Excel|*.xls*")); }, "new.xlsx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList listed;
        QStringList filters;
        answerWhenUp<QFileDialog>([&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            listed = listedNames(dialog, 2);
            // Typed into the name field, as a person would.
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(c.chosen);
            static_cast<QDialog*>(dialog)->accept(); // as the "Open" or "Save" button does
            if (dialog->isVisible())
                dialog->reject(); // the test fails below rather than waiting for ever
        });
        const QString answer = c.show();
        EXPECT_EQ(filters, QStringList{QStringLiteral("Excel (*.xls*)")});
        EXPECT_EQ(listed, (QStringList{QStringLiteral("old.xls"), QStringLiteral("people.xlsx")}));
        EXPECT_EQ(QFileInfo(answer).fileName(), c.chosen);
        EXPECT_EQ(QFileInfo(answer).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    }
    QDir::setCurrent(previousFolder);
}

TEST(RealDialogs, MessageBoxShowsItsTextAndOkWithoutAnIcon) {
    sabrel::test::application();
    QMessageBox::Icon icon = QMessageBox::Information;
    bool pixmapNull = false;
    QString text;
    QList<QMessageBox::StandardButton> buttons;
    answerWhenUp<QMessageBox>([&](QMessageBox* box) {
        icon = box->icon();
        pixmapNull = box->iconPixmap().isNull();
        text = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons << box->standardButton(button);
        box->buttons().front()->click();
    });
    makeWidgetDialogs()->showMessage(nullptr, QStringLiteral("Done."));
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_TRUE(pixmapNull);
    EXPECT_EQ(text, QStringLiteral("Done."));
    EXPECT_EQ(buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

#pragma once
// A scripted window for the booking run: answers per request path, a workbook of its own, and a record of
// everything the run did to it, in order.

#include "app/BookingRun.h"

#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace sabrel::test {

struct RecordedRequest {
    QString path;
    QString token;
};

class FakeRunHost : public app::RunHost {
public:
    FakeRunHost() {
        // Columns A to E as the five choices, in check order.
        for (int i = 0; i < 5; ++i)
            choices[std::size_t(i)] = i;
    }

    // Each read of the token gives a new text ("token1", "token2", ...) unless `token` is set, so a test
    // can tell which read a request carried.
    QString tokenText() const override {
        ++tokenReads;
        return token ? *token : QStringLiteral("token%1").arg(tokenReads);
    }
    int columnChoice(app::RunColumn column) const override { return choices[index(column)]; }
    QString columnText(app::RunColumn column) const override {
        if (!texts[index(column)].isNull())
            return texts[index(column)];
        const int choice = choices[index(column)];
        return choice < 0 ? QString() : QString(QChar(u'A' + choice));
    }

    void appendLog(const QString& line) override {
        log.append(line);
        events.append(QStringLiteral("log: ") + line);
    }
    void showMessage(const QString& text) override {
        messages.append(text);
        events.append(QStringLiteral("message: ") + text);
    }
    void setRunning(bool running) override {
        runningCalls.push_back(running);
        events.append(running ? QStringLiteral("running") : QStringLiteral("idle"));
    }
    void pauseAfterRow() override {
        ++pauses;
        events.append(QStringLiteral("pause"));
        if (onPause)
            onPause(pauses);
    }
    QDate today() const override { return todayDate; }

    QString get(const QString& pathAndQuery, const QString& tokenUsed) override {
        requests.push_back({pathAndQuery, tokenUsed});
        events.append(QStringLiteral("get: ") + pathAndQuery);
        return answers.value(pathAndQuery); // no answer: as if nothing arrived in time
    }

    const workbook::Workbook& workbook() const override { return book; }
    std::uint64_t workbookGeneration() const override { return generation; }
    void createCell(const app::CellRef& cell) override {
        rowFor(cell).createCell(cell.column);
        events.append(QStringLiteral("create %1").arg(name(cell)));
    }
    void setCellText(const app::CellRef& cell, const QString& text) override {
        rowFor(cell).createCell(cell.column).setText(text);
        cellWrites.append(text);
        events.append(QStringLiteral("write %1: %2").arg(name(cell), text));
    }

    // "B3" style name of a cell, with the sheet index in front when it is not 0.
    static QString name(const app::CellRef& cell) {
        QString n = QString(QChar(u'A' + cell.column)) + QString::number(cell.row + 1);
        return cell.sheet == 0 ? n : QStringLiteral("%1!%2").arg(cell.sheet).arg(n);
    }

    std::optional<QString> token;
    mutable int tokenReads = 0;
    std::array<int, 5> choices{};
    std::array<QString, 5> texts; // null: the letter of the choice
    QDate todayDate{2022, 3, 1};
    QHash<QString, QString> answers;
    std::function<void(int pauseNumber)> onPause;
    workbook::Workbook book;
    std::uint64_t generation = 1;

    QStringList log;
    QStringList messages;
    QStringList events;
    QStringList cellWrites;
    std::vector<bool> runningCalls;
    std::vector<RecordedRequest> requests;
    int pauses = 0;

private:
    static std::size_t index(app::RunColumn column) { return std::size_t(column); }
    workbook::Row& rowFor(const app::CellRef& cell) {
        // The run promises to write only into rows that exist.
        workbook::Row* row = cell.sheet < book.sheetCount() ? book.sheet(cell.sheet).row(cell.row) : nullptr;
        if (!row) {
            ADD_FAILURE() << "cell " << name(cell).toStdString() << " written in a row that does not exist";
            return book.addSheet(QStringLiteral("stray")).createRow(cell.row);
        }
        return *row;
    }
};

} // namespace sabrel::test

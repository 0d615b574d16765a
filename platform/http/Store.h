#pragma once

#include <QList>
#include <QString>
#include <mutex>
#include <utility>

namespace sabrel::http {

// A name/value store of texts. Names match without regard to ASCII letter case; an absent name reads as empty
// text. Every call takes the store's own lock, so one thread may write while another reads (a client's
// `Info` is written by its worker and read by the thread that posted the request).
class Store {
public:
    Store() = default;
    Store(const Store& other);
    Store& operator=(const Store& other);

    QString asString(const QString& name) const;
    void setAsText(const QString& name, const QString& value);
    bool contains(const QString& name) const;
    void remove(const QString& name);
    void clear();

private:
    qsizetype indexOf(const QString& name) const; // caller holds mutex_

    mutable std::mutex mutex_;
    QList<std::pair<QString, QString>> entries_;
};

} // namespace sabrel::http

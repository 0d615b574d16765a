/*
 * Implements the store as a list searched linearly by indexOf, which each public call runs under
 * the store's own mutex; a copy locks only its source, an assignment locks both stores.
 */
#include "platform/http/Store.h"

#include "platform/text/AsciiText.h"

namespace sabrel::http {

Store::Store(const Store& other) {
    std::lock_guard lock(other.mutex_);
    entries_ = other.entries_;
}

Store& Store::operator=(const Store& other) {
    if (this == &other)
        return *this;
    // scoped_lock takes both mutexes without deadlock even when two stores are assigned to each
    // other at once; the check above keeps it from locking one mutex twice.
    std::scoped_lock lock(mutex_, other.mutex_);
    entries_ = other.entries_;
    return *this;
}

qsizetype Store::indexOf(const QString& name) const {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        // setAsText never adds a second entry for a matching name, so the first match is the only
        // one.
        if (text::equalsIgnoringAsciiCase(entries_[i].first, name))
            return i;
    }
    return -1;
}

QString Store::asString(const QString& name) const {
    std::lock_guard lock(mutex_);
    const qsizetype i = indexOf(name);
    return i < 0 ? QString() : entries_[i].second;
}

void Store::setAsText(const QString& name, const QString& value) {
    std::lock_guard lock(mutex_);
    const qsizetype i = indexOf(name);
    if (i < 0)
        entries_.append({name, value});
    else
        entries_[i].second = value;
}

bool Store::contains(const QString& name) const {
    std::lock_guard lock(mutex_);
    return indexOf(name) >= 0;
}

void Store::remove(const QString& name) {
    std::lock_guard lock(mutex_);
    const qsizetype i = indexOf(name);
    if (i >= 0)
        entries_.removeAt(i);
}

void Store::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace sabrel::http

#pragma once
// Whole files as bytes, for tests that state a file's exact content.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace sabrel::test {

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray readFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the file's content with `bytes`.
inline void writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace sabrel::test

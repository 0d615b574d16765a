#pragma once
// Replacing a file whole. The new content goes to a temporary file beside the target, which takes the
// target's name only once every byte of it is written and on disk: a full disk, a file size limit or a
// crash part-way leaves the old file exactly as it was.

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

namespace sabrel::files {

// A write past the process's file size limit (ulimit -f) raises SIGXFSZ, whose default action ends the
// process, leaving temporary files behind. Ignored, the write fails with EFBIG ("File too large") like any
// failed write. Set for the whole process at every call (a single system call, safe from any thread), so
// that no handler restored in between can let a save kill the process.
void ignoreFileSizeSignal();

// The file that replacing `path` changes: what a link points at, not the link.
QString replacementTarget(const QString& path);

// Forces the written bytes of the closed file at `path` to disk.
bool flushToDisk(const QString& path);

// Renames `from` over `to`; false with `error` set when it fails.
bool replaceFile(const QString& from, const QString& to, QString& error);

// Makes `bytes` the whole content of the file at `path` (of what it links to): every write, the flush,
// the sync and the size written are checked before the rename. A new file gets `newFilePermissions`, an
// existing one keeps its own. False, with `error` set when given, when any step fails: the old file is
// then untouched and no temporary file remains. Ignores SIGXFSZ as above.
bool replaceFileContent(const QString& path, QByteArrayView bytes,
                        QFileDevice::Permissions newFilePermissions, QString* error = nullptr);

} // namespace sabrel::files

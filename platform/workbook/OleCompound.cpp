/*
 * Reads and writes the workbook stream of an OLE compound file through libgsf, whose GObject
 * handles are held in Ref so each is unreferenced on any exit. readWorkbookStream checks the
 * signature, opens the compound file from memory and picks the Workbook stream, else Book. It
 * checks the stream's claimed size against the file and copies the stream out, charging the budget
 * first. writeWorkbookStream creates a compound file at a path with one stream named Workbook,
 * then closes the stream, the container and the file in that order. Both call initGsf before using
 * the library.
 */
#include "platform/workbook/OleCompound.h"

#include "platform/workbook/WorkbookFile.h"

#include <QFile>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <memory>
#include <mutex>

namespace sabrel::workbook::ole {

namespace {

// Deleter for Ref: drops the GObject reference. Ref may wrap a null result, so the pointer is
// checked.
struct Unref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using Ref = std::unique_ptr<T, Unref>;

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

void initGsf() {
    // call_once runs gsf_init once per process, even when loads start on several threads.
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

std::string quoted(const QString& path) {
    return "\"" + path.toStdString() + "\"";
}

std::string messageOf(GError* error) {
    return error && error->message ? std::string(error->message) : std::string("unknown error");
}

QByteArray nativeName(const QString& path) {
#ifdef _WIN32
    return path.toUtf8(); // GLib takes UTF-8 file names on Windows
#else
    return QFile::encodeName(path);
#endif
}

} // namespace

bool hasSignature(const QByteArray& file) {
    // Compares the first 8 bytes with the compound file signature, so a shorter file never
    // matches. The array holds 9 bytes with its terminating null, so the length is given
    // explicitly.
    static const char signature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    return file.startsWith(QByteArray::fromRawData(signature, 8));
}

WorkbookError passwordProtected(const QString& path) {
    return WorkbookError("The workbook " + (path.isEmpty() ? std::string() : quoted(path) + " ") +
                         "is protected by a password and cannot be read");
}

std::vector<std::uint8_t> readWorkbookStream(const QByteArray& file, const QString& path,
                                             MemoryBudget* budget) {
    if (!hasSignature(file))
        throw UnsupportedFormat();
    initGsf();
    // With FALSE the memory input does not take over the file's bytes, so file must outlive input
    // and ole, as it does within this call.
    Ref<GsfInput> input(
        gsf_input_memory_new(reinterpret_cast<const guint8*>(file.constData()), file.size(), FALSE));
    GError* rawError = nullptr;
    Ref<GsfInfile> ole(gsf_infile_msole_new(input.get(), &rawError));
    // Wrapping the error at once frees it on every path, including the throw below.
    std::unique_ptr<GError, ErrorFree> error(rawError);
    if (!ole) {
        throw WorkbookError("The workbook " + quoted(path) +
                            " is damaged: its compound file structure cannot be read (" +
                            messageOf(error.get()) + ")");
    }

    // Excel 97 and later name the stream "Workbook"; some writers of the same records use "Book", the
    // name of older versions, whose records the reader then tells apart by their version.
    int workbookIndex = -1, bookIndex = -1;
    bool encryptedPackage = false;
    const int count = gsf_infile_num_children(ole.get());
    // The first child of each name wins, compared without ASCII case. Example: a file holding only
    // Book reads Book, and one holding both reads Workbook.
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(ole.get(), i);
        if (!name)
            continue;
        if (workbookIndex < 0 && g_ascii_strcasecmp(name, "Workbook") == 0)
            workbookIndex = i;
        else if (bookIndex < 0 && g_ascii_strcasecmp(name, "Book") == 0)
            bookIndex = i;
        else if (g_ascii_strcasecmp(name, "EncryptedPackage") == 0)
            encryptedPackage = true;
    }
    if (workbookIndex < 0)
        workbookIndex = bookIndex;
    if (workbookIndex < 0) {
        // Office Open XML saved with a password is a compound file holding the encrypted package.
        if (encryptedPackage)
            throw passwordProtected(path);
        throw UnsupportedFormat(); // a compound file of another kind, such as a document
    }

    Ref<GsfInput> stream(gsf_infile_child_by_index(ole.get(), workbookIndex));
    if (!stream) {
        throw WorkbookError("The workbook " + quoted(path) +
                            " is damaged: its Workbook stream cannot be opened");
    }
    // A stream cannot hold more than the file it lives in; a larger size comes from a forged directory.
    const gsf_off_t size = gsf_input_size(stream.get());
    if (size < 0 || size > file.size()) {
        throw WorkbookError("The workbook " + quoted(path) +
                            " is damaged: its Workbook stream claims more bytes than the file holds");
    }
    // Charged before the vector is allocated, so an oversized stream throws TooLarge before the
    // memory is taken; a null budget skips the charge.
    if (budget)
        budget->charge(std::uint64_t(size));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A stream of size zero is not read and gives an empty vector.
    if (size > 0 && !gsf_input_read(stream.get(), size_t(size), bytes.data())) {
        throw WorkbookError("The workbook " + quoted(path) +
                            " is damaged: its Workbook stream breaks off before its end");
    }
    return bytes;
}

void writeWorkbookStream(const std::vector<std::uint8_t>& stream, const QString& path) {
    initGsf();
    // fail always throws, so each call leaves the function, and the Ref destructors release
    // whatever was made.
    const auto fail = [&](const std::string& why) {
        throw WorkbookError("Cannot write " + quoted(path) + ": " + why);
    };
    GError* rawError = nullptr;
    Ref<GsfOutput> sink(gsf_output_stdio_new(nativeName(path).constData(), &rawError));
    std::unique_ptr<GError, ErrorFree> error(rawError);
    if (!sink)
        fail(messageOf(error.get()));

    Ref<GsfOutfile> ole(gsf_outfile_msole_new(sink.get()));
    Ref<GsfOutput> child(gsf_outfile_new_child(ole.get(), "Workbook", FALSE));
    if (!ole || !child)
        fail("the compound file cannot be set up");
    // All three closes run even when the write fails, in the order stream, container, file.
    const bool written = gsf_output_write(child.get(), stream.size(), stream.data());
    const bool childClosed = gsf_output_close(child.get());
    const bool oleClosed = gsf_output_close(GSF_OUTPUT(ole.get()));
    // The file is closed here only if it is not closed already.
    const bool sinkClosed = gsf_output_is_closed(sink.get()) || gsf_output_close(sink.get());
    if (!written || !childClosed || !oleClosed || !sinkClosed) {
        // The message comes from the file's error when it has one, else from a fixed text.
        const GError* e = gsf_output_error(sink.get());
        fail(e && e->message ? e->message : "the data could not be written");
    }
}

} // namespace sabrel::workbook::ole

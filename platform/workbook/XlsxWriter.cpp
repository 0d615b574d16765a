// Writes .xlsx workbooks through libxlsxwriter, streaming each sheet row by row.

#include "platform/workbook/XlsxFormat.h"

#include <QFile>

#include <cmath>
#include <string>
#include <vector>

#include <xlsxwriter.h>
#include <zip.h>

namespace sabrel::workbook {

namespace {

constexpr int kMaxRows = 1 << 20;
constexpr int kMaxColumns = 1 << 14;
constexpr qsizetype kMaxTextLength = 32767;
constexpr qsizetype kMaxSheetName = 31;

[[noreturn]] void cannotSave(const QString& what) {
    throw WorkbookError(what.toStdString());
}

QString cellName(const Sheet& sheet, int row, int column) {
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return QStringLiteral("%1!%2%3").arg(sheet.name(), letters).arg(row + 1);
}

// Everything the format cannot hold is found before a byte is written.
void checkFits(const Workbook& workbook) {
    QStringList seen;
    for (int s = 0; s < workbook.sheetCount(); ++s) {
        const Sheet& sheet = workbook.sheet(s);
        const QString& name = sheet.name();
        static const QString forbidden = QStringLiteral("[]:*?/\\");
        bool bad =
            name.isEmpty() || name.size() > kMaxSheetName || name.startsWith(u'\'') || name.endsWith(u'\'');
        for (QChar c : name)
            bad = bad || forbidden.contains(c);
        if (bad)
            cannotSave(
                QStringLiteral("The sheet name \"%1\" cannot be saved in an .xlsx workbook").arg(name));
        if (seen.contains(name, Qt::CaseInsensitive))
            cannotSave(QStringLiteral("Two sheets are named \"%1\"").arg(name));
        seen << name;
        for (const Row& row : sheet.rows()) {
            if (row.index() < 0 || row.index() >= kMaxRows)
                cannotSave(
                    QStringLiteral("Sheet \"%1\" has more rows than an .xlsx workbook holds (1,048,576)")
                        .arg(name));
            for (const Cell& cell : row.cells()) {
                if (cell.column() < 0 || cell.column() >= kMaxColumns)
                    cannotSave(
                        QStringLiteral("Sheet \"%1\" has more columns than an .xlsx workbook holds (16,384)")
                            .arg(name));
                if (cell.text().size() > kMaxTextLength)
                    cannotSave(QStringLiteral("The text in %1 is longer than 32,767 characters")
                                   .arg(cellName(sheet, row.index(), cell.column())));
                if (cell.type() == ValueType::Number && !std::isfinite(cell.number()))
                    cannotSave(QStringLiteral("%1 holds no finite number")
                                   .arg(cellName(sheet, row.index(), cell.column())));
            }
        }
    }
}

// Readers turn _xHHHH_ into the character it names, so a text that holds such a sequence literally has
// its underscore escaped (_x005F_). The writer escapes control characters itself.
QByteArray escapedUtf8(const QString& s) {
    if (!s.contains(u"_x"))
        return s.toUtf8();
    QString out;
    out.reserve(s.size() + 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        bool literal = s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_';
        for (qsizetype k = i + 2; literal && k < i + 6; ++k)
            literal = isxdigit(s[k].unicode() < 128 ? int(s[k].unicode()) : 0) != 0;
        out += literal ? QStringLiteral("_x005F_") : QString(s[i]);
    }
    return out.toUtf8();
}

void check(lxw_error error, const QString& where) {
    if (error != LXW_NO_ERROR)
        cannotSave(QStringLiteral("Cannot write %1: %2").arg(where, QString::fromUtf8(lxw_strerror(error))));
}

// libxlsxwriter has no 1904 date system switch; the workbook part gets the attribute afterwards.
void markDateSystem1904(const QString& path) {
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), 0, &code);
    if (!zip)
        cannotSave(QStringLiteral("Cannot reopen \"%1\" to set its date system").arg(path));
    const auto fail = [&](const char* what) {
        zip_discard(zip);
        cannotSave(
            QStringLiteral("Cannot set the date system of \"%1\": %2").arg(path, QString::fromUtf8(what)));
    };
    const zip_int64_t index = zip_name_locate(zip, "xl/workbook.xml", 0);
    zip_stat_t st;
    if (index < 0 || zip_stat_index(zip, zip_uint64_t(index), 0, &st) != 0)
        fail("no workbook part");
    std::string xml(st.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(index), 0);
    if (!file || zip_fread(file, xml.data(), st.size) != zip_int64_t(st.size)) {
        if (file)
            zip_fclose(file);
        fail("cannot read the workbook part");
    }
    zip_fclose(file);
    const auto at = xml.find("<workbookPr");
    if (at == std::string::npos)
        fail("no workbook properties");
    xml.insert(at + 11, " date1904=\"1\"");
    auto* copy = static_cast<char*>(malloc(xml.size()));
    memcpy(copy, xml.data(), xml.size());
    zip_source_t* source = zip_source_buffer(zip, copy, xml.size(), 1);
    if (!source) {
        free(copy);
        fail(zip_strerror(zip));
    }
    if (zip_file_replace(zip, zip_uint64_t(index), source, 0) != 0) {
        zip_source_free(source);
        fail(zip_strerror(zip));
    }
    if (zip_close(zip) != 0)
        fail(zip_strerror(zip));
}

class Writer {
public:
    Writer(const Workbook& workbook, const QString& path) : workbook_(workbook), path_(path) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // rows go to disk as they are written
        options.use_zip64 = LXW_TRUE;
        book_ = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        if (!book_)
            cannotSave(QStringLiteral("Cannot create \"%1\"").arg(path));
        formats_.resize(std::size_t(workbook.numberFormatCount()), nullptr);
    }
    ~Writer() {
        if (book_) {
            // A failed save still closes the library's book; the caller removes the file.
            workbook_close(book_);
        }
    }

    void write() {
        std::vector<lxw_worksheet*> sheets;
        for (int s = 0; s < workbook_.sheetCount(); ++s) {
            const Sheet& sheet = workbook_.sheet(s);
            lxw_worksheet* ws = workbook_add_worksheet(book_, sheet.name().toUtf8().constData());
            if (!ws)
                cannotSave(QStringLiteral("Cannot add the sheet \"%1\"").arg(sheet.name()));
            sheets.push_back(ws);
            for (const Row& row : sheet.rows()) {
                for (const Cell& cell : row.cells())
                    writeCell(ws, sheet, row.index(), cell);
            }
        }
        if (workbook_.activeSheetIndex() >= 0)
            worksheet_activate(sheets[std::size_t(workbook_.activeSheetIndex())]);
        lxw_workbook* book = book_;
        book_ = nullptr;
        const lxw_error closed = workbook_close(book);
        check(closed, QStringLiteral("\"%1\"").arg(path_));
        if (workbook_.dateSystem() == DateSystem::From1904)
            markDateSystem1904(path_);
    }

private:
    lxw_format* format(FormatId id, bool forBlank) {
        if (id >= formats_.size())
            id = 0;
        if (id == 0 && !forBlank)
            return nullptr;
        lxw_format*& f = formats_[id];
        if (!f) {
            f = workbook_add_format(book_);
            if (id != 0)
                format_set_num_format(f, workbook_.numberFormat(id).toUtf8().constData());
        }
        return f;
    }

    void writeCell(lxw_worksheet* ws, const Sheet& sheet, int rowIndex, const Cell& cell) {
        const auto row = lxw_row_t(rowIndex);
        const auto col = lxw_col_t(cell.column());
        const bool blank = cell.type() == ValueType::Blank ||
                           (cell.type() == ValueType::Text && cell.text().isEmpty() && !cell.hasFormula());
        lxw_format* fmt = format(cell.numberFormat(), blank);
        lxw_error e = LXW_NO_ERROR;
        if (cell.hasFormula()) {
            const QByteArray formula = cell.formula().toUtf8();
            switch (cell.type()) {
            case ValueType::Number:
                e = worksheet_write_formula_num(ws, row, col, formula.constData(), fmt, cell.number());
                break;
            case ValueType::Boolean:
                e = worksheet_write_formula_str(ws, row, col, formula.constData(), fmt,
                                                cell.boolean() ? "TRUE" : "FALSE");
                break;
            default:
                e = worksheet_write_formula_str(ws, row, col, formula.constData(), fmt,
                                                escapedUtf8(cell.text()).constData());
                break;
            }
        } else {
            switch (cell.type()) {
            case ValueType::Blank:
                e = worksheet_write_blank(ws, row, col, fmt);
                break;
            case ValueType::Text:
                // An empty text has no form of its own in the file; it stays a blank cell.
                e = blank ? worksheet_write_blank(ws, row, col, fmt)
                          : worksheet_write_string(ws, row, col, escapedUtf8(cell.text()).constData(), fmt);
                break;
            case ValueType::Number:
                e = worksheet_write_number(ws, row, col, cell.number(), fmt);
                break;
            case ValueType::Boolean:
                e = worksheet_write_boolean(ws, row, col, cell.boolean() ? 1 : 0, fmt);
                break;
            case ValueType::Error: {
                // No error cells in this writer: a formula of the bare literal evaluates to that error,
                // and the reader takes it back as the error value. Any other text is no error Excel knows.
                if (!isErrorLiteral(cell.text())) {
                    e = worksheet_write_blank(ws, row, col, format(cell.numberFormat(), true));
                    break;
                }
                const QByteArray literal = cell.text().toUtf8();
                e = worksheet_write_formula_str(ws, row, col, literal.constData(), fmt, literal.constData());
                break;
            }
            }
        }
        check(e, cellName(sheet, rowIndex, cell.column()));
    }

    const Workbook& workbook_;
    QString path_;
    lxw_workbook* book_ = nullptr;
    std::vector<lxw_format*> formats_;
};

} // namespace

void writeXlsx(const Workbook& workbook, const QString& path) {
    checkFits(workbook);
    Writer writer(workbook, path);
    writer.write();
}

} // namespace sabrel::workbook

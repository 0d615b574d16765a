#pragma once
// The 8-bit text of Excel 5.0/95 workbooks, which is in the code page that their CODEPAGE record names.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <cstdint>
#include <optional>

namespace sabrel::workbook::biff {

class CodePageText {
public:
    // A workbook without a CODEPAGE record was written in the system's code page, which is Windows-874
    // on the desktops we serve.
    CodePageText() = default;

    // Windows-874 and Windows-1252 (and ASCII) are decoded by our own tables; other code pages by Qt's
    // converters where the platform has them, else as Windows-1252, which keeps ASCII text whole.
    void setCodePage(std::uint16_t id);
    QString decode(QByteArrayView bytes);

private:
    enum class Table : std::uint8_t { Windows874, Windows1252, Other };
    Table table_ = Table::Windows874;
    std::optional<QStringDecoder> other_;
};

} // namespace sabrel::workbook::biff

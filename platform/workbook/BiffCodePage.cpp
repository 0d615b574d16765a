#include "platform/workbook/BiffCodePage.h"

#include "platform/text/CodePage.h"

namespace sabrel::workbook::biff {

namespace {

// The converter name of a Windows code page number, or nothing for one we do not look up.
QByteArray converterName(std::uint16_t id) {
    if (id >= 1250 && id <= 1258)
        return "windows-" + QByteArray::number(id);
    switch (id) {
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
    case 932:
    case 936:
    case 949:
    case 950:
        return "cp" + QByteArray::number(id);
    case 10000:
    case 32768: // Apple Roman, as older Mac versions of Excel name it
        return "macintosh";
    default:
        return {};
    }
}

} // namespace

void CodePageText::setCodePage(std::uint16_t id) {
    other_.reset();
    if (id == 874) {
        table_ = Table::Windows874;
        return;
    }
    table_ = Table::Windows1252;
    if (id == 1252 || id == 367 || id == 20127)
        return;
    const QByteArray name = converterName(id);
    if (name.isEmpty())
        return;
    QStringDecoder decoder(name.constData(), QStringDecoder::Flag::Stateless);
    if (decoder.isValid()) {
        table_ = Table::Other;
        other_.emplace(std::move(decoder));
    }
}

QString CodePageText::decode(QByteArrayView bytes) {
    switch (table_) {
    case Table::Windows874:
        return text::fromAnsi(bytes);
    case Table::Windows1252:
        return text::fromHttp8Bit(bytes, text::CodePage::Windows1252);
    case Table::Other:
        break;
    }
    return other_->decode(bytes);
}

} // namespace sabrel::workbook::biff

#include "app/DateTextHelpers.h"

#include "platform/text/NumberText.h"
#include "platform/text/TextUtil.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace sabrel::app {

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr int kBuddhistEraOffset = 543;

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

QString LeftZeroPad(const QString& text, int width) {
    if (text.size() >= width)
        return text;
    return QString(width - text.size(), QLatin1Char('0')) + text;
}

QString GetColonField(const QString& text, int index) {
    const QString blank = QStringLiteral(" ");
    // The text must be longer than the field number asked for, whatever the fields hold.
    if (text.isEmpty() || index < 1 || index > 10 || text.size() <= index)
        return blank;
    if (index - 1 > text.count(QLatin1Char(':')))
        return blank;

    std::array<QString, 10> fieldSlots;
    fieldSlots.fill(blank);
    QStringView rest(text);
    if (rest.startsWith(QLatin1Char(':')))
        rest = rest.mid(1);
    std::size_t slot = 0;
    for (qsizetype colon = rest.indexOf(QLatin1Char(':')); colon >= 0 && slot < fieldSlots.size();
         colon = rest.indexOf(QLatin1Char(':'))) {
        fieldSlots[slot++] = rest.left(colon).toString();
        rest = rest.mid(colon + 1);
    }
    // With more than ten fields the tenth slot holds the tenth field alone; the rest is dropped.
    if (slot < fieldSlots.size())
        fieldSlots[slot] = rest.toString();
    return fieldSlots[std::size_t(index - 1)];
}

TDateTime ThaiDateStrToDate(const QString& text) {
    QString fields = text;
    fields.replace(QLatin1Char('/'), QLatin1Char(':'));
    const QString dayText = GetColonField(fields, 1);
    const QString monthText = GetColonField(fields, 2);
    const QString yearText = GetColonField(fields, 3);
    // A missing field reads " ", which converts to 0 below; only a present but empty one stops here.
    if (dayText.isEmpty() || monthText.isEmpty() || yearText.isEmpty())
        return 0;

    // Each number is reduced to 16 bits, as the date encoder's word arguments take it.
    const auto year = std::uint16_t(std::int64_t(text::strToIntDef(yearText)) - kBuddhistEraOffset);
    const auto month = std::uint16_t(text::strToIntDef(monthText));
    const auto day = std::uint16_t(text::strToIntDef(dayText));
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return 0;
    return TDateTime(kDayZero.daysTo(QDate(year, month, day)));
}

QDate DateOfValue(TDateTime value) {
    // Beyond about ±10,000 years there is no date to give, and the day count would not fit an integer.
    if (!std::isfinite(value) || std::fabs(value) > 4e6)
        return {};
    const QDate date = kDayZero.addDays(qint64(std::trunc(value)));
    return date.year() >= 1 && date.year() <= 9999 ? date : QDate();
}

TDateTime ValueOfDate(const QDate& date) {
    return TDateTime(kDayZero.daysTo(date));
}

QString IsoDateText(TDateTime value) {
    const QDate date = DateOfValue(value);
    if (!date.isValid())
        return QString();
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

QString HourOfTimeText(const QString& timeText) {
    // Longer runs are no time of day; capping keeps the value small whatever the cell holds.
    constexpr qsizetype kMaxDigits = 4;
    const QString trimmed = text::utf8Trim(timeText);
    int digits[kMaxDigits + 1] = {};
    qsizetype run = 0;
    for (const QChar c : trimmed) {
        int value = -1;
        if (c >= u'0' && c <= u'9')
            value = c.unicode() - u'0';
        else if (c >= u'\u0E50' && c <= u'\u0E59') // Thai digits zero to nine
            value = c.unicode() - 0x0E50;
        if (value < 0 || run > kMaxDigits)
            break;
        digits[run++] = value;
    }
    // Three or four digits are HHMM, written without a separator; the minutes do not choose the slot.
    const qsizetype hourDigits = run >= 3 ? run - 2 : run;
    if (run > kMaxDigits || hourDigits == 0)
        return QString();
    int hour = 0;
    for (qsizetype i = 0; i < hourDigits; ++i)
        hour = hour * 10 + digits[i];
    return hour >= 1 && hour <= 23 ? QString::number(hour) : QString();
}

} // namespace sabrel::app

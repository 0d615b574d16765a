#pragma once
// Application-wide constants and state. The two language tables are fixed from the start; everything else
// gets its value in startUp() and is released in shutDown(). Nothing else in the program reads or fills
// the lists, locks and plain values; they are kept as the application has always had them.

#include <QDateTime>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <array>
#include <cstdint>
#include <mutex>

namespace sabrel::app {

// A text list of the application modules; a sorted one keeps its items in order.
struct TextList {
    QStringList items;
    bool sorted = false;
};

namespace ZotApplicationConstUnit {

// Entry i of LanguageCodes is the two-letter code of the language that entry i of LanguageNames names.
inline constexpr std::array<QStringView, 15> LanguageCodes{
    u"en", u"da", u"de", u"fi", u"fr", u"hi", u"it", u"no", u"pt", u"es", u"sv", u"th", u"km", u"my", u"lo"};
inline constexpr std::array<QStringView, 15> LanguageNames{
    u"English",    u"Danish",  u"German",  u"Finnish", u"French", u"Hindi",   u"Italian", u"Norwegian",
    u"Portuguese", u"Spanish", u"Swedish", u"Thai",    u"Khmer",  u"Myanmar", u"Lao"};

struct State {
    QString ApplicationVersion;
    QString CompanyCode;
    QDateTime Date;
    std::uint8_t Flags[2] = {};
    std::int32_t IntegerValue = 0;
    // The system's millisecond tick count (a 32-bit counter) when the module started; upper half 0.
    std::int64_t StartTick = 0;
    std::array<TextList, 8> Lists; // in the order they are created; the sixth is sorted
    std::array<std::mutex, 2> CriticalSections;
    std::array<QString, 28> Texts;
    std::array<QVariant, 3> Variants; // unassigned
};

void startUp();
void shutDown();
// The module's state; only between startUp() and shutDown().
bool isStarted();
State& state();

// The system's millisecond tick count, 32 bits wide (it wraps after about 49.7 days).
std::uint32_t tickCount();

} // namespace ZotApplicationConstUnit
} // namespace sabrel::app

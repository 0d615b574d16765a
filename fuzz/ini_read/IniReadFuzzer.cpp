// Feeds arbitrary bytes to the INI reader. Beyond not crashing: every entry read can be looked up, the
// file written from what was read reads back to the same file, and a value written reads back.
#include "platform/settings/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sabrel::settings;
    const IniDocument doc =
        IniDocument::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const QString& section : doc.sectionNames()) {
        for (const auto& entry : doc.entries(section)) {
            if (!doc.value(section, entry.first))
                std::abort();
        }
    }

    // The first writing may replace what the encoding cannot hold; from then on nothing changes.
    const QByteArray once = doc.serialize();
    IniDocument again = IniDocument::parse(once);
    if (again.serialize() != once || again.encoding() != doc.encoding())
        std::abort();

    const QString section = again.sectionNames().value(0, QStringLiteral("Fuzz"));
    again.setValue(section, QStringLiteral("FuzzKey"), QStringLiteral(" value "));
    if (IniDocument::parse(again.serialize()).value(section, u"fuzzkey") != QStringLiteral("value"))
        std::abort();
    return 0;
}

// Reads the formatting records of an .xls workbook's globals into the style table. Colours stay palette
// indexes, so that a workbook saved as .xls again keeps them exactly. Fonts and cell formats are turned into
// table entries only when a cell, row or column uses them; indexes that point nowhere read as the
// defaults rather than failing the load: the values matter more than their look.

#include "platform/workbook/CellText.h"
#include "platform/workbook/XlsStyles.h"

#include <algorithm>

namespace sabrel::workbook::xls {

namespace {

using namespace biff;

// An entry of a table costs its slot, its index node and (for a table that doubles) as much again; the
// border is the largest entry.
constexpr std::uint64_t kEntryCost = 2 * sizeof(Border) + 64;
// A node of a hash map, about what the allocator gives for one.
constexpr std::uint64_t kMapNode = 64;
// Records beyond these are not kept. No cell format can name a font past the 16-bit index; and with at
// most this many cell formats no table of the workbook (fills start with two entries) can run full.
constexpr std::size_t kMaxXfRecords = InternTable<Fill>::kMaxSize - 3;
constexpr std::size_t kMaxFontRecords = 0xFFFF;
constexpr std::uint16_t kAutomaticFontColor = 0x7FFF;

Color indexed(std::uint32_t index) {
    return Color::indexed(int(index));
}

BorderLine line(std::uint32_t style, std::uint32_t color) {
    // A line without a style shows nothing, whatever its colour.
    if (style == 0 || style > std::uint32_t(BorderStyle::SlantDashDot))
        return {};
    return {BorderStyle(style), indexed(color)};
}

Fill fill(std::uint32_t pattern, std::uint32_t fore, std::uint32_t back) {
    if (pattern == 0 || pattern > std::uint32_t(FillPattern::Gray0625))
        return {};
    return {FillPattern(pattern), indexed(fore), indexed(back)};
}

// The parts of an XF in either version's layout.
struct XfParts {
    std::uint16_t font = 0;
    std::uint16_t format = 0;
    Alignment alignment;
    Border border;
    Fill fill;
};

// The fields that both versions hold alike: font, number format and the alignment byte.
XfParts commonParts(const std::uint8_t* b) {
    XfParts x;
    x.font = u16(b);
    x.format = u16(b + 2);
    x.alignment.horizontal = HorizontalAlignment(b[6] & 7);
    x.alignment.wrap = b[6] & 0x08;
    const int v = b[6] >> 4 & 7;
    x.alignment.vertical =
        v <= int(VerticalAlignment::Distributed) ? VerticalAlignment(v) : VerticalAlignment::Bottom;
    return x;
}

XfParts biff8Parts(const std::uint8_t* b) {
    XfParts x = commonParts(b);
    Alignment& a = x.alignment;
    a.rotation = b[7] <= 180 || b[7] == 255 ? b[7] : 0;
    a.indent = b[8] & 0x0F;
    a.shrinkToFit = b[8] & 0x10;
    const std::uint32_t sides = u32(b + 10);
    const std::uint32_t more = u32(b + 14);
    Border& d = x.border;
    d.left = line(sides & 15, sides >> 16 & 0x7F);
    d.right = line(sides >> 4 & 15, sides >> 23 & 0x7F);
    d.top = line(sides >> 8 & 15, more & 0x7F);
    d.bottom = line(sides >> 12 & 15, more >> 7 & 0x7F);
    d.diagonal = line(more >> 21 & 15, more >> 14 & 0x7F);
    d.diagonalDown = sides >> 30 & 1;
    d.diagonalUp = sides >> 31 & 1;
    const std::uint16_t colors = u16(b + 18);
    x.fill = fill(more >> 26 & 0x3F, colors & 0x7F, colors >> 7 & 0x7F);
    return x;
}

// Excel 5.0/95: no indent, no diagonal, three bits of line style, and the text turned by a choice of four.
XfParts biff5Parts(const std::uint8_t* b) {
    XfParts x = commonParts(b);
    static const std::uint8_t kRotation[4] = {0, 255, 90, 180}; // none, stacked, upwards, downwards
    x.alignment.rotation = kRotation[b[7] & 3];
    const std::uint32_t first = u32(b + 8);
    const std::uint32_t second = u32(b + 12);
    x.fill = fill(first >> 16 & 0x3F, first & 0x7F, first >> 7 & 0x7F);
    Border& d = x.border;
    d.bottom = line(first >> 22 & 7, first >> 25 & 0x7F);
    d.top = line(second & 7, second >> 9 & 0x7F);
    d.left = line(second >> 3 & 7, second >> 16 & 0x7F);
    d.right = line(second >> 6 & 7, second >> 23 & 0x7F);
    return x;
}

bool isStyleXf(const std::array<std::uint8_t, 20>& xf) {
    return u16(xf.data() + 4) & 0x0004;
}

std::uint16_t parentOf(const std::array<std::uint8_t, 20>& xf) {
    return u16(xf.data() + 4) >> 4;
}

QString builtInStyleName(int id, std::uint8_t level) {
    static const char* const kNames[] = {
        "Normal",  "RowLevel_",    "ColLevel_",    "Comma",      "Currency",
        "Percent", "Comma [0]",    "Currency [0]", "Hyperlink",  "Followed Hyperlink",
        "Note",    "Warning Text", nullptr,        nullptr,      nullptr,
        "Title",   "Heading 1",    "Heading 2",    "Heading 3",  "Heading 4",
        "Input",   "Output",       "Calculation",  "Check Cell", "Linked Cell",
        "Total",   "Good",         "Bad",          "Neutral"};
    if (id == 1 || id == 2)
        return QString::fromLatin1(kNames[id]) + QString::number(int(level) + 1);
    if (id >= 0 && id < int(std::size(kNames)) && kNames[id])
        return QString::fromLatin1(kNames[id]);
    if (id >= 29 && id <= 52) { // the six accents, each plain and at 20 %, 40 % and 60 %
        static const char* const kShades[] = {"", "20% - ", "40% - ", "60% - "};
        return QString::fromLatin1(kShades[(id - 29) % 4]) + QStringLiteral("Accent") +
               QString::number((id - 29) / 4 + 1);
    }
    if (id == 53)
        return QStringLiteral("Explanatory Text");
    return QStringLiteral("Style %1").arg(id);
}

} // namespace

void StyleReader::format(std::uint16_t id, QString code) {
    budget_.chargeText(code);
    const auto [it, added] = formats_.insert_or_assign(id, std::move(code));
    if (added)
        budget_.charge(kMapNode);
}

void StyleReader::font(const RecordView& r, QString name) {
    if (fonts_.size() >= kMaxFontRecords)
        return;
    const std::uint8_t* b = r.body;
    workbook::Font f;
    f.name = std::move(name);
    f.size = u16(b) / 20.0;
    f.italic = b[2] & 0x02;
    f.strike = b[2] & 0x08;
    const std::uint16_t color = u16(b + 4);
    f.color = color == kAutomaticFontColor ? Color{} : indexed(color);
    f.bold = u16(b + 6) >= 600;
    const std::uint16_t script = u16(b + 8);
    f.script = script <= 2 ? FontScript(script) : FontScript::Baseline;
    switch (b[10]) {
    case 0x01:
        f.underline = Underline::Single;
        break;
    case 0x02:
        f.underline = Underline::Double;
        break;
    case 0x21:
        f.underline = Underline::SingleAccounting;
        break;
    case 0x22:
        f.underline = Underline::DoubleAccounting;
        break;
    default:
        break;
    }
    f.family = b[11];
    f.charset = b[12] == 1 ? -1 : b[12]; // the system's default character set: none given
    budget_.chargeText(f.name);
    budget_.reserveFor(fonts_);
    fonts_.push_back(std::move(f));
}

void StyleReader::xf(const RecordView& r) {
    if (xfs_.size() >= kMaxXfRecords)
        return;
    std::array<std::uint8_t, 20> raw{};
    std::copy_n(r.body, std::min(r.size, raw.size()), raw.begin());
    budget_.reserveFor(xfs_);
    xfs_.push_back(raw);
}

void StyleReader::style(const RecordView& r, QString name) {
    const std::uint16_t head = u16(r.body);
    StyleEntry entry{std::uint16_t(head & 0x0FFF), -1, 0xFF, std::move(name)};
    if (head & 0x8000) {
        if (r.size < 4)
            damaged("a built-in style record is too short");
        entry.builtInId = r.body[2];
        entry.level = r.body[3];
        entry.name = builtInStyleName(entry.builtInId, entry.level);
    }
    budget_.chargeText(entry.name);
    budget_.reserveFor(styles_);
    styles_.push_back(std::move(entry));
}

void StyleReader::palette(const RecordView& r) {
    const std::size_t count = u16(r.body);
    if (r.size < 2 + 4 * count)
        damaged("the palette lists more colours than its record holds");
    for (std::size_t i = 0; i < std::min(count, palette_.size()); ++i) {
        const std::uint8_t* c = r.body + 2 + 4 * i;
        palette_[i] = 0xFF000000 | Argb(c[0]) << 16 | Argb(c[1]) << 8 | c[2];
    }
}

void StyleReader::finish() {
    table_.setPalette(palette_);
    if (!fonts_.empty()) {
        workbook::Font f = fonts_[0];
        table_.setDefaultFont(f);
    }
    budget_.charge(xfs_.size() * (sizeof(int) + sizeof(std::optional<StyleId>)));
    namedOfXf_.assign(xfs_.size(), -1);
    styleIds_.resize(xfs_.size());

    // "Normal" first, then each other style XF that a STYLE record names, once.
    std::vector<NamedStyle> named;
    const auto add = [&](std::size_t xf, QString name, int builtInId) {
        namedOfXf_[xf] = int(named.size());
        budget_.reserveFor(named);
        named.push_back({std::move(name), builtInId, false, look(xf)});
    };
    const auto normal = std::find_if(styles_.begin(), styles_.end(), [&](const StyleEntry& s) {
        return s.builtInId == 0 && s.xf < xfs_.size() && isStyleXf(xfs_[s.xf]);
    });
    if (normal != styles_.end())
        add(normal->xf, normal->name, 0);
    else if (!xfs_.empty() && isStyleXf(xfs_[0]))
        add(0, QStringLiteral("Normal"), 0);
    for (const StyleEntry& s : styles_) {
        if (s.xf < xfs_.size() && isStyleXf(xfs_[s.xf]) && namedOfXf_[s.xf] < 0 && named.size() < 0xFFFF)
            add(s.xf, s.name, s.builtInId);
    }
    table_.setNamedStyles(std::move(named));

    // Cells without a format of their own have the default cell XF.
    constexpr std::size_t kDefault = kFirstCellXf - 1;
    if (kDefault < xfs_.size() && !isStyleXf(xfs_[kDefault])) {
        CellStyle s = look(kDefault);
        const std::uint16_t parent = parentOf(xfs_[kDefault]);
        s.namedStyle = std::uint16_t(parent < namedOfXf_.size() ? std::max(0, namedOfXf_[parent]) : 0);
        table_.setDefaultStyle(s);
        styleIds_[kDefault] = 0;
    }
}

StyleId StyleReader::styleOf(std::uint16_t xf) {
    if (xf >= styleIds_.size())
        return 0;
    std::optional<StyleId>& id = styleIds_[xf];
    if (!id) {
        CellStyle s = look(xf);
        // A cell that names a style XF (which Excel never writes) takes that style as its own.
        const std::uint16_t parent = isStyleXf(xfs_[xf]) ? xf : parentOf(xfs_[xf]);
        s.namedStyle = std::uint16_t(parent < namedOfXf_.size() ? std::max(0, namedOfXf_[parent]) : 0);
        const int before = table_.styleCount();
        id = table_.addStyle(s);
        charge(before, table_.styleCount());
    }
    return *id;
}

void StyleReader::charge(int countBefore, int countAfter) {
    if (countAfter > countBefore)
        budget_.charge(kEntryCost);
}

FormatId StyleReader::formatId(std::uint16_t id) {
    const auto own = formats_.find(id);
    const int before = table_.numberFormatCount();
    const FormatId format =
        table_.addNumberFormat(own != formats_.end() ? own->second : builtInNumberFormat(id));
    if (table_.numberFormatCount() > before)
        budget_.charge(kMapNode + 2 * sizeof(QString));
    return format;
}

FontId StyleReader::fontId(std::uint16_t index) {
    // There is no font 4: the fourth record is font 5.
    if (index == 4)
        return 0;
    const std::size_t record = index < 4 ? index : index - 1u;
    if (record >= fonts_.size())
        return 0;
    if (fontIds_.size() < fonts_.size()) {
        budget_.charge(fonts_.size() * sizeof(std::optional<FontId>));
        fontIds_.resize(fonts_.size());
    }
    std::optional<FontId>& id = fontIds_[record];
    if (!id) {
        const int before = table_.fontCount();
        id = record == 0 ? FontId(0) : table_.addFont(fonts_[record]);
        charge(before, table_.fontCount());
    }
    return *id;
}

CellStyle StyleReader::look(std::size_t xf) {
    const XfParts parts =
        version_ == Version::Biff8 ? biff8Parts(xfs_[xf].data()) : biff5Parts(xfs_[xf].data());
    CellStyle s;
    s.numberFormat = formatId(parts.format);
    s.font = fontId(parts.font);
    int before = table_.fillCount();
    s.fill = table_.addFill(parts.fill);
    charge(before, table_.fillCount());
    before = table_.borderCount();
    s.border = table_.addBorder(parts.border);
    charge(before, table_.borderCount());
    s.alignment = parts.alignment;
    return s;
}

} // namespace sabrel::workbook::xls

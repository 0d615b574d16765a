// Reads the styles and theme parts of an .xlsx package into the workbook's style table. Every entry the
// file lists is charged to the memory budget; equal entries end up as one. Ids that point nowhere read as
// the defaults rather than failing the load: the values matter more than their look.

#include "platform/text/AsciiText.h"
#include "platform/workbook/CellText.h"
#include "platform/workbook/XlsxStyles.h"

#include <array>
#include <optional>
#include <unordered_map>

namespace sabrel::workbook::xlsx {

namespace {

// An entry of a table costs its slot, its index node and (for a table that doubles) as much again; the
// border is the largest entry.
constexpr std::uint64_t kEntryCost = 2 * sizeof(Border) + 64;

const char* orEmpty(const char* s) {
    return s ? s : "";
}

// Only the first of rgb, theme, indexed and auto that is present is read, so a malformed rgb
// leaves the colour unset even when a theme index is also given. An rgb value must be six or eight
// hex digits with nothing else after trimming: six digits get an opaque alpha, so "FF0000" becomes
// 0xFFFF0000, while eight digits such as "80FF0000" are kept as they are.
Color readColor(const char** attrs) {
    Color color;
    if (const char* rgb = attribute(attrs, "rgb")) {
        std::string_view hex = trimmed(rgb);
        std::uint32_t value = 0;
        const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        if (ec == std::errc() && end == hex.data() + hex.size() && (hex.size() == 8 || hex.size() == 6))
            color = Color::rgb(hex.size() == 6 ? 0xFF000000 | value : value);
    } else if (const char* theme = attribute(attrs, "theme")) {
        int index = 0;
        if (parseInt(theme, index) && index >= 0)
            color = Color::theme(index);
    } else if (const char* indexed = attribute(attrs, "indexed")) {
        int index = 0;
        if (parseInt(indexed, index) && index >= 0)
            color = Color::indexed(index);
    } else if (isTrue(attribute(attrs, "auto"))) {
        color = Color::automatic();
    }
    // A tint applies only to a colour that was set and is not automatic, and it is clamped to the
    // range -1 to 1, so a tint of 1.5 is stored as 1.0.
    double tint = 0;
    if (color.isSet() && color.kind != Color::Kind::Auto &&
        parseDouble(orEmpty(attribute(attrs, "tint")), tint))
        color.tint = std::clamp(tint, -1.0, 1.0);
    return color;
}

// The value of a named attribute among `names`, as its position; `fallback` when absent or unknown.
template <typename E, std::size_t N>
E enumValue(const char* value, const std::array<const char*, N>& names, E fallback) {
    // Matching is exact and case-sensitive, and the position becomes the enum value, so each array
    // must list its names in the order of the enum's values.
    if (!value)
        return fallback;
    for (std::size_t i = 0; i < N; ++i) {
        if (std::string_view(value) == names[i])
            return E(i);
    }
    return fallback;
}

// A cell format as the file gives it, by the file's indexes; resolved once the whole part is read.
struct FileXf {
    // Indexes into the file's own lists; readXf turns a missing, unparsable or negative value into
    // 0, the list's first entry.
    int numFmt = 0;
    int font = 0;
    int fill = 0;
    int border = 0;
    int parent = 0;
    Alignment alignment;
};

struct FileCellStyle {
    QString name;
    // -1 when xfId is missing or unparsable; builtInId is -1 when missing or negative.
    int xf = 0;
    int builtInId = -1;
    bool hidden = false;
};

class StylesHandler : public XmlHandler {
public:
    StylesHandler(StyleTable& styles, Budget& budget) : styles_(styles), budget_(budget) {}

    // Elements are read only inside a recognised top-level section; the closing tag of that
    // section in end() returns to Section::None.
    void start(std::string_view name, const char** attrs) override {
        // With no section open, an element is only tested as a section name, so the root and any
        // unlisted wrapper are passed over and their children are tested in the same way.
        if (section_ == Section::None) {
            openSection(name);
            return;
        }
        switch (section_) {
        case Section::NumFmts:
            if (name == "numFmt")
                readNumFmt(attrs);
            break;
        case Section::Fonts:
            readFontPart(name, attrs);
            break;
        case Section::Fills:
            // A fill is built up across its child elements and added to the table only when its
            // closing tag arrives in end().
            if (name == "fill") {
                fill_ = Fill{};
            } else if (name == "patternFill") {
                fill_.pattern = enumValue(attribute(attrs, "patternType"), kPatterns, FillPattern::None);
            } else if (name == "fgColor") {
                fill_.foreground = readColor(attrs);
            } else if (name == "bgColor") {
                fill_.background = readColor(attrs);
            }
            break;
        case Section::Borders:
            readBorderPart(name, attrs);
            break;
        case Section::StyleXfs:
        case Section::CellXfs:
            // Each xf start replaces xf_ with fresh values, so an alignment child changes only its
            // own xf, and an xf without one keeps the default alignment.
            if (name == "xf")
                xf_ = readXf(attrs);
            else if (name == "alignment")
                xf_.alignment = readAlignment(attrs);
            break;
        case Section::CellStyles:
            if (name == "cellStyle")
                readCellStyle(attrs);
            break;
        case Section::Colors:
            // Opening indexedColors restarts the count, so palette positions are counted within
            // that list.
            if (name == "indexedColors") {
                inIndexed_ = true;
                paletteAt_ = 0;
            } else if (name == "rgbColor" && inIndexed_) {
                const Color c = readColor(attrs);
                // Only positions 8 to 63 are kept, shifted down by eight, so the tenth rgbColor
                // (position 9) lands in palette_[1]. Colours that are not rgb are not stored, but
                // they still advance the position.
                if (paletteAt_ >= 8 && paletteAt_ < 64 && c.kind == Color::Kind::Rgb) {
                    // Spreadsheet programs ignore the alpha of palette entries; some writers leave it 0.
                    palette_[std::size_t(paletteAt_ - 8)] = 0xFF000000 | c.value;
                }
                ++paletteAt_;
            }
            break;
        case Section::None:
        case Section::Other:
            break;
        }
    }

    void end(std::string_view name) override {
        switch (section_) {
        case Section::Fonts:
            if (name == "font")
                addFont();
            break;
        case Section::Fills:
            if (name == "fill") {
                // The file's n-th fill maps to the table id that addFill returns; addId charges
                // the budget only when that id is new.
                addId(fills_, styles_.fillCount(), styles_.addFill(fill_));
            }
            break;
        case Section::Borders:
            if (name == "border")
                addId(borders_, styles_.borderCount(), styles_.addBorder(border_));
            else if (name == "left" || name == "start" || name == "right" || name == "end" || name == "top" ||
                     name == "bottom" || name == "diagonal")
                line_ = nullptr;
            break;
        case Section::StyleXfs:
        case Section::CellXfs:
            if (name == "xf") {
                // The same xf element goes to cellStyleXfs or cellXfs depending on which section
                // is open.
                auto& list = section_ == Section::StyleXfs ? styleXfs_ : cellXfs_;
                budget_.reserveFor(list);
                list.push_back(xf_);
            }
            break;
        case Section::Colors:
            if (name == "indexedColors")
                inIndexed_ = false;
            break;
        default:
            break;
        }
        // Only the closing tag that matches the section's own name ends the section, so a nested
        // element of another name cannot close it early.
        if (name == sectionName_)
            section_ = Section::None;
    }

    // Puts the named styles and the cell formats into the table; returns the style of each cell format.
    std::vector<StyleId> finish() {
        styles_.setPalette(palette_);
        // A named style for the first style format (the default one) and for each that a name points to.
        std::vector<int> namedOf(styleXfs_.size(), -1);
        std::vector<NamedStyle> named;
        if (!styleXfs_.empty()) {
            budget_.charge(namedOf.size() * sizeof(int));
            const auto add = [&](std::size_t xf, QString name, int builtIn, bool hidden) {
                namedOf[xf] = int(named.size());
                budget_.reserveFor(named);
                named.push_back({std::move(name), builtIn, hidden, look(styleXfs_[xf], 0)});
            };
            std::optional<std::size_t> normal;
            for (std::size_t i = 0; i < cellStyles_.size(); ++i) {
                // The first cellStyle pointing at style format 0 names the default style; without
                // one, it is called "Normal" with built-in id 0.
                if (cellStyles_[i].xf == 0) {
                    normal = i;
                    break;
                }
            }
            if (normal)
                add(0, cellStyles_[*normal].name, cellStyles_[*normal].builtInId,
                    cellStyles_[*normal].hidden);
            else
                add(0, QStringLiteral("Normal"), 0, false);
            // When several names point at the same style format, only the first gets a named
            // style. Ids that are 0, negative or past the list are skipped.
            for (const FileCellStyle& s : cellStyles_) {
                if (s.xf > 0 && std::size_t(s.xf) < styleXfs_.size() && namedOf[std::size_t(s.xf)] < 0)
                    add(std::size_t(s.xf), s.name, s.builtInId, s.hidden);
            }
            // A cell's named style is kept as a 16-bit value at the cast below, so the count must
            // fit in that range.
            if (named.size() > 0xFFFF)
                damaged("more than 65,536 named cell styles");
        } else {
            // Without any style formats, the single named style takes its look from the first cell
            // format, or from the table's style 0 when there are no cell formats either.
            named.push_back({QStringLiteral("Normal"), 0, false,
                             cellXfs_.empty() ? styles_.style(0) : look(cellXfs_[0], 0)});
        }
        styles_.setNamedStyles(std::move(named));

        std::vector<StyleId> byXf;
        budget_.charge(cellXfs_.size() * sizeof(StyleId));
        byXf.reserve(cellXfs_.size());
        for (std::size_t i = 0; i < cellXfs_.size(); ++i) {
            const FileXf& xf = cellXfs_[i];
            // The parent is translated to a named style index. A parent with no named style, or
            // one out of range, maps to 0, the default named style. For example, if "Good" points
            // at style format 3 and becomes named style 1, a cell format with xfId 3 gets 1, and
            // one with xfId 2 and no name gets 0.
            const int parent = xf.parent >= 0 && std::size_t(xf.parent) < namedOf.size()
                                   ? namedOf[std::size_t(xf.parent)]
                                   : -1;
            const CellStyle style = look(xf, std::uint16_t(std::max(0, parent)));
            // The first cell format replaces the default style rather than adding a new one, so it
            // always maps to id 0.
            if (i == 0) {
                styles_.setDefaultStyle(style);
                byXf.push_back(0);
                continue;
            }
            const int before = styles_.styleCount();
            byXf.push_back(styles_.addStyle(style));
            // addStyle may return an existing equal style, so the budget is charged only when the
            // table actually grew.
            if (styles_.styleCount() > before)
                budget_.charge(kEntryCost);
        }
        return byXf;
    }

private:
    enum class Section { None, NumFmts, Fonts, Fills, Borders, StyleXfs, CellXfs, CellStyles, Colors, Other };

    void openSection(std::string_view name) {
        static const std::pair<std::string_view, Section> sections[] = {{"numFmts", Section::NumFmts},
                                                                        {"fonts", Section::Fonts},
                                                                        {"fills", Section::Fills},
                                                                        {"borders", Section::Borders},
                                                                        {"cellStyleXfs", Section::StyleXfs},
                                                                        {"cellXfs", Section::CellXfs},
                                                                        {"cellStyles", Section::CellStyles},
                                                                        {"colors", Section::Colors},
                                                                        {"dxfs", Section::Other},
                                                                        {"tableStyles", Section::Other},
                                                                        {"extLst", Section::Other}};
        // The table is searched from start to end. sectionName_ points into the static table, so
        // it stays valid after this call returns.
        for (const auto& [n, s] : sections) {
            if (name == n) {
                section_ = s;
                sectionName_ = n;
            }
        }
    }

    void readNumFmt(const char** attrs) {
        int id = 0;
        const char* idText = attribute(attrs, "numFmtId");
        const char* code = attribute(attrs, "formatCode");
        // Both attributes and a numeric id are needed. A later numFmt with the same id replaces
        // the earlier code, and a custom code overrides the built-in one for that id in look().
        if (idText && code && parseInt(idText, id)) {
            QString c = decodeEscapes(QString::fromUtf8(code));
            // The charge covers the map node for the entry, and chargeText covers the characters
            // of the code.
            budget_.charge(Budget::heapBlock(sizeof(std::pair<const int, QString>) + 16) + 16);
            budget_.chargeText(c);
            customFormats_[id] = std::move(c);
        }
    }

    void readFontPart(std::string_view name, const char** attrs) {
        const char* val = attribute(attrs, "val");
        // Flags are on when present, unless val says otherwise.
        const bool on = !val || isTrue(val);
        if (name == "font") {
            // Clearing the name and size means a font with no name or sz element keeps an empty
            // name and size 0, not the Font defaults.
            font_ = Font{};
            font_.name.clear();
            font_.size = 0;
        } else if (name == "b") {
            font_.bold = on;
        } else if (name == "i") {
            font_.italic = on;
        } else if (name == "strike") {
            font_.strike = on;
        } else if (name == "u") {
            // A u element without val, or with a value not in the list, reads as a single
            // underline.
            font_.underline = val ? enumValue(val, kUnderlines, Underline::Single) : Underline::Single;
        } else if (name == "vertAlign") {
            font_.script = enumValue(val, kScripts, FontScript::Baseline);
        } else if (name == "sz") {
            double size = 0;
            // A size is accepted only when it is above 0 and at most 409; otherwise the font keeps
            // size 0.
            if (val && parseDouble(val, size) && size > 0 && size <= 409)
                font_.size = size;
        } else if (name == "color") {
            font_.color = readColor(attrs);
        } else if (name == "name") {
            font_.name = QString::fromUtf8(val ? val : "");
        } else if (name == "family") {
            int family = 0;
            if (val && parseInt(val, family) && family >= 0 && family <= 255)
                font_.family = std::uint8_t(family);
        } else if (name == "charset") {
            int charset = 0;
            if (val && parseInt(val, charset) && charset >= 0 && charset <= 255)
                font_.charset = std::int16_t(charset);
        } else if (name == "scheme") {
            font_.scheme = enumValue(val, kSchemes, FontScheme::None);
        }
    }

    void addFont() {
        budget_.chargeText(font_.name);
        // The file's first font is not added to the table. It replaces the default font and maps
        // to id 0, so cell formats that use font 0 get the default.
        if (fonts_.empty()) {
            // The first font is the workbook's default font.
            styles_.setDefaultFont(font_);
            budget_.reserveFor(fonts_);
            fonts_.push_back(0);
            return;
        }
        addId(fonts_, styles_.fontCount(), styles_.addFont(font_));
    }

    void readBorderPart(std::string_view name, const char** attrs) {
        if (name == "border") {
            border_ = Border{};
            border_.diagonalUp = isTrue(attribute(attrs, "diagonalUp"));
            border_.diagonalDown = isTrue(attribute(attrs, "diagonalDown"));
            line_ = nullptr;
            return;
        }
        // "start" and "end" are read as the left and right sides. Any other element name yields
        // null and leaves the current side unchanged.
        BorderLine* line = name == "left" || name == "start"  ? &border_.left
                           : name == "right" || name == "end" ? &border_.right
                           : name == "top"                    ? &border_.top
                           : name == "bottom"                 ? &border_.bottom
                           : name == "diagonal"               ? &border_.diagonal
                                                              : nullptr;
        if (line) {
            line_ = line;
            line_->style = enumValue(attribute(attrs, "style"), kBorderStyles, BorderStyle::None);
        } else if (name == "color" && line_) {
            line_->color = readColor(attrs);
        }
    }

    FileXf readXf(const char** attrs) {
        FileXf xf;
        const auto number = [&](const char* key, int& out) {
            // If the attribute is missing, unparsable or negative, the index is forced to 0 and
            // never left half-parsed.
            if (const char* v = attribute(attrs, key); !v || !parseInt(v, out) || out < 0)
                out = 0;
        };
        number("numFmtId", xf.numFmt);
        number("fontId", xf.font);
        number("fillId", xf.fill);
        number("borderId", xf.border);
        number("xfId", xf.parent);
        return xf;
    }

    static Alignment readAlignment(const char** attrs) {
        Alignment a;
        a.horizontal = enumValue(attribute(attrs, "horizontal"), kHorizontal, HorizontalAlignment::General);
        a.vertical = enumValue(attribute(attrs, "vertical"), kVertical, VerticalAlignment::Bottom);
        a.wrap = isTrue(attribute(attrs, "wrapText"));
        a.shrinkToFit = isTrue(attribute(attrs, "shrinkToFit"));
        int v = 0;
        // An indent is clamped to 0..250. A rotation of 255 is kept as is, and any other rotation
        // is clamped to 0..180, so 200 becomes 180.
        if (const char* indent = attribute(attrs, "indent"); indent && parseInt(indent, v))
            a.indent = std::uint8_t(std::clamp(v, 0, 250));
        if (const char* rotation = attribute(attrs, "textRotation"); rotation && parseInt(rotation, v))
            a.rotation = std::uint8_t(v == 255 ? 255 : std::clamp(v, 0, 180));
        return a;
    }

    void readCellStyle(const char** attrs) {
        FileCellStyle s;
        s.name = QString::fromUtf8(orEmpty(attribute(attrs, "name")));
        // A missing or unparsable xfId becomes -1, and finish() then skips that name. A negative
        // value that does parse is kept, and finish() skips it the same way.
        if (const char* v = attribute(attrs, "xfId"); !v || !parseInt(v, s.xf))
            s.xf = -1;
        if (const char* v = attribute(attrs, "builtinId"); !v || !parseInt(v, s.builtInId) || s.builtInId < 0)
            s.builtInId = -1;
        s.hidden = isTrue(attribute(attrs, "hidden"));
        budget_.reserveFor(cellStyles_);
        budget_.chargeText(s.name);
        cellStyles_.push_back(std::move(s));
    }

    // Records the table id of the file's next entry, charging the table for an entry it did not have.
    void addId(std::vector<std::uint16_t>& ids, int countBefore, std::uint16_t id) {
        // The table already held ids 0 to countBefore-1, so a larger id is a new entry. For
        // example, with countBefore 5, a returned id of 5 is charged, while a returned id of 2
        // reuses an entry and is free.
        if (id >= countBefore)
            budget_.charge(kEntryCost);
        budget_.reserveFor(ids);
        ids.push_back(id);
    }

    static std::uint16_t idAt(const std::vector<std::uint16_t>& ids, int index) {
        // A negative index or one past the file's list reads as 0, the default entry, instead of
        // failing the load.
        return index >= 0 && std::size_t(index) < ids.size() ? ids[std::size_t(index)] : 0;
    }

    CellStyle look(const FileXf& xf, std::uint16_t parent) {
        CellStyle s;
        // Each file numFmt id is turned into a table format only once per load, and later xfs
        // reuse the cached id.
        auto known = numFmts_.find(xf.numFmt);
        if (known == numFmts_.end()) {
            const auto custom = customFormats_.find(xf.numFmt);
            const QString code =
                custom != customFormats_.end() ? custom->second : builtInNumberFormat(xf.numFmt);
            const int before = styles_.numberFormatCount();
            known = numFmts_.emplace(xf.numFmt, styles_.addNumberFormat(code)).first;
            // The number format is charged only if addNumberFormat added a new one, not when it
            // returned an existing equal format.
            if (styles_.numberFormatCount() > before)
                budget_.charge(64 + 2 * sizeof(QString) + Budget::textBytes(code));
        }
        s.numberFormat = known->second;
        s.font = idAt(fonts_, xf.font);
        s.fill = idAt(fills_, xf.fill);
        s.border = idAt(borders_, xf.border);
        s.alignment = xf.alignment;
        s.namedStyle = parent;
        return s;
    }

    StyleTable& styles_;
    Budget& budget_;
    Section section_ = Section::None;
    std::string_view sectionName_;
    // Codes from numFmt elements, keyed by the file's numFmt id.
    std::unordered_map<int, QString> customFormats_;
    // The cache used by look(), mapping a file numFmt id to the table's format id.
    std::unordered_map<int, FormatId> numFmts_;
    // The table id of each of the file's fonts, fills and borders.
    std::vector<std::uint16_t> fonts_, fills_, borders_;
    std::vector<FileXf> styleXfs_, cellXfs_;
    std::vector<FileCellStyle> cellStyles_;
    Font font_;
    Fill fill_;
    Border border_;
    // Points into border_ at the side whose element is open, and is null between sides.
    BorderLine* line_ = nullptr;
    FileXf xf_;
    // Starts as the default palette, so positions the file leaves out, or gives as non-rgb
    // colours, keep their default values.
    Palette palette_ = defaultPalette();
    int paletteAt_ = 0;
    bool inIndexed_ = false;
};

// The colour scheme of the theme: the twelve colours, in the order the scheme lists them.
class ThemeHandler : public XmlHandler {
public:
    ThemeColors colors = defaultThemeColors();

    void start(std::string_view name, const char** attrs) override {
        // Only the first clrScheme is read; after it closes, seen_ makes any later scheme count
        // for nothing.
        if (name == "clrScheme" && !seen_) {
            inScheme_ = true;
        } else if (inScheme_ && slot_ < 0) {
            for (std::size_t i = 0; i < kSlots.size(); ++i) {
                if (name == kSlots[i])
                    slot_ = int(i);
            }
        } else if (slot_ >= 0) {
            // A slot's colour comes from srgbClr val or sysClr lastClr. It must be exactly six hex
            // digits and is made opaque; otherwise the slot keeps its default colour.
            const char* value = name == "srgbClr"  ? attribute(attrs, "val")
                                : name == "sysClr" ? attribute(attrs, "lastClr")
                                                   : nullptr;
            const std::string_view hex = trimmed(orEmpty(value));
            std::uint32_t rgb = 0;
            const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), rgb, 16);
            if (hex.size() == 6 && ec == std::errc() && end == hex.data() + hex.size())
                colors[std::size_t(slot_)] = 0xFF000000 | rgb;
        }
    }

    void end(std::string_view name) override {
        // A slot ends only at the closing tag with its own name, so the colour elements inside it
        // do not reset it.
        if (slot_ >= 0 && name == kSlots[std::size_t(slot_)]) {
            slot_ = -1;
        } else if (name == "clrScheme" && inScheme_) {
            inScheme_ = false;
            seen_ = true;
        }
    }

private:
    static constexpr std::array<std::string_view, 12> kSlots = {"dk1",     "lt1",     "dk2",     "lt2",
                                                                "accent1", "accent2", "accent3", "accent4",
                                                                "accent5", "accent6", "hlink",   "folHlink"};

    int slot_ = -1;
    bool inScheme_ = false;
    bool seen_ = false;
};

} // namespace

std::vector<StyleId> readStyles(Archive& archive, const std::string& part, StyleTable& styles,
                                Budget& budget) {
    StylesHandler handler(styles, budget);
    // The whole part is parsed before finish() runs, because cell formats are resolved against
    // fonts, fills, borders and number formats that are collected along the way.
    archive.parse(part, handler);
    return handler.finish();
}

void readTheme(Archive& archive, const std::string& part, StyleTable& styles, Budget& budget) {
    ThemeHandler handler;
    QByteArray bytes;
    // The parse also collects the part's raw bytes, and setTheme stores them together with the
    // colours; any slot the scheme lacks keeps its default colour.
    archive.parse(part, handler, bytes, budget);
    styles.setTheme(bytes, handler.colors);
}

} // namespace sabrel::workbook::xlsx

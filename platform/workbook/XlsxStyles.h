#pragma once
// The formatting parts of an .xlsx package: the styles part (number formats, fonts, fills, borders, cell
// formats, named styles, the palette) and the theme. Internal to the .xlsx reader and writer.

#include "platform/workbook/Style.h"
#include "platform/workbook/XlsxReadXml.h"

#include <array>
#include <string>
#include <vector>

namespace sabrel::workbook::xlsx {

// The attribute values of the enumerations, in the order of their values.
inline constexpr std::array<const char*, 19> kPatterns = {
    "none",           "solid",           "mediumGray",    "darkGray",  "lightGray",
    "darkHorizontal", "darkVertical",    "darkDown",      "darkUp",    "darkGrid",
    "darkTrellis",    "lightHorizontal", "lightVertical", "lightDown", "lightUp",
    "lightGrid",      "lightTrellis",    "gray125",       "gray0625"};
inline constexpr std::array<const char*, 14> kBorderStyles = {"none",
                                                              "thin",
                                                              "medium",
                                                              "dashed",
                                                              "dotted",
                                                              "thick",
                                                              "double",
                                                              "hair",
                                                              "mediumDashed",
                                                              "dashDot",
                                                              "mediumDashDot",
                                                              "dashDotDot",
                                                              "mediumDashDotDot",
                                                              "slantDashDot"};
inline constexpr std::array<const char*, 8> kHorizontal = {
    "general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
inline constexpr std::array<const char*, 5> kVertical = {"top", "center", "bottom", "justify", "distributed"};
inline constexpr std::array<const char*, 5> kUnderlines = {"none", "single", "double", "singleAccounting",
                                                           "doubleAccounting"};
inline constexpr std::array<const char*, 3> kScripts = {"baseline", "superscript", "subscript"};
inline constexpr std::array<const char*, 3> kSchemes = {"none", "major", "minor"};

// Reads the styles part into `styles`: its first font and first cell format become the default font and
// style. Returns the style of each cell format in file order, for the cells' "s" attribute.
std::vector<StyleId> readStyles(Archive& archive, const std::string& part, StyleTable& styles,
                                Budget& budget);

// Keeps the theme part's bytes and takes its colour scheme.
void readTheme(Archive& archive, const std::string& part, StyleTable& styles, Budget& budget);

// The styles part for the table, whose cell styles become the cell formats of the same index.
std::string stylesXml(const StyleTable& styles);

} // namespace sabrel::workbook::xlsx

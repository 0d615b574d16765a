#pragma once
// The formatting parts of an .xlsx package: the styles part (number formats, fonts, fills, borders, cell
// formats, named styles, the palette) and the theme. Internal to the .xlsx reader and writer.

#include "platform/workbook/Style.h"
#include "platform/workbook/XlsxReadXml.h"

#include <string>
#include <vector>

namespace sabrel::workbook::xlsx {

// Reads the styles part into `styles`: its first font and first cell format become the default font and
// style. Returns the style of each cell format in file order, for the cells' "s" attribute.
std::vector<StyleId> readStyles(Archive& archive, const std::string& part, StyleTable& styles,
                                Budget& budget);

// Keeps the theme part's bytes and takes its colour scheme.
void readTheme(Archive& archive, const std::string& part, StyleTable& styles, Budget& budget);

// The styles part for the table, whose cell styles become the cell formats of the same index.
std::string stylesXml(const StyleTable& styles);

} // namespace sabrel::workbook::xlsx

#pragma once
// Palette indexes for the colours that a workbook gives as RGB or as theme colours: an .xls file can name a
// colour only by its index into a palette of 56 (indexes 8-63). Internal to the .xls writer.

#include "platform/workbook/Color.h"

#include <unordered_map>
#include <vector>

namespace sabrel::workbook::xls {

class PaletteBuilder {
public:
    // Starts from the workbook's palette.
    explicit PaletteBuilder(const Palette& palette) : palette_(palette) {}

    // An index that the workbook names itself: its colour stays as it is.
    void keep(int index);
    // A colour that needs an index; the order of the first calls is the order of the choice.
    void want(Argb rgb);
    // Gives each colour wanted an index: one that holds that colour already, else a slot that no colour of
    // the workbook uses (whose colour is replaced), else, when all 56 are taken, the index of the nearest
    // colour.
    void assign();

    // After assign: the index for a colour that was wanted.
    int indexOf(Argb rgb) const;
    const Palette& palette() const { return palette_; }

private:
    Palette palette_;
    std::vector<bool> taken_ = std::vector<bool>(56, false);
    std::vector<Argb> wanted_;
    std::unordered_map<Argb, int> index_;
};

} // namespace sabrel::workbook::xls

#include "platform/workbook/XlsPalette.h"

#include <algorithm>
#include <limits>

namespace sabrel::workbook::xls {

namespace {

constexpr int kFirst = 8; // indexes 0-7 are fixed colours; the palette holds 8-63

Argb opaque(Argb rgb) {
    return rgb | 0xFF000000;
}

// Squared distance, weighted as the eye weighs red, green and blue.
long distance(Argb a, Argb b) {
    const auto channel = [](Argb c, int shift) { return long(c >> shift & 0xFF); };
    const long r = channel(a, 16) - channel(b, 16);
    const long g = channel(a, 8) - channel(b, 8);
    const long bl = channel(a, 0) - channel(b, 0);
    return 3 * r * r + 6 * g * g + bl * bl;
}

} // namespace

void PaletteBuilder::keep(int index) {
    if (index >= kFirst && index < kFirst + int(palette_.size()))
        taken_[std::size_t(index - kFirst)] = true;
}

void PaletteBuilder::want(Argb rgb) {
    rgb = opaque(rgb);
    if (index_.emplace(rgb, -1).second)
        wanted_.push_back(rgb);
}

void PaletteBuilder::assign() {
    const auto slotOf = [&](Argb rgb, bool takenOnly) {
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            if (opaque(palette_[i]) == rgb && (taken_[i] || !takenOnly))
                return int(i);
        }
        return -1;
    };
    // Colours the palette holds: a slot in use first, else the first that holds it.
    std::vector<Argb> missing;
    for (Argb rgb : wanted_) {
        int slot = slotOf(rgb, true);
        if (slot < 0)
            slot = slotOf(rgb, false);
        if (slot < 0) {
            missing.push_back(rgb);
            continue;
        }
        taken_[std::size_t(slot)] = true;
        index_[rgb] = kFirst + slot;
    }
    // Free slots: those whose colour the palette holds twice first (the default palette repeats ten),
    // then the others from the end, so that the basic colours at its start stay longest.
    std::vector<int> free;
    for (int i = int(palette_.size()) - 1; i >= 0; --i) {
        if (taken_[std::size_t(i)])
            continue;
        const bool repeated =
            std::count(palette_.begin(), palette_.begin() + i, palette_[std::size_t(i)]) > 0;
        free.insert(repeated ? free.begin() : free.end(), i);
    }
    std::size_t nextFree = 0;
    std::vector<Argb> overflow;
    for (Argb rgb : missing) {
        if (nextFree == free.size()) {
            overflow.push_back(rgb);
            continue;
        }
        const int slot = free[nextFree++];
        palette_[std::size_t(slot)] = rgb;
        taken_[std::size_t(slot)] = true;
        index_[rgb] = kFirst + slot;
    }
    for (Argb rgb : overflow) {
        long best = std::numeric_limits<long>::max();
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            const long d = distance(rgb, palette_[i]);
            if (d < best) {
                best = d;
                index_[rgb] = kFirst + int(i);
            }
        }
    }
}

int PaletteBuilder::indexOf(Argb rgb) const {
    const auto it = index_.find(opaque(rgb));
    return it == index_.end() || it->second < 0 ? kSystemForeground : it->second;
}

} // namespace sabrel::workbook::xls

/*
 * Cuts a long text to kShownTextLimit units, stepping back one rather than split a surrogate pair.
 */
#include "app/ShownText.h"

namespace sabrel::app {

QString shownText(const QString& text) {
    if (text.size() <= kShownTextLimit)
        return text;
    qsizetype cut = kShownTextLimit;
    if (text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut) + kShownTextMark;
}

} // namespace sabrel::app

#pragma once

#include <QByteArrayView>
#include <QString>

namespace sabrel::client {

// The text of a response body, decoded from UTF-8 over its full length. Each malformed sequence (the
// longest start of a valid sequence, or a single byte that starts none) becomes one U+FFFD and decoding
// goes on after it; characters beyond the basic plane become surrogate pairs.
QString responseText(QByteArrayView bytes);

} // namespace sabrel::client

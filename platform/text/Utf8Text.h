#pragma once

#include <QByteArrayView>
#include <QString>

namespace sabrel::text {

// Text decoded from UTF-8 over its full length, whatever the bytes (response bodies come from the network).
// Each malformed sequence (the longest start of a valid sequence, or a single byte that starts none)
// becomes one U+FFFD and decoding goes on after it; characters beyond the basic plane become surrogate
// pairs.
QString fromUtf8Replacing(QByteArrayView bytes);

} // namespace sabrel::text

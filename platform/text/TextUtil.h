#pragma once

#include <QString>

namespace sabrel::text {

// Drops U+0000..U+0020 at both ends (the bytes 0x00..0x20 of the UTF-8 form). A no-break space or any
// other non-ASCII blank stays. Lengths of the result count UTF-16 code units, as everywhere.
QString utf8Trim(QStringView text);

// Percent-encodes the UTF-8 bytes of `text` for a query value: A-Z a-z 0-9 - . _ ~ stay, a space becomes
// '+', every other byte becomes %XX (upper-case hex). Encoding ends at the first zero byte.
QString percentEncodeUtf8(QStringView text);

} // namespace sabrel::text

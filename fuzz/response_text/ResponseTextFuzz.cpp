// Response bodies come from the network: decoding must accept any bytes, agree with Qt's decoder on valid
// UTF-8, and never produce an unpaired surrogate.
#include "platform/text/Utf8Text.h"

#include <QByteArrayView>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = sabrel::text::fromUtf8Replacing(bytes);
    if (bytes.isValidUtf8() && text != QString::fromUtf8(bytes))
        std::abort();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                std::abort();
            ++i;
        } else if (text[i].isLowSurrogate()) {
            std::abort();
        }
    }
    // Decoding what it gives, encoded again, gives it back.
    if (sabrel::text::fromUtf8Replacing(text.toUtf8()) != text)
        std::abort();
    return 0;
}

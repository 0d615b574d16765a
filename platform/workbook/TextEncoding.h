#pragma once
// The character encodings of the text-based files we read (delimited text, web pages): a byte order
// mark decides; without one, UTF-8 when the bytes are valid UTF-8, else the system's 8-bit code page
// (Windows-874), which is what Thai Windows programs write.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <optional>

namespace sabrel::workbook {

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Windows874 };

struct DetectedEncoding {
    TextEncoding encoding;
    qsizetype markLength; // bytes of the byte order mark, 0 without one
};

// `complete`: the bytes are the whole text; otherwise they are its start, which may end inside a UTF-8
// sequence.
DetectedEncoding detectTextEncoding(QByteArrayView bytes, bool complete);

// Decodes text given in consecutive pieces; a sequence split between two pieces is decoded whole. Bytes
// that do not decode become U+FFFD.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding);
    // The encoding a web page or XML file declares by name: UTF-8, UTF-16, the Windows-874 family (TIS-620,
    // ISO-8859-11, CP874) and whatever else Qt can decode; nothing for a name no decoder knows.
    static std::optional<TextDecoder> forCharset(QByteArrayView name);

    QString operator()(QByteArrayView piece);

private:
    TextDecoder() = default;
    QStringDecoder decoder_;
    bool windows874_ = false;
};

// True for the names of Windows-874 and the Thai encodings it extends.
bool isWindows874Name(QByteArrayView name);

} // namespace sabrel::workbook

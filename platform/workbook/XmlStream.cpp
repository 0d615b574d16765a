/*
 * Feeds bytes to expat in 256 KB chunks and forwards start, end and text events to an XmlHandler,
 * with namespace prefixes stripped from names. Each callback runs through Context::guarded, which
 * counts events, stores the first exception and stops expat. parse rethrows that exception after
 * XML_ParseBuffer returns, so handler exceptions don't unwind through expat's C frames. The
 * WorkMeter is charged per element, per attribute and per input byte. Nesting depth is capped,
 * document types are refused, and a run of chunks that yields no event is cut off.
 */
#include "platform/workbook/XmlStream.h"

#include "platform/text/CodePage.h"
#include "platform/workbook/TextEncoding.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include <expat.h>

namespace sabrel::workbook {

namespace {

constexpr int kMaxDepth = 64;
constexpr qsizetype kChunk = 256 << 10;
// Work units per element and per attribute: an element with three attributes costs 40 + 3 × 40 =
// 160.
constexpr std::uint64_t kWorkPerElement = 40;
constexpr std::uint64_t kWorkPerAttribute = 40;

// Shared by all callbacks through expat's user data pointer.
struct Context {
    XML_Parser parser;
    XmlHandler* handler;
    WorkMeter* meter;
    std::exception_ptr error;
    std::uint64_t events = 0;
    int depth = 0;

    template <typename F> void guarded(F&& f) {
        // Once an error is held, any further callback returns at once.
        if (error)
            return;
        ++events;
        try {
            f();
        } catch (...) {
            error = std::current_exception();
            XML_StopParser(parser, XML_FALSE);
        }
    }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* ctx = static_cast<Context*>(data);
    ctx->guarded([&] {
        // The 65th nested level throws.
        if (++ctx->depth > kMaxDepth)
            throw XmlError("elements nested too deeply");
        std::uint64_t work = kWorkPerElement;
        // attrs holds name and value pairs ending in a null, hence the step of two.
        for (const XML_Char** a = attrs; *a; a += 2)
            work += kWorkPerAttribute;
        ctx->meter->spend(work);
        ctx->handler->start(localName(name), attrs);
    });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto* ctx = static_cast<Context*>(data);
    ctx->guarded([&] {
        --ctx->depth;
        ctx->handler->end(localName(name));
    });
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
    auto* ctx = static_cast<Context*>(data);
    ctx->guarded([&] { ctx->handler->text(s, len); });
}

void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // Spreadsheet XML never declares a document type; one here can only serve entity expansion tricks.
    auto* ctx = static_cast<Context*>(data);
    ctx->guarded([] { throw XmlError("document type declarations are not allowed"); });
}

// Windows-874 is a single-byte code page: each byte maps to one character (U+FFFD where it defines none).
int XMLCALL onUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    // Only Windows-874 is handled; any other encoding expat doesn't know makes it fail with its
    // own error.
    if (!isWindows874Name(name))
        return XML_STATUS_ERROR;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        info->map[b] = b < 0x80 ? b : int(text::fromAnsi(QByteArrayView(&byte, 1)).at(0).unicode());
    }
    // With a full single-byte map, expat needs no conversion function.
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

void setHandlers(XML_Parser parser, Context& ctx) {
    XML_SetUserData(parser, &ctx);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    XML_SetStartDoctypeDeclHandler(parser, onDoctype);
    XML_SetUnknownEncodingHandler(parser, onUnknownEncoding, nullptr);
}

} // namespace

std::string_view trimmedBlanks(std::string_view s) {
    // Only these four XML blank characters are trimmed, not other Unicode spaces.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view localName(const char* name) {
    std::string_view s(name);
    // The parser is created without namespace processing, so names arrive with their prefix as
    // written. The part after the last colon is used, so "ss:Index" gives "Index".
    const auto colon = s.rfind(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

const char* attribute(const char** attrs, std::string_view local) {
    // Returns the first attribute whose local name matches, whatever its prefix, or null when
    // there is none.
    for (; *attrs; attrs += 2) {
        if (localName(attrs[0]) == local)
            return attrs[1];
    }
    return nullptr;
}

struct XmlParser::State {
    XML_Parser parser;
    Context ctx;
    WorkMeter& meter;
    std::uint64_t maxSilentBytes;
    // Bytes parsed since the last chunk that produced any event.
    std::uint64_t silentBytes = 0;
    std::uint64_t eventsBefore = 0;
};

XmlParser::XmlParser(XmlHandler& handler, WorkMeter& meter, std::uint64_t maxSilentBytes) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        throw std::bad_alloc();
    // A null encoding lets expat find the document's encoding itself.
    state_.reset(new State{parser, {parser, &handler, &meter, nullptr}, meter, maxSilentBytes});
    setHandlers(parser, state_->ctx);
}

void XmlParser::reset(XmlHandler& handler) {
    State& s = *state_;
    // A reset parser keeps its buffer but forgets its handlers.
    XML_ParserReset(s.parser, nullptr);
    // Rebuilding the Context drops any held error and resets the event count and depth.
    s.ctx = Context{s.parser, &handler, &s.meter, nullptr};
    s.silentBytes = 0;
    s.eventsBefore = 0;
    setHandlers(s.parser, s.ctx);
}

XmlParser::~XmlParser() {
    XML_ParserFree(state_->parser);
}

char* XmlParser::buffer(int size) {
    void* room = XML_GetBuffer(state_->parser, size);
    if (!room)
        throw std::bad_alloc();
    return static_cast<char*>(room);
}

void XmlParser::parse(int size, bool last) {
    State& s = *state_;
    const XML_Status status = XML_ParseBuffer(s.parser, size, last);
    // A handler error takes precedence, since the stop it caused also makes status an error.
    if (s.ctx.error)
        std::rethrow_exception(s.ctx.error);
    // Every byte costs one unit, even in chunks that yield no events.
    s.meter.spend(std::uint64_t(size));
    s.meter.check();
    if (status != XML_STATUS_OK) {
        throw XmlError(std::string(XML_ErrorString(XML_GetErrorCode(s.parser))) + " at line " +
                       std::to_string(XML_GetCurrentLineNumber(s.parser)));
    }
    // Chunks that yield no event add up: three such chunks sum their sizes, and any event resets
    // the count to 0.
    s.silentBytes = s.ctx.events == s.eventsBefore ? s.silentBytes + std::uint64_t(size) : 0;
    s.eventsBefore = s.ctx.events;
    // The last chunk is exempt; an unfinished document already fails there through expat's status.
    if (!last && s.silentBytes > s.maxSilentBytes)
        throw XmlError("an element without end");
}

void parseXml(QByteArrayView bytes, XmlHandler& handler, WorkMeter& meter) {
    XmlParser parser(handler, meter);
    for (qsizetype at = 0;;) {
        // Empty input still makes one call with size 0 and last set, so expat sees the end of the
        // document.
        const qsizetype n = std::min(kChunk, bytes.size() - at);
        const bool last = at + n == bytes.size();
        if (n > 0)
            std::memcpy(parser.buffer(int(n)), bytes.data() + at, std::size_t(n));
        parser.parse(int(n), last);
        if (last)
            break;
        at += n;
    }
}

} // namespace sabrel::workbook

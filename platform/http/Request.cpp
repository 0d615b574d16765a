#include "platform/http/Request.h"

#include "platform/text/AsciiText.h"

#include <stdexcept>

namespace sabrel::http {

QString ValueList::text() const {
    QString out;
    for (const auto& [name, value] : items_) {
        if (!out.isEmpty())
            out += u'&';
        out += name + u'=' + value;
    }
    return out;
}

void Request::setMethod(const QString& method) {
    // The method goes on the request line as it stands; a blank or line break there would split it.
    for (QChar c : method) {
        if (c.unicode() <= 0x20)
            throw std::invalid_argument("method holding a blank or control character");
    }
    method_ = method;
    for (QChar& c : method_) {
        if (c >= u'a' && c <= u'z')
            c = QChar(char16_t(c.unicode() - 32));
    }
}

static bool splitsHeader(const QString& text) {
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

void Request::setHeader(const QString& name, const QString& value) {
    // The messages name the field but never quote a value, which may be a secret.
    if (name.isEmpty() || name.contains(u':') || splitsHeader(name))
        throw std::invalid_argument("header field name empty or holding ':', CR, LF or NUL");
    if (splitsHeader(value))
        throw std::invalid_argument("value of header field " + name.toStdString() + " holds CR, LF or NUL");
    for (auto& field : headers_) {
        if (text::equalsIgnoringAsciiCase(field.first, name)) {
            field.second = value;
            return;
        }
    }
    headers_.append({name, value});
}

QString Request::header(const QString& name) const {
    for (const auto& field : headers_) {
        if (text::equalsIgnoringAsciiCase(field.first, name))
            return field.second;
    }
    return {};
}

QString Request::target() const {
    return Query.isEmpty() ? FileName : FileName + u'?' + Query.text();
}

} // namespace sabrel::http

#pragma once
// The request that a data request prepares and the response that a client receives.

#include "platform/http/Store.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace sabrel::http {

// An ordered list of name=value pairs, taken as given (the caller escapes what needs escaping). Its text
// form joins them as "name=value" with "&".
class ValueList {
public:
    void add(const QString& name, const QString& value) { items_.append({name, value}); }
    bool isEmpty() const { return items_.isEmpty(); }
    QString text() const;

private:
    QList<std::pair<QString, QString>> items_;
};

// One request: method, target, header fields and a store of the caller's own entries.
class Request {
public:
    // The method is held with a-z upper-cased, so "post" is held as "POST". Throws std::invalid_argument
    // for a method holding a blank or a control character.
    void setMethod(const QString& method);
    const QString& Method() const { return method_; }

    // The path with its query string, as the caller built it.
    QString FileName;
    // Appended to FileName as "?" and its text when not empty.
    ValueList Query;
    // The form values; their text is the body of a request that is neither PUT nor POST.
    ValueList Params;
    // The caller's own entries for the handlers of this request.
    Store Info;

    // Header fields keep the spelling and place of their first setting; setting one again replaces its
    // value in place. Names match regardless of ASCII letter case. A field with an empty value is not sent.
    // Throws std::invalid_argument for a name holding ':' and for a name or value holding CR, LF or NUL,
    // any of which would let the text split the header; the message names the field, never the value.
    void setHeader(const QString& name, const QString& value);
    QString header(const QString& name) const;
    const QList<std::pair<QString, QString>>& headers() const { return headers_; }

    void setHost(const QString& host) { setHeader(QStringLiteral("Host"), host); }
    QString Host() const { return header(QStringLiteral("Host")); }
    void setContentType(const QString& type) { setHeader(QStringLiteral("Content-Type"), type); }
    QString contentType() const { return header(QStringLiteral("Content-Type")); }

    // The target as it goes on the request line: FileName, then "?" and the query text when there is one.
    QString target() const;

private:
    QString method_;
    QList<std::pair<QString, QString>> headers_;
};

// The response as far as it has arrived.
struct Response {
    bool Done = false;
    int StatusCode = 0;
    QString StatusText;
};

} // namespace sabrel::http

#pragma once
// The token memo on the "JWT" tab and the token it stands for. A token longer than the window lays out
// (see ShownText.h) is shown cut while the whole text stays the token; once the person edits the memo,
// the token is what the memo holds.

#include <QObject>
#include <QString>
#include <optional>

class QPlainTextEdit;

namespace sabrel::app {

class TokenMemo final : public QObject {
    Q_OBJECT
public:
    explicit TokenMemo(QPlainTextEdit& memo);

    // Shows `token` in the memo, replacing all it held.
    void setToken(const QString& token);
    // The whole token: what setToken() was given, or the memo's text once it has been edited since.
    QString token() const;

private:
    QPlainTextEdit& memo_;
    std::optional<QString> whole_; // set while the memo shows a cut token
    bool setting_ = false;
};

} // namespace sabrel::app

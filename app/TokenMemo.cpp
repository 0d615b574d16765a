/*
 * Keeps a cut token's whole text behind the memo: setToken() stores it past kShownTextLimit, and
 * any later edit drops it, so token() then reads the memo.
 */
#include "app/TokenMemo.h"

#include "app/ShownText.h"

#include <QPlainTextEdit>

namespace sabrel::app {

TokenMemo::TokenMemo(QPlainTextEdit& memo) : QObject(&memo), memo_(memo) {
    connect(&memo_, &QPlainTextEdit::textChanged, this, [this] {
        if (!setting_)
            whole_.reset();
    });
}

void TokenMemo::setToken(const QString& token) {
    // Stops textChanged from this write clearing whole_.
    setting_ = true;
    memo_.setPlainText(shownText(token));
    setting_ = false;
    if (token.size() > kShownTextLimit)
        whole_ = token;
    else
        whole_.reset();
}

QString TokenMemo::token() const {
    return whole_ ? *whole_ : memo_.toPlainText();
}

} // namespace sabrel::app

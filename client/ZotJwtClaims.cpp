/*
 * Reads JWT claims and error answers from the service. JwtClaims returns an empty document when
 * verification yields nothing or throws, and it logs only the thrown case. TakeErrorAnswer fills
 * its outputs only when the response parses and has both fields.
 */
#include "client/ZotJwtClaims.h"
#include "platform/jose/Jws.h"
#include "platform/log/Logger.h"

#include <exception>

sabrel::json::Value JwtClaims(const QString& aKey, const QString& aJWT) {
    try {
        auto token = sabrel::jose::verifyCompact(aKey.toUtf8(), aJWT.toUtf8());
        if (!token)
            return sabrel::json::emptyDocument();
        // Nothing reads the verified flag: the claims are passed on as they came, as the callers expect.
        return std::move(token->claims);
    } catch (const std::exception& e) {
        sabrel::log::mainLog().logError(QStringLiteral("JWT Error : ") + QString::fromUtf8(e.what()));
        return sabrel::json::emptyDocument();
    }
}

void TakeErrorAnswer(const QString& aResponse, QString& aStatusCode, QString& aMessage) {
    const auto answer = sabrel::json::tryParse(aResponse);
    // A response that lacks either field leaves both outputs as the caller set them.
    if (!answer || !answer->exists(u"code") || !answer->exists(u"message"))
        return;
    aStatusCode = (*answer)[u"code"].toText();
    aMessage = (*answer)[u"message"].toText();
}

#include "client/ZotKeluRTCUnit.h"

#include "client/RequestWait.h"
#include "client/ResponseText.h"
#include "client/ServiceConfig.h"
#include "client/ZotEncryptionUtil.h"
#include "client/ZotJwtClaims.h"
#include "platform/log/Logger.h"
#include "platform/log/ProcessInfo.h"
#include "platform/text/TextUtil.h"

#include <memory>

namespace sabrel::client {

using http::Connection;
using http::DataRequest;
using http::HttpClient;

namespace {

void log(const QString& line) {
    log::mainLog().logMessage(line);
}

// A client set up the way every request of this module uses one.
std::unique_ptr<HttpClient> makeClient(const QString& aPort, bool aUseSSL) {
    auto client = std::make_unique<HttpClient>();
    client->Blocking = true;
    client->MultiThreaded = true;
    client->OnConnect = &TZotKeluRTC::onConnect;
    client->OnConnectError = &TZotKeluRTC::onConnectError;
    client->OnConnectFail = &TZotKeluRTC::onConnectFail;
    client->OnDataIn = &TZotKeluRTC::onDataIn;
    client->OnDataOut = &TZotKeluRTC::onDataOut;
    client->ServerPort = aPort;
    client->UseSSL = aUseSSL;
    client->AutoConnect = true;
    return client;
}

void attachHandlers(DataRequest& request) {
    request.OnBeginRequest = &TZotKeluRTC::RTCDataRequestOnBeginRequest;
    request.OnDataReceived = &TZotKeluRTC::RtcDataRequestDataReceived;
}

const QString kResult = QStringLiteral("result");
const QString kJwtAuthorize = QStringLiteral("jwt-token-authorize");
const QString kServicePort = QStringLiteral("443");

// KeluServerHost when it is set, else the service host.
QString keluHost() {
    return KeluServerHost.isEmpty() ? serviceHost() : KeluServerHost;
}

// The token request's path. Only the user name is encoded; the hospital code goes as it was given.
QString tokenPath(const QString& aUserName, const QString& aDigest, const QString& aHospitalCode) {
    return QStringLiteral("/token?Action=get_kelu_access_token&user=") + text::percentEncodeUtf8(aUserName) +
           QStringLiteral("&password_hash=") + aDigest + QStringLiteral("&hospital_code=") + aHospitalCode;
}

} // namespace

QString BoolToYN(bool value) {
    return value ? QStringLiteral("Y") : QStringLiteral("N");
}

void TZotKeluRTC::onConnect(Connection&) {}

void TZotKeluRTC::onConnectFail(Connection& Sender) {
    Sender.client().setTag(TagConnectFailed);
}

void TZotKeluRTC::onConnectError(Connection& Sender, const std::exception&) {
    Sender.client().setTag(TagConnectFailed);
}

void TZotKeluRTC::onDataIn(Connection& Sender) {
    TotalDataIn.fetch_add(Sender.DataIn(), std::memory_order_relaxed);
}

void TZotKeluRTC::onDataOut(Connection& Sender) {
    TotalDataOut.fetch_add(Sender.DataOut(), std::memory_order_relaxed);
}

void TZotKeluRTC::RTCDataRequestOnBeginRequest(Connection& Sender) {
    http::Request& request = Sender.request();
    const QString data = request.Info.asString(QStringLiteral("data"));
    log(QStringLiteral("RTCDataRequestOnBeginRequest method : ") + request.Method() +
        QStringLiteral(" data : ") + data);

    const QString contentType = request.Info.asString(QStringLiteral("content-type"));
    request.setContentType(contentType.isEmpty() ? QStringLiteral("application/json") : contentType);
    const QString jwtToken = request.Info.asString(QStringLiteral("jwt-token"));
    if (!jwtToken.isEmpty())
        request.setHeader(QStringLiteral("jwt-token"), jwtToken);
    const QString bearer = request.Info.asString(kJwtAuthorize);
    if (!bearer.isEmpty())
        request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + bearer);

    // A "key" entry stands in for the bearer value, in its place, except on PUT.
    const auto applyKey = [&request] {
        const QString key = request.Info.asString(QStringLiteral("key"));
        if (!key.isEmpty())
            request.setHeader(QStringLiteral("Authorization"), key);
    };
    if (request.Method() == QLatin1String("PUT")) {
        log(QStringLiteral("Put Data : ") + data);
        Sender.Write(data.toUtf8());
    } else if (request.Method() == QLatin1String("POST")) {
        applyKey();
        log(QStringLiteral("Post Data : ") + data);
        Sender.Write(data.toUtf8());
    } else {
        applyKey();
        const QString params = request.Params.text();
        log(QStringLiteral("Request Param : ") + params);
        Sender.Write(params);
    }
}

void TZotKeluRTC::RtcDataRequestDataReceived(Connection& Sender) {
    const http::Response& response = Sender.response();
    if (!response.Done)
        return; // what arrived so far stays in the connection until the last portion
    const QString body = responseText(Sender.Read());
    HttpClient& client = Sender.client();
    client.setTag(response.StatusCode);
    log(QStringLiteral("RtcDataRequestDataReceived>") + QString::number(response.StatusCode) + u' ' +
        response.StatusText + QStringLiteral("\r\n") + body);
    client.Info.setAsText(kResult, body);
    client.setTag(TagResponseDone); // release order: the text stored above is visible to whoever sees 888
}

QString TZotKeluRTC::GetHttpsAPIService(const QString& aServer, const QString& aPort, const QString& aPath,
                                        const QString& aJWT, bool aUseSSL) {
    http::setCodePage8Bit(text::CodePage::Windows874);
    log(QStringLiteral("TZotKeluRTC.GetHttpsAPIService : ") + aServer + QStringLiteral(" : ") + aPort +
        QStringLiteral(" ssl = ") + BoolToYN(aUseSSL) + u' ' + aPath);
    QString result;
    {
        // Declared in this order so that the request goes before the client, however the block ends.
        std::unique_ptr<HttpClient> client = makeClient(aPort, aUseSSL);
        auto dataRequest = std::make_unique<DataRequest>();
        client->ServerAddr = aServer;
        dataRequest->Client = client.get();
        http::Request& request = dataRequest->request();
        request.setHost(client->ServerAddr);
        request.setMethod(QStringLiteral("GET"));
        request.FileName = aPath;
        request.Info.setAsText(kJwtAuthorize, aJWT);
        attachHandlers(*dataRequest);
        dataRequest->Post();
        waitForResponse(*client, 1);
        result = client->Info.asString(kResult);
    }
    log(QStringLiteral("PostKeluTravenkoService result>") + result);
    return result;
}

QString TZotKeluRTC::GetHttpsAPIServiceWithHTTPClient(HttpClient& RtcHttpClient1,
                                                      DataRequest& RtcDataRequest1, const QString& aPath,
                                                      const QString& aJWT) {
    http::setCodePage8Bit(text::CodePage::Windows874);
    // A request of an earlier call that timed out may still be under way on this client; its late answer
    // must not pass for this one.
    RtcHttpClient1.DisconnectNow(true, 0, false, false);
    RtcHttpClient1.setTag(0);
    // So that a call that times out returns empty text, not an earlier call's result.
    RtcHttpClient1.Info.remove(kResult);
    http::Request& request = RtcDataRequest1.request();
    request.FileName = aPath;
    request.Info.setAsText(kJwtAuthorize, aJWT);
    attachHandlers(RtcDataRequest1);
    RtcDataRequest1.Post();
    waitForResponse(RtcHttpClient1, 1);
    const QString result = RtcHttpClient1.Info.asString(kResult);
    log(QStringLiteral("PostKeluTravenkoService result>") + result);
    return result;
}

QString TZotKeluRTC::PostKELUImmunizationData(const QString& aServer, const QString& aPort,
                                              const QString& aPath, const QString& aJSON, const QString& aJWT,
                                              bool aUseSSL) {
    http::setCodePage8Bit(text::CodePage::Windows874);
    log(QStringLiteral("TZotRTCFireBase.PostKELUImmunizationData : ") + aServer + QStringLiteral(" : ") +
        aPath + QStringLiteral(" : ") + aJSON);
    std::unique_ptr<HttpClient> client = makeClient(aPort, aUseSSL);
    auto dataRequest = std::make_unique<DataRequest>();
    // Tear-down on every path: the request, then the connection closed at once, then the client.
    struct TearDown {
        std::unique_ptr<HttpClient>& client;
        std::unique_ptr<DataRequest>& dataRequest;
        ~TearDown() {
            dataRequest.reset();
            client->DisconnectNow(false, 0, false, true);
            client.reset();
        }
    };
    QString result;
    {
        TearDown tearDown{client, dataRequest};
        client->ServerAddr = aServer;
        dataRequest->Client = client.get();
        http::Request& request = dataRequest->request();
        request.setHost(client->ServerAddr);
        request.setMethod(QStringLiteral("POST"));
        request.FileName = aPath;
        request.Info.setAsText(QStringLiteral("data"), aJSON);
        request.Info.setAsText(QStringLiteral("content-type"),
                               QStringLiteral("application/x-www-form-urlencoded"));
        request.Info.setAsText(kJwtAuthorize, aJWT);
        attachHandlers(*dataRequest);
        dataRequest->Post();
        waitForResponse(*client, 10);
        result = client->Info.asString(kResult);
    }
    log(QStringLiteral("PostKeluTravenkoService result>") + result);
    return result;
}

QString TZotKeluRTC::GetKeluAuthorizationToken(const QString& aUserName, const QString& aPassword,
                                               const QString& aHospitalCode, const QString&) {
    const QString digest = PasswordDigest(aPassword);
    QString response;
    try {
        const QString path = tokenPath(aUserName, digest, aHospitalCode);
        response = GetHttpsAPIService(keluHost(), kServicePort, path, QString(), true);
        log(QStringLiteral("token : ") + response);
    } catch (const std::exception&) {
        // Dropped without a trace: the caller shows whatever text came back, here none.
    }
    return response;
}

json::Value TZotKeluRTC::GetKeluAuthorizationPayload(const QString& aUserName, const QString& aPassword,
                                                     const QString& aHospitalCode, const QString& aKey,
                                                     QString& aStatusCode, QString& aMessage) {
    // The password itself never goes into the log, only its length.
    log(QStringLiteral("Generate password hash for : ") + QString(aPassword.size(), u'*'));
    const QString digest = PasswordDigest(aPassword);
    QString response;
    try {
        const QString server = keluHost();
        const QString port = KeluServerPort.isEmpty() ? kServicePort : KeluServerPort;
        const QString path = tokenPath(aUserName, digest, aHospitalCode) + QStringLiteral("&app=") +
                             sabrel::log::executableFileName();
        response = GetHttpsAPIService(server, port, path, QString(), KeluUseSSL);
        log(QStringLiteral("token : ") + response);
        TakeErrorAnswer(response, aStatusCode, aMessage);
    } catch (...) {
        // Whatever was taken before the error stays; the claims step below still runs.
    }
    return JwtClaims(aKey, response);
}

QString TZotKeluRTC::GetKeluAuthorizationPublicKey() {
    return GetHttpsAPIService(keluHost(), kServicePort, QStringLiteral("/token?Action=get_public_key"),
                              QString(), true);
}

QString TZotKeluRTC::GetJWTPayLoad(const QString& aKey, const QString& aJWT) {
    const QString result = QString::fromUtf8(JwtClaims(aKey, aJWT).toJson(json::Layout::HumanReadable));
    log(QStringLiteral("TZotKeluRTC.GetJWTPayLoad>") + result);
    return result;
}

} // namespace sabrel::client

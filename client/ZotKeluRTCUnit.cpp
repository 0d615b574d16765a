#include "client/ZotKeluRTCUnit.h"

#include "client/RequestWait.h"
#include "client/ServiceConfig.h"
#include "client/ZotEncryptionUtil.h"
#include "client/ZotJwtClaims.h"
#include "platform/log/Logger.h"
#include "platform/log/ProcessInfo.h"
#include "platform/text/TextUtil.h"
#include "platform/text/Utf8Text.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace sabrel::client {

using http::Connection;
using http::DataRequest;
using http::HttpClient;

namespace {

void log(const QString& line) {
    log::mainLog().logMessage(line);
}

void logError(const QString& line) {
    log::mainLog().logError(line);
}

// The sleep before each test of the tag: GET and requests on supplied components poll every
// millisecond, the POST every ten.
constexpr std::uint32_t kGetPollMs = 1;
constexpr std::uint32_t kPostPollMs = 10;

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

// One request on a client and data request of its own: both are created and linked here, posted and
// awaited by send(), and released however the call ends: the data request first, then (for the POST)
// the connection closed at once, then the client.
class OwnRequest {
public:
    enum class Release { Free, DisconnectThenFree };

    OwnRequest(const QString& aServer, const QString& aPort, bool aUseSSL, Release release)
        : client_(makeClient(aPort, aUseSSL)), dataRequest_(std::make_unique<DataRequest>()),
          release_(release) {
        client_->ServerAddr = aServer;
        dataRequest_->Client = client_.get();
        dataRequest_->request().setHost(client_->ServerAddr);
    }
    ~OwnRequest() {
        dataRequest_.reset();
        if (release_ == Release::DisconnectThenFree)
            client_->DisconnectNow(false, 0, false, true);
        client_.reset();
    }
    OwnRequest(const OwnRequest&) = delete;
    OwnRequest& operator=(const OwnRequest&) = delete;

    http::Request& request() { return dataRequest_->request(); }

    // Posts the prepared request and waits for it; the text stored under "result" when the wait ended.
    QString send(std::uint32_t pollMs) {
        attachHandlers(*dataRequest_);
        dataRequest_->Post();
        waitForResponse(*client_, pollMs);
        return client_->Info.asString(kResult);
    }

private:
    std::unique_ptr<HttpClient> client_;
    std::unique_ptr<DataRequest> dataRequest_;
    Release release_;
};

// The request that a call on supplied components left running when its wait ran out, by client. Ids are
// unique in the process, so an entry of a client since released never matches a request of another.
std::mutex g_leftRunningMutex;
std::unordered_map<const HttpClient*, http::RequestId> g_leftRunning;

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

void TZotKeluRTC::onConnectError(Connection& Sender, const std::exception& E) {
    Sender.client().setTag(TagConnectFailed);
    // A body past the limit is abandoned like a lost connection; the entry says why nothing came back.
    if (dynamic_cast<const http::ResponseTooLarge*>(&E))
        logError(QStringLiteral("Response refused : ") + QString::fromStdString(E.what()));
}

void TZotKeluRTC::onDataIn(Connection& Sender) {
    TotalDataIn.fetch_add(Sender.DataIn(), std::memory_order_relaxed);
}

void TZotKeluRTC::onDataOut(Connection& Sender) {
    TotalDataOut.fetch_add(Sender.DataOut(), std::memory_order_relaxed);
}

namespace {

// The begin-request handler's work: header fields from the store entries, then the body by method.
void buildRequest(Connection& Sender) {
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

} // namespace

void TZotKeluRTC::RTCDataRequestOnBeginRequest(Connection& Sender) {
    try {
        buildRequest(Sender);
    } catch (const std::invalid_argument& e) {
        // The request is refused and never sent; the caller only sees its wait run out, so the entry says
        // what was refused. The message names a header field, never its value (it may hold the token).
        logError(QStringLiteral("Request refused : ") + QString::fromStdString(e.what()));
        throw;
    }
}

void TZotKeluRTC::RtcDataRequestDataReceived(Connection& Sender) {
    const http::Response& response = Sender.response();
    if (!response.Done)
        return; // what arrived so far stays in the connection until the last portion
    const QString body = text::fromUtf8Replacing(Sender.Read());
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
        OwnRequest own(aServer, aPort, aUseSSL, OwnRequest::Release::Free);
        own.request().setMethod(QStringLiteral("GET"));
        own.request().FileName = aPath;
        own.request().Info.setAsText(kJwtAuthorize, aJWT);
        result = own.send(kGetPollMs);
    }
    log(QStringLiteral("PostKeluTravenkoService result>") + result);
    return result;
}

QString TZotKeluRTC::GetHttpsAPIServiceWithHTTPClient(HttpClient& RtcHttpClient1,
                                                      DataRequest& RtcDataRequest1, const QString& aPath,
                                                      const QString& aJWT) {
    http::setCodePage8Bit(text::CodePage::Windows874);
    // A request that an earlier call left running on this client would hold up this one and could
    // answer for it; the caller's own requests are not ours to end.
    http::RequestId earlier = 0;
    {
        std::lock_guard lock(g_leftRunningMutex);
        if (const auto it = g_leftRunning.find(&RtcHttpClient1); it != g_leftRunning.end()) {
            earlier = it->second;
            g_leftRunning.erase(it);
        }
    }
    if (earlier)
        RtcHttpClient1.Abandon(earlier);
    RtcHttpClient1.setTag(0);
    // So that a call that times out returns empty text, not an earlier call's result.
    RtcHttpClient1.Info.remove(kResult);
    http::Request& request = RtcDataRequest1.request();
    request.FileName = aPath;
    request.Info.setAsText(kJwtAuthorize, aJWT);
    attachHandlers(RtcDataRequest1);
    const http::RequestId posted = RtcDataRequest1.Post();
    // However the wait ends, a request without its response may still be under way.
    struct RememberUnanswered {
        const HttpClient& client;
        http::RequestId id;
        ~RememberUnanswered() {
            if (client.Tag() == TagResponseDone)
                return;
            std::lock_guard lock(g_leftRunningMutex);
            g_leftRunning[&client] = id;
        }
    };
    {
        RememberUnanswered remember{RtcHttpClient1, posted};
        waitForResponse(RtcHttpClient1, kGetPollMs);
    }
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
    QString result;
    {
        OwnRequest own(aServer, aPort, aUseSSL, OwnRequest::Release::DisconnectThenFree);
        own.request().setMethod(QStringLiteral("POST"));
        own.request().FileName = aPath;
        own.request().Info.setAsText(QStringLiteral("data"), aJSON);
        own.request().Info.setAsText(QStringLiteral("content-type"),
                                     QStringLiteral("application/x-www-form-urlencoded"));
        own.request().Info.setAsText(kJwtAuthorize, aJWT);
        result = own.send(kPostPollMs);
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

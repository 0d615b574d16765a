#pragma once
// The immunization service client: every request of the program goes out and comes back through the
// class-level operations of TZotKeluRTC. Each operation builds its request, hands it to an HTTP client
// whose worker thread sends it, and waits on the calling thread until the response text is stored or the
// wait limit has passed.

#include "platform/http/HttpClient.h"
#include "platform/json/Json.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <exception>

namespace sabrel::client {

// Module settings. Nothing in the program changes them.
inline QString KeluServerHost; // when not empty, replaces the service host
inline QString KeluServerPort; // when not empty, replaces "443"
inline bool KeluUseSSL = true;

// Byte counts of every request's traffic; they only grow.
inline std::atomic<std::int64_t> TotalDataIn{0};
inline std::atomic<std::int64_t> TotalDataOut{0};

constexpr int RequestWaitLimitMs = 10000;
// Values of the HTTP client's tag: the response text is stored / the connection failed.
constexpr int TagResponseDone = 888;
constexpr int TagConnectFailed = 999;

// "Y" for true, "N" for false.
QString BoolToYN(bool value);

class TZotKeluRTC {
public:
    TZotKeluRTC() = delete;

    // Event handlers of the HTTP client and data request; they run on the client's worker thread.
    static void onConnect(http::Connection& Sender);
    static void onConnectFail(http::Connection& Sender);
    // Sets the tag to 999; a body past the response limit (http::ResponseTooLarge) also leaves an error
    // entry.
    static void onConnectError(http::Connection& Sender, const std::exception& E);
    static void onDataIn(http::Connection& Sender);
    static void onDataOut(http::Connection& Sender);
    // Turns the request's store entries into header fields and writes the body by method. A value that the
    // request refuses (CR, LF or NUL in a field) leaves an error entry naming the field, not the value,
    // and the exception goes on to the client, which then sends nothing.
    static void RTCDataRequestOnBeginRequest(http::Connection& Sender);
    // Once the response is complete: stores its body as text under "result", then sets the tag to 888.
    static void RtcDataRequestDataReceived(http::Connection& Sender);

    // GET aPath from aServer:aPort (TLS when aUseSSL), with aJWT as bearer token when not empty. Returns the
    // whole response body whatever its status, or empty text when no complete response came in time.
    static QString GetHttpsAPIService(const QString& aServer, const QString& aPort, const QString& aPath,
                                      const QString& aJWT, bool aUseSSL);
    // Sends the request the caller prepared on RtcDataRequest1 (method, "Host", store entries) through
    // RtcHttpClient1, which the caller has set up and linked, with aPath and aJWT; returns the response
    // text as above, empty when the wait runs out. It creates and frees nothing, and does this to the
    // supplied components:
    //  - RtcDataRequest1: its prepared request gets the path and the "jwt-token-authorize" entry and is
    //    posted (a fresh, empty one takes its place: set the method and "Host" again before each call);
    //    its OnBeginRequest and OnDataReceived become this class's handlers and stay so.
    //  - RtcHttpClient1: its tag is set to 0 and its "result" entry removed before posting; the response
    //    then sets the tag (888) and stores its text under "result". Its settings and events stay as they
    //    are.
    //  - A request that an earlier call of this operation left running on RtcHttpClient1 (its wait ran
    //    out) is abandoned first, so that it neither holds up this one nor answers for it. Requests that
    //    the caller posted on the client itself are left alone.
    // The caller must not use either component from another thread during the call.
    static QString GetHttpsAPIServiceWithHTTPClient(http::HttpClient& RtcHttpClient1,
                                                    http::DataRequest& RtcDataRequest1, const QString& aPath,
                                                    const QString& aJWT);
    // POST aJSON (UTF-8) to aPath; returns the response text as above.
    static QString PostKELUImmunizationData(const QString& aServer, const QString& aPort,
                                            const QString& aPath, const QString& aJSON, const QString& aJWT,
                                            bool aUseSSL);

    // Signs in: asks the token endpoint for a bearer token with the user name, the password digest and
    // the hospital code, and returns the response text as it came (a token, an error answer, or empty text
    // when no response came in time or the request failed). aKey is not used.
    static QString GetKeluAuthorizationToken(const QString& aUserName, const QString& aPassword,
                                             const QString& aHospitalCode, const QString& aKey);
    // The token request with the executable's file name added, on the module's host, port and TLS
    // settings. A JSON error answer holding "code" and "message" sets aStatusCode and aMessage; otherwise
    // they keep their values. Returns the claims of the returned token verified under aKey, the empty
    // document when there are none. Raises nothing once the digest is computed.
    static json::Value GetKeluAuthorizationPayload(const QString& aUserName, const QString& aPassword,
                                                   const QString& aHospitalCode, const QString& aKey,
                                                   QString& aStatusCode, QString& aMessage);
    // The service's public key, as the response text of its request.
    static QString GetKeluAuthorizationPublicKey();
    // The claims of aJWT verified under aKey, as human-readable JSON text; never empty.
    static QString GetJWTPayLoad(const QString& aKey, const QString& aJWT);
};

} // namespace sabrel::client

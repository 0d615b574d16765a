#pragma once
// Our HTTP client component over libcurl: a client with a worker thread of its own, data requests posted
// to it, and the connection object that its event handlers receive as `Sender`.
//
// A data request prepares a request and posts it; the client's worker connects, raises OnBeginRequest
// (the handler writes header fields and the body), sends the request exactly as built and raises
// OnDataReceived each time response data arrives, the last time with the response Done. Nothing is added
// to the request of the transport's own: no Accept, no User-Agent, no Expect; HTTP/1.1 only, redirects are
// not followed, and TLS certificates are verified.
//
//     HttpClient client;
//     client.ServerAddr = "example.org"; client.ServerPort = "443"; client.UseSSL = true;
//     client.MultiThreaded = true; client.AutoConnect = true;
//     DataRequest request(&client);
//     request.request().setMethod("GET");
//     request.request().setHost(client.ServerAddr);
//     request.request().FileName = "/status";
//     request.OnDataReceived = [](Connection& sender) {
//         if (sender.response().Done) { /* sender.Read() holds the whole body */ }
//     };
//     request.Post(); // returns at once
//
// Releasing a client aborts its transfer and joins its worker: no event runs once the destructor returns.
//
// A response body may hold at most maxResponseBytes(): a longer one (announced or not) is abandoned as it
// crosses the limit, and the request ends with OnConnectError receiving a ResponseTooLarge.

#include "platform/http/Request.h"
#include "platform/text/CodePage.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sabrel::http {

// The process-wide 8-bit conversion of method, target and header text (and of Connection::Write of
// text). Windows-1252 until chosen otherwise.
void setCodePage8Bit(text::CodePage page);
text::CodePage codePage8Bit();

// Certificate authorities that TLS connections trust: a PEM bundle that replaces the system store. The
// file set here wins; when none is set, the environment variable SABREL_CA_FILE; when that is unset too,
// the system store.
void setCaFile(const QString& path);
QString caFile();

// Sends connections meant for `host`:`port` to `toHost`:`toPort` instead, while the request stays as built:
// its "Host" field and the name that the TLS certificate must carry are still `host`. Lets tests stand a
// local service in for a host and port that the code fixes. An empty toHost removes the entry.
void setConnectTo(const QString& host, const QString& port, const QString& toHost, const QString& toPort);

// What one response body may hold, in bytes; read when a request is posted. The service's answers are a
// few kilobytes, so the default leaves a wide margin while keeping a server that never stops sending
// from filling the memory. setMaxResponseBytes with 0 or less puts the default back (tests lower it).
constexpr qint64 kDefaultMaxResponseBytes = qint64(64) * 1024 * 1024;
void setMaxResponseBytes(qint64 bytes);
qint64 maxResponseBytes();

// What OnConnectError receives when a response body went past its limit.
class ResponseTooLarge : public std::runtime_error {
public:
    explicit ResponseTooLarge(qint64 limit);
    qint64 limit() const { return limit_; }

private:
    qint64 limit_;
};

// Names one posted request, unique in the process.
using RequestId = std::uint64_t;

class HttpClient;

// The client's connection as its event handlers see it. Used on the worker thread only, inside events.
class Connection {
public:
    explicit Connection(HttpClient& client) : client_(client) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    HttpClient& client() const { return client_; }

    // The request that is being sent or answered.
    Request& request() const { return *request_; }
    // The response as far as it has arrived.
    const Response& response() const { return response_; }

    // All content bytes that have arrived and were not read yet.
    QByteArray Read();
    // Adds to the request body: bytes as they are, or text through the 8-bit conversion.
    void Write(const QByteArray& bytes) { body_ += bytes; }
    void Write(const QString& text);

    // The bytes that the current OnDataIn / OnDataOut event reports.
    quint32 DataIn() const { return dataIn_; }
    quint32 DataOut() const { return dataOut_; }

private:
    friend class HttpClient;

    HttpClient& client_;
    std::shared_ptr<Request> request_;
    Response response_;
    QByteArray received_;
    qsizetype readUpTo_ = 0;
    QByteArray body_;
    quint32 dataIn_ = 0;
    quint32 dataOut_ = 0;
};

using ConnectionEvent = std::function<void(Connection& Sender)>;
using ConnectionErrorEvent = std::function<void(Connection& Sender, const std::exception& E)>;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Settings, read when a request is posted. Events always run on the worker thread, which always
    // makes blocking calls, and a posted request always opens the connection itself: Post refuses a
    // client whose MultiThreaded or AutoConnect is off, and Blocking changes nothing.
    bool Blocking = false;
    bool MultiThreaded = false;
    bool UseSSL = false;
    bool AutoConnect = false;
    QString ServerPort;
    QString ServerAddr;

    // Connection events, read when a request is posted; they run on the worker thread.
    ConnectionEvent OnConnect;     // a new connection is open (after the TLS handshake)
    ConnectionEvent OnConnectFail; // no connection could be made for a request
    ConnectionErrorEvent OnConnectError;
    ConnectionEvent OnDataIn;  // bytes were received; Sender.DataIn() says how many
    ConnectionEvent OnDataOut; // bytes were sent; Sender.DataOut() says how many

    // The hand-over flag: written with release order and read with acquire order, so that what a thread
    // stored before setting it is visible to a thread that reads the new value.
    int Tag() const { return tag_.load(std::memory_order_acquire); }
    void setTag(int value) { tag_.store(value, std::memory_order_release); }

    // The client's own name/value store.
    Store Info;

    // Closes the connection at once: the transfer under way is abandoned (none of its events runs after
    // this returns) and requests not yet started are dropped when SkipPendingRequests, else they go out
    // later on a new connection. Timeout limits the wait in milliseconds (0: no limit). With
    // AllowMessageProcessing, a caller on the thread of a Qt application keeps dispatching its pending
    // events while it waits (user input only when UserInteractionAllowed).
    void DisconnectNow(bool SkipPendingRequests = false, int Timeout = 0, bool UserInteractionAllowed = false,
                       bool AllowMessageProcessing = true);

    // Abandons one posted request and nothing else: dropped when it has not started, its transfer
    // aborted when it is under way (none of its events runs after this returns), nothing when it has
    // ended or belongs to another client.
    void Abandon(RequestId id);

    Connection& connection() { return connection_; }

private:
    friend class DataRequest;
    struct Job;
    struct Transfer;

    void enqueue(std::unique_ptr<Job> job);
    void run();
    void perform(Job& job);

    std::atomic<int> tag_{0};
    Connection connection_;

    void* multi_ = nullptr; // CURLM*, used by the worker only (curl_multi_wakeup excepted)

    std::mutex mutex_; // guards the queue and the counters below
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::unique_ptr<Job>> queue_;
    bool busy_ = false;
    bool stop_ = false;
    unsigned long long finished_ = 0; // requests the worker has finished with
    RequestId runningId_ = 0;         // the request under way while busy_
    std::atomic<bool> abort_{false};  // abandon the transfer under way
    std::thread worker_;
};

// A request posted through a client. Its prepared request is handed to the client on Post, and a fresh,
// empty one takes its place.
class DataRequest {
public:
    explicit DataRequest(HttpClient* client = nullptr);

    HttpClient* Client = nullptr;
    Request& request() { return *request_; }

    // Run on the client's worker thread, for the request posted with them.
    ConnectionEvent OnBeginRequest;
    ConnectionEvent OnDataReceived;

    // Queues the prepared request on Client and returns at once with the request's id. Throws
    // std::logic_error without a client, or when the client's MultiThreaded or AutoConnect is off.
    RequestId Post();

private:
    std::shared_ptr<Request> request_;
};

} // namespace sabrel::http

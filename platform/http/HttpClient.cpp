#include "platform/http/HttpClient.h"

#include <QCoreApplication>
#include <QThread>
#include <array>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace sabrel::http {

namespace {

std::atomic<text::CodePage> g_codePage{text::CodePage::Windows1252};
std::mutex g_caMutex;
QString g_caFile;
std::mutex g_connectToMutex;
std::atomic<qint64> g_maxResponseBytes{kDefaultMaxResponseBytes};
std::atomic<RequestId> g_lastRequestId{0};
std::map<QByteArray, QByteArray> g_connectTo; // "host:port:" -> "toHost:toPort"

void initCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray to8Bit(const QString& text) {
    return text::toHttp8Bit(text, codePage8Bit());
}

// CR, LF and NUL would end the request line early (and NUL the C string curl takes), so they go out
// percent-encoded; every other byte goes as built.
QByteArray requestTarget(const Request& request) {
    const QByteArray raw = to8Bit(request.target());
    if (raw.isEmpty())
        return QByteArrayLiteral("/");
    QByteArray out;
    out.reserve(raw.size());
    for (char c : raw) {
        if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\0')
            out += "%00";
        else
            out += c;
    }
    return out;
}

} // namespace

void setCodePage8Bit(text::CodePage page) {
    g_codePage.store(page, std::memory_order_relaxed);
}

text::CodePage codePage8Bit() {
    return g_codePage.load(std::memory_order_relaxed);
}

void setCaFile(const QString& path) {
    std::lock_guard lock(g_caMutex);
    g_caFile = path;
}

QString caFile() {
    {
        std::lock_guard lock(g_caMutex);
        if (!g_caFile.isEmpty())
            return g_caFile;
    }
    return qEnvironmentVariable("SABREL_CA_FILE");
}

void setConnectTo(const QString& host, const QString& port, const QString& toHost, const QString& toPort) {
    const QByteArray from = host.toUtf8() + ':' + port.toUtf8() + ':';
    std::lock_guard lock(g_connectToMutex);
    if (toHost.isEmpty())
        g_connectTo.erase(from);
    else
        g_connectTo[from] = toHost.toUtf8() + ':' + toPort.toUtf8();
}

void setMaxResponseBytes(qint64 bytes) {
    g_maxResponseBytes.store(bytes > 0 ? bytes : kDefaultMaxResponseBytes, std::memory_order_relaxed);
}

qint64 maxResponseBytes() {
    return g_maxResponseBytes.load(std::memory_order_relaxed);
}

ResponseTooLarge::ResponseTooLarge(qint64 limit)
    : std::runtime_error("response body larger than " + std::to_string(limit) + " bytes; transfer abandoned"),
      limit_(limit) {}

namespace {

// The connect-to entries in curl's form; the caller owns the list.
curl_slist* connectToList() {
    curl_slist* list = nullptr;
    std::lock_guard lock(g_connectToMutex);
    for (const auto& [from, to] : g_connectTo) {
        curl_slist* grown = curl_slist_append(list, (from + to).constData());
        if (!grown)
            break; // out of memory: the transfer will fail on its own
        list = grown;
    }
    return list;
}

// The one owner of a transfer's libcurl handle and of everything curl keeps pointers to while the handle
// lives: the header list, the connect-to list and the error buffer. Its destructor takes the handle off
// the multi handle and cleans it up before it frees what the handle pointed to, so no caller has to get
// the order of its declarations right. Used by one thread at a time (the worker).
class EasyHandle {
public:
    EasyHandle() : easy_(curl_easy_init()) {
        if (easy_)
            curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_.data());
    }
    ~EasyHandle() {
        detach();
        curl_easy_cleanup(easy_);
        curl_slist_free_all(headers_);
        curl_slist_free_all(connectTo_);
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    CURL* get() const { return easy_; }
    explicit operator bool() const { return easy_ != nullptr; }
    template <typename T> void set(CURLoption option, T value) { curl_easy_setopt(easy_, option, value); }

    // The request's header lines; allowed from inside a callback of the transfer.
    void setHeaders(curl_slist* list) {
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, list);
        curl_slist_free_all(headers_);
        headers_ = list;
    }
    void setConnectTo(curl_slist* list) {
        curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, list);
        curl_slist_free_all(connectTo_);
        connectTo_ = list;
    }

    void attach(CURLM* multi) {
        if (curl_multi_add_handle(multi, easy_) == CURLM_OK)
            multi_ = multi;
    }
    // Taking the handle off the multi handle closes its connection, finished or not.
    void detach() {
        if (multi_)
            curl_multi_remove_handle(multi_, easy_);
        multi_ = nullptr;
    }

    const char* errorText() const { return error_.data(); }

private:
    CURL* easy_;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    curl_slist* connectTo_ = nullptr;
    std::array<char, CURL_ERROR_SIZE> error_{};
};

} // namespace

QByteArray Connection::Read() {
    QByteArray out = received_.mid(readUpTo_);
    readUpTo_ = received_.size();
    return out;
}

void Connection::Write(const QString& text) {
    body_ += to8Bit(text);
}

// What Post hands to the worker: the request with the handlers and settings of that moment.
struct HttpClient::Job {
    std::shared_ptr<Request> request;
    ConnectionEvent onBeginRequest;
    ConnectionEvent onDataReceived;
    ConnectionEvent onConnect, onConnectFail, onDataIn, onDataOut;
    ConnectionErrorEvent onConnectError;
    bool useSsl = false;
    QString serverAddr;
    QString serverPort;
    qint64 maxResponseBytes = kDefaultMaxResponseBytes;
    RequestId id = 0;
};

// State of the transfer that the worker is running; the curl callbacks reach it through their user data.
struct HttpClient::Transfer {
    Job& job;
    Connection& conn;
    EasyHandle& curl;
    qsizetype bodySent = 0;
    bool newSocket = false;
    bool connected = false;
    bool begun = false;
    bool handlerFailed = false;
    bool tooLarge = false; // the body went past job.maxResponseBytes

    // Runs an event handler; an exception it raises stays here and ends the transfer.
    template <typename F> bool guarded(F&& f) {
        try {
            f();
            return true;
        } catch (...) {
            handlerFailed = true;
            return false;
        }
    }

    static int onSocket(void* self, curl_socket_t, curlsocktype) {
        static_cast<Transfer*>(self)->newSocket = true;
        return CURL_SOCKOPT_OK;
    }

    // Called once the connection (TLS included) stands, just before the request goes out; curl builds the
    // request line and header only after this returns, so the handler's header fields and body still count.
    static int onPrerequest(void* self, char*, char*, int, int) {
        auto& t = *static_cast<Transfer*>(self);
        t.connected = true;
        if (t.newSocket) {
            t.newSocket = false;
            if (t.job.onConnect && !t.guarded([&] { t.job.onConnect(t.conn); }))
                return CURL_PREREQFUNC_ABORT;
        }
        if (t.begun) // curl may resend on a fresh connection; the request is built once
            return CURL_PREREQFUNC_OK;
        t.begun = true;
        if (t.job.onBeginRequest && !t.guarded([&] { t.job.onBeginRequest(t.conn); }))
            return CURL_PREREQFUNC_ABORT;
        if (!t.guarded([&] { t.buildHeader(); }))
            return CURL_PREREQFUNC_ABORT;
        return CURL_PREREQFUNC_OK;
    }

    void buildHeader() {
        Request& r = *job.request;
        // Content-Length takes its place last unless a handler set it already.
        r.setHeader(QStringLiteral("Content-Length"), QString::number(conn.body_.size()));
        // Entries without a value keep curl from adding fields of its own.
        curl_slist* headers = nullptr;
        const auto append = [&headers](const char* line) {
            curl_slist* grown = curl_slist_append(headers, line);
            if (!grown) {
                curl_slist_free_all(headers);
                throw std::bad_alloc();
            }
            headers = grown;
        };
        for (const char* own : {"Host:", "Accept:", "Expect:", "Transfer-Encoding:", "Content-Type:"})
            append(own);
        for (const auto& [name, value] : r.headers()) {
            if (!value.isEmpty())
                append((to8Bit(name) + ": " + to8Bit(value)).constData());
        }
        curl.setHeaders(headers);
    }

    static size_t onRead(char* buffer, size_t size, size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const qsizetype n = std::min<qsizetype>(qsizetype(size * count), t.conn.body_.size() - t.bodySent);
        std::memcpy(buffer, t.conn.body_.constData() + t.bodySent, size_t(n));
        t.bodySent += n;
        return size_t(n);
    }

    static int onSeek(void* self, curl_off_t offset, int origin) {
        auto& t = *static_cast<Transfer*>(self);
        if (origin != SEEK_SET || offset < 0 || offset > t.conn.body_.size())
            return CURL_SEEKFUNC_CANTSEEK;
        t.bodySent = qsizetype(offset);
        return CURL_SEEKFUNC_OK;
    }

    static size_t onHeaderLine(char* data, size_t size, size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const size_t n = size * count;
        const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
        // A status line; a later one (after 100 Continue) replaces an earlier one.
        if (line.startsWith("HTTP/")) {
            const QList<QByteArray> parts = line.split(' ');
            t.conn.response_.StatusCode = parts.size() > 1 ? parts[1].toInt() : 0;
            const qsizetype textAt = line.indexOf(' ', line.indexOf(' ') + 1);
            t.conn.response_.StatusText =
                textAt < 0 ? QString() : text::fromHttp8Bit(line.mid(textAt + 1), codePage8Bit());
        }
        return n;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const size_t n = size * count;
        if (qint64(n) > t.job.maxResponseBytes - t.conn.received_.size()) {
            t.tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        QByteArray& held = t.conn.received_;
        // A body past the first mebibyte gets room up to the limit at once. Such a block is mapped memory
        // that becomes resident only as it is written, while doubling step by step leaves each freed
        // smaller block resident as well: about twice the limit at the peak.
        if (held.size() + qsizetype(n) > held.capacity() && held.size() + qsizetype(n) > (1 << 20))
            held.reserve(qsizetype(t.job.maxResponseBytes));
        held.append(data, qsizetype(n));
        if (t.job.onDataReceived && !t.guarded([&] { t.job.onDataReceived(t.conn); }))
            return CURL_WRITEFUNC_ERROR;
        return n;
    }

    static int onDebug(CURL*, curl_infotype type, char*, size_t size, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN) {
            t.conn.dataIn_ = quint32(size);
            if (t.job.onDataIn)
                t.guarded([&] { t.job.onDataIn(t.conn); });
        } else if (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT) {
            t.conn.dataOut_ = quint32(size);
            if (t.job.onDataOut)
                t.guarded([&] { t.job.onDataOut(t.conn); });
        }
        return 0;
    }
};

HttpClient::HttpClient() : connection_(*this) {
    initCurl();
    multi_ = curl_multi_init();
    if (!multi_)
        throw std::runtime_error("curl_multi_init failed");
    worker_ = std::thread([this] { run(); });
}

HttpClient::~HttpClient() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
        abort_.store(true);
    }
    wake_.notify_all();
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    worker_.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void HttpClient::enqueue(std::unique_ptr<Job> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void HttpClient::DisconnectNow(bool SkipPendingRequests, int Timeout, bool UserInteractionAllowed,
                               bool AllowMessageProcessing) {
    std::unique_lock lock(mutex_);
    if (SkipPendingRequests)
        queue_.clear();
    if (!busy_)
        return; // connections never outlive their request, so an idle client holds none
    const unsigned long long running = finished_;
    abort_.store(true);
    curl_multi_wakeup(static_cast<CURLM*>(multi_));

    const bool dispatch = AllowMessageProcessing && QCoreApplication::instance() &&
                          QThread::currentThread() == QCoreApplication::instance()->thread();
    const auto flags = UserInteractionAllowed ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
    while (finished_ == running) {
        if (Timeout > 0 && std::chrono::steady_clock::now() >= deadline)
            break;
        if (dispatch) {
            lock.unlock();
            QCoreApplication::processEvents(flags);
            lock.lock();
            idle_.wait_for(lock, std::chrono::milliseconds(5));
        } else {
            idle_.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
}

void HttpClient::Abandon(RequestId id) {
    std::unique_lock lock(mutex_);
    std::erase_if(queue_, [id](const std::unique_ptr<Job>& job) { return job->id == id; });
    if (!busy_ || runningId_ != id)
        return;
    const unsigned long long running = finished_;
    abort_.store(true);
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    idle_.wait(lock, [&] { return finished_ != running; });
}

void HttpClient::run() {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            runningId_ = job->id;
        }
        perform(*job);
        std::lock_guard lock(mutex_);
        busy_ = false;
        ++finished_;
        if (!stop_)
            abort_.store(false);
        idle_.notify_all();
    }
}

void HttpClient::perform(Job& job) {
    Connection& conn = connection_;
    conn.request_ = job.request;
    conn.response_ = Response();
    conn.received_.clear();
    conn.readUpTo_ = 0;
    conn.body_.clear();

    // A fresh handle and connection per request: nothing of one request can leak into the next.
    EasyHandle curl;
    if (!curl)
        return;
    Transfer t{job, conn, curl};
    QString host = job.serverAddr;
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    const QByteArray url = (job.useSsl ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://")) +
                           host.toUtf8() + ':' + job.serverPort.toUtf8() + '/';
    const QByteArray target = requestTarget(*job.request);
    const QByteArray method =
        job.request->Method().isEmpty() ? QByteArrayLiteral("GET") : to8Bit(job.request->Method());
    const QByteArray ca = caFile().toLocal8Bit();

    // curl copies the strings it is given; the lists and the error buffer stay with `curl`.
    curl.set(CURLOPT_URL, url.constData());
    curl.set(CURLOPT_REQUEST_TARGET, target.constData());
    curl.set(CURLOPT_CUSTOMREQUEST, method.constData());
    curl.set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl.set(CURLOPT_FOLLOWLOCATION, 0L);
    curl.set(CURLOPT_FORBID_REUSE, 1L);
    curl.set(CURLOPT_NOSIGNAL, 1L);
    curl.set(CURLOPT_SSL_VERIFYPEER, 1L);
    curl.set(CURLOPT_SSL_VERIFYHOST, 2L);
    // A response that announces a larger body is refused before any of it arrives; one that does not say
    // is stopped by onBody.
    curl.set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(job.maxResponseBytes));
    if (curl_slist* connectTo = connectToList())
        curl.setConnectTo(connectTo);
    if (!ca.isEmpty()) {
        curl.set(CURLOPT_CAINFO, ca.constData());
        curl.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    // The body is known only once OnBeginRequest has run, after the connection stands: it is sent as a
    // stream of unknown size, and the request's own Content-Length field tells its length.
    curl.set(CURLOPT_POST, 1L);
    curl.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
    curl.set(CURLOPT_READFUNCTION, &Transfer::onRead);
    curl.set(CURLOPT_READDATA, &t);
    curl.set(CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
    curl.set(CURLOPT_SEEKDATA, &t);
    curl.set(CURLOPT_SOCKOPTFUNCTION, &Transfer::onSocket);
    curl.set(CURLOPT_SOCKOPTDATA, &t);
    curl.set(CURLOPT_PREREQFUNCTION, &Transfer::onPrerequest);
    curl.set(CURLOPT_PREREQDATA, &t);
    curl.set(CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
    curl.set(CURLOPT_HEADERDATA, &t);
    curl.set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl.set(CURLOPT_WRITEDATA, &t);
    // The byte counts of OnDataIn / OnDataOut come from the debug callback, which curl calls only in
    // verbose mode; the callback takes all of that output, so nothing is printed.
    curl.set(CURLOPT_DEBUGFUNCTION, &Transfer::onDebug);
    curl.set(CURLOPT_DEBUGDATA, &t);
    curl.set(CURLOPT_VERBOSE, 1L);

    CURLM* multi = static_cast<CURLM*>(multi_);
    curl.attach(multi);
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!abort_.load()) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl.get()) {
                result = msg->data.result;
                finished = true;
            }
        }
        if (finished || abort_.load())
            break;
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl.detach();

    if (!finished || t.handlerFailed)
        return; // abandoned, or broken off by a handler's exception: no further events
    if (result == CURLE_OK) {
        conn.response_.Done = true;
        if (job.onDataReceived)
            t.guarded([&] { job.onDataReceived(conn); });
        return;
    }
    if (!t.connected) {
        if (job.onConnectFail)
            t.guarded([&] { job.onConnectFail(conn); });
    } else if (job.onConnectError) {
        if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            const ResponseTooLarge error(job.maxResponseBytes);
            t.guarded([&] { job.onConnectError(conn, error); });
        } else {
            const std::runtime_error error(
                std::string(curl_easy_strerror(result)) +
                (curl.errorText()[0] ? std::string(": ") + curl.errorText() : std::string()));
            t.guarded([&] { job.onConnectError(conn, error); });
        }
    }
}

DataRequest::DataRequest(HttpClient* client) : Client(client), request_(std::make_shared<Request>()) {}

RequestId DataRequest::Post() {
    if (!Client)
        throw std::logic_error("DataRequest::Post without a client");
    HttpClient& c = *Client;
    if (!c.MultiThreaded || !c.AutoConnect)
        throw std::logic_error("HttpClient: requests need MultiThreaded and AutoConnect");
    auto job = std::make_unique<HttpClient::Job>();
    job->request = std::exchange(request_, std::make_shared<Request>());
    job->onBeginRequest = OnBeginRequest;
    job->onDataReceived = OnDataReceived;
    job->onConnect = c.OnConnect;
    job->onConnectFail = c.OnConnectFail;
    job->onConnectError = c.OnConnectError;
    job->onDataIn = c.OnDataIn;
    job->onDataOut = c.OnDataOut;
    job->useSsl = c.UseSSL;
    job->serverAddr = c.ServerAddr;
    job->serverPort = c.ServerPort;
    job->maxResponseBytes = maxResponseBytes();
    const RequestId id = job->id = g_lastRequestId.fetch_add(1, std::memory_order_relaxed) + 1;
    c.enqueue(std::move(job));
    return id;
}

} // namespace sabrel::http

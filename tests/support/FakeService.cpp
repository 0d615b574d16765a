#include "tests/support/FakeService.h"

#include "platform/text/AsciiText.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sabrel::test {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("FakeService: " + what);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Giving both issuer and subject lets "hash" and "keyid:always" compute key identifiers from
    // the certificates' keys; with no config database, each value must stand on its own.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1))
        fail("certificate extension");
    X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuerKey` as `issuer` (itself when issuer is null).
X509* makeCertificate(EVP_PKEY* key, EVP_PKEY* issuerKey, X509* issuer, const char* commonName, long serial) {
    X509* cert = X509_new();
    // Version 2 is zero-based, so this is an X.509 v3 certificate, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // The certificate is valid from an hour before now until thirty days after.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // With no issuer the certificate signs itself, so its issuer name equals its subject name.
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    } else {
        // The self-signed branch makes the CA, which may sign certificates but not serve TLS
        // itself.
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (!X509_sign(cert, issuerKey, EVP_sha256()))
        fail("signing a certificate");
    return cert;
}

// The test CA and the service's certificate, made once per process; the CA goes to a PEM file.
struct Credentials {
    EVP_PKEY* caKey = nullptr;
    X509* caCert = nullptr;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string caFile;

    Credentials() {
        caKey = EVP_EC_gen("P-256");
        key = EVP_EC_gen("P-256");
        if (!caKey || !key)
            fail("key generation");
        caCert = makeCertificate(caKey, caKey, nullptr, "Sabrel Test CA", 1);
        cert = makeCertificate(key, caKey, caCert, "127.0.0.1", 2);
        // The process id in the name keeps test processes that run in parallel from overwriting
        // each other's CA file.
        caFile = (std::filesystem::temp_directory_path() /
                  ("sabrel-test-ca-" + std::to_string(::getpid()) + ".pem"))
                     .string();
        FILE* f = std::fopen(caFile.c_str(), "w");
        if (!f || !PEM_write_X509(f, caCert))
            fail("writing " + caFile);
        std::fclose(f);
    }
    // Runs at process exit, because the only instance is a function-local static.
    ~Credentials() {
        std::error_code ignored;
        std::filesystem::remove(caFile, ignored);
        X509_free(cert);
        X509_free(caCert);
        EVP_PKEY_free(key);
        EVP_PKEY_free(caKey);
    }
};

// Built on first use, so only processes that need TLS or caFile() pay for key generation; C++
// makes this first initialisation thread-safe.
Credentials& credentials() {
    static Credentials c;
    return c;
}

// SSL_write and send may write only part of the data, so the loop advances until everything is
// out. It returns false on an error or a closed peer. MSG_NOSIGNAL keeps a plain socket from
// raising SIGPIPE.
bool sendAll(SSL* ssl, int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const long n = ssl ? SSL_write(ssl, data, int(size)) : ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = text::asciiLower(c);
    return s;
}

// The Content-Length of a request header, 0 when it names none.
std::size_t contentLength(const std::string& header) {
    // Matching starts at a preceding CRLF, so the request line never matches, and the match
    // ignores case. 17 is the length of "\r\ncontent-length:". For "POST /x
    // HTTP/1.1\r\nContent-Length: 5\r\n" the result is 5. A value that is not a number gives 0.
    const std::string l = lower(header);
    const std::size_t at = l.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return std::size_t(std::strtoull(l.c_str() + at + 17, nullptr, 10));
}

} // namespace

struct FakeService::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

const std::string& FakeService::caFile() {
    return credentials().caFile;
}

FakeService::FakeService(Transport transport) {
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the test process
    if (transport == Transport::Tls) {
        Credentials& c = credentials();
        tls_ = std::make_unique<Tls>();
        // Every TLS service shares the one leaf certificate and key signed by the test CA.
        tls_->ctx = SSL_CTX_new(TLS_server_method());
        if (!tls_->ctx || SSL_CTX_use_certificate(tls_->ctx, c.cert) != 1 ||
            SSL_CTX_use_PrivateKey(tls_->ctx, c.key) != 1)
            fail("TLS context");
    }
    defaultReply_.status = 404;
    defaultReply_.statusText = "Not Found";

    // The address is value-initialised, so port 0 asks the kernel for a free port, and getsockname
    // reads the chosen one back.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        fail("listening socket");
    port_ = ntohs(addr.sin_port);
    // The acceptor starts last, once the port, TLS context and default reply are all in place.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeService::~FakeService() {
    {
        // stopping_ is set under the lock that acceptLoop also takes, so no connection can be
        // registered after the shutdown pass below.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR); // wakes the connection's blocked read
    }
    changed_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR); // wakes accept
    // The acceptor is joined before connections_ is walked, because the acceptor is the only
    // thread that appends to it.
    acceptor_.join();
    ::close(listenFd_);
    // No new connection threads start once the acceptor has ended.
    for (std::thread& t : connections_)
        t.join();
}

void FakeService::acceptLoop() {
    for (;;) {
        // accept4 blocks outside the lock, so test threads and connections can still use the
        // service while it waits.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        // A connection that arrives once stopping has begun is closed unserved, so no thread
        // starts that the destructor would miss.
        if (fd < 0 || stopping_) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        const int on = 1; // head and body go out in separate writes; Nagle would hold the second back
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        openFds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeService::reply(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    // A later call for the same path replaces the earlier reply.
    replies_[path] = std::move(reply);
}

void FakeService::setDefaultReply(Reply reply) {
    std::lock_guard lock(mutex_);
    defaultReply_ = std::move(reply);
}

std::vector<std::string> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

Reply FakeService::replyFor(const std::string& target) const {
    std::lock_guard lock(mutex_);
    // For "/api/x?a=1" the exact key is tried first, then "/api/x". Without a '?', substr returns
    // the whole target. The reply is returned by value, so it can be used after the lock is
    // released.
    auto it = replies_.find(target);
    if (it == replies_.end())
        it = replies_.find(target.substr(0, target.find('?')));
    return it == replies_.end() ? defaultReply_ : it->second;
}

bool FakeService::pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // Returns true only when the whole duration passes without a stop. A zero duration checks
    // stopping_ and returns at once.
    return !changed_.wait_for(lock, duration, [this] { return stopping_; });
}

void FakeService::serve(int fd) {
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(tls_->ctx);
        SSL_set_fd(ssl, fd);
        // A failed handshake ends the connection without recording a request.
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ssl = nullptr;
            goto done;
        }
    }
    {
        std::string buffer;
        char chunk[16384];
        // Returns false on end of stream or error, which ends the connection.
        auto readMore = [&]() {
            const long n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, std::size_t(n));
            return true;
        };
        for (;;) {
            std::size_t headerEnd;
            while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (!readMore())
                    goto done;
            }
            // The slice keeps the last header line's CRLF so contentLength can find a field on
            // that line. A header ending at offset 40 with length 5 gives total 49.
            const std::size_t total = headerEnd + 4 + contentLength(buffer.substr(0, headerEnd + 2));
            while (buffer.size() < total) {
                if (!readMore())
                    goto done;
            }
            const std::string raw = buffer.substr(0, total);
            // Bytes beyond this request stay in the buffer as the start of the next request on the
            // same connection.
            buffer.erase(0, total);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(raw);
            }
            changed_.notify_all();

            // The target lies between the first two spaces of the request line.
            const std::size_t s1 = raw.find(' ');
            const std::size_t s2 = raw.find(' ', s1 + 1);
            const Reply r = replyFor(raw.substr(s1 + 1, s2 - s1 - 1));
            if (r.silent) {
                // A silent reply holds the connection open until the service stops, then closes it
                // unanswered.
                pause(std::chrono::hours(24));
                goto done;
            }
            if (!pause(r.delay))
                goto done;

            std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.statusText + "\r\n";
            bool hasLength = false;
            for (const auto& [name, value] : r.headers)
                hasLength = hasLength || lower(name) == "content-length";
            if (!hasLength && !r.endless)
                head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
            for (const auto& [name, value] : r.headers)
                head += name + ": " + value + "\r\n";
            head += "\r\n";
            if (!sendAll(ssl, fd, head.data(), head.size()))
                goto done;
            std::size_t sent = 0;
            for (std::size_t part : r.portions) {
                // Portion sizes are clamped to what is left. A 12-byte body with portions {5,5,5}
                // goes out as 5, 5 and 2, and the final send then writes nothing.
                part = std::min(part, r.body.size() - sent);
                if (!sendAll(ssl, fd, r.body.data() + sent, part) || !pause(r.portionGap))
                    goto done;
                sent += part;
            }
            if (!sendAll(ssl, fd, r.body.data() + sent, r.body.size() - sent))
                goto done;
            // The empty-body check keeps this loop from spinning without writing. A hang-up or the
            // destructor's shutdown makes sendAll fail, and stopping_ is checked after every
            // round.
            while (r.endless && !r.body.empty()) {
                if (!sendAll(ssl, fd, r.body.data(), r.body.size()))
                    goto done;
                std::lock_guard lock(mutex_);
                if (stopping_)
                    goto done;
            }
        }
    }
done:
    if (ssl)
        SSL_free(ssl);
    // The fd leaves openFds_ under the lock before it is closed, so the destructor never shuts
    // down a number that has been closed and possibly reused.
    std::lock_guard lock(mutex_);
    std::erase(openFds_, fd);
    ::close(fd);
}

Reply jsonReply(const std::string& body, int status, const std::string& statusText) {
    Reply r = textReply(body, status, statusText);
    // The header list is replaced, so a JSON reply carries only Content-Type plus the automatic
    // Content-Length.
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return r;
}

Reply textReply(const std::string& body, int status, const std::string& statusText) {
    Reply r;
    r.status = status;
    r.statusText = statusText;
    r.body = body;
    return r;
}

Reply silentReply() {
    Reply r;
    r.silent = true;
    return r;
}

// The socket is bound but never listens, so connection attempts are refused while holding it keeps
// the port from being handed out again.
ClosedPort::ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        fail("closed port");
    port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() {
    ::close(fd_);
}

} // namespace sabrel::test

#include "platform/http/HttpClient.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

using namespace sabrel::http;
using sabrel::test::ClosedPort;
using sabrel::test::FakeService;
using sabrel::test::LoopbackClient;
using sabrel::test::Reply;
using sabrel::test::u8;
using namespace std::chrono_literals;

namespace {

// Everything the events saw, for a test to look at once the request has ended.
struct Seen {
    std::mutex mutex;
    std::vector<bool> done;
    QByteArray body;
    int status = 0;
    QString statusText;
    int connectFails = 0;
    int connectErrors = 0;
    int begins = 0;
    std::promise<void> ended;
    std::atomic<bool> endedOnce{false};

    void end() {
        if (!endedOnce.exchange(true))
            ended.set_value();
    }
    bool waitEnd(std::chrono::milliseconds timeout) {
        return ended.get_future().wait_for(timeout) == std::future_status::ready;
    }
};

void watch(LoopbackClient& f, Seen& seen, bool readEveryTime) {
    f.client.OnConnectFail = [&seen](Connection&) {
        std::lock_guard lock(seen.mutex);
        ++seen.connectFails;
        seen.end();
    };
    f.client.OnConnectError = [&seen](Connection&, const std::exception&) {
        std::lock_guard lock(seen.mutex);
        ++seen.connectErrors;
        seen.end();
    };
    f.request.OnBeginRequest = [&seen](Connection&) {
        std::lock_guard lock(seen.mutex);
        ++seen.begins;
    };
    f.request.OnDataReceived = [&seen, readEveryTime](Connection& sender) {
        std::lock_guard lock(seen.mutex);
        seen.done.push_back(sender.response().Done);
        if (readEveryTime || sender.response().Done)
            seen.body += sender.Read();
        if (sender.response().Done) {
            seen.status = sender.response().StatusCode;
            seen.statusText = sender.response().StatusText;
            seen.end();
        }
    };
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        sabrel::test::trustFakeService();
        setCodePage8Bit(sabrel::text::CodePage::Windows874);
    }
};

} // namespace

// The request goes out exactly as the handler built it: target bytes through the Thai 8-bit conversion,
// fields in the order of their first setting, an empty field left out, Content-Length last, no field of
// the transport's own.
TEST_F(HttpClientTest, SendsTheRequestExactlyAsBuilt) {
    FakeService service;
    Reply reply;
    reply.body = "ok";
    service.reply("/api/x", reply);

    LoopbackClient f(service.port());
    Seen seen;
    watch(f, seen, false);
    Request& r = f.request.request();
    r.setMethod(QStringLiteral("put"));
    r.FileName = u8("/api/x?name=\u0E01\u00E9\u4E2D&a=b c");
    r.Query.add(QStringLiteral("q"), QStringLiteral("1"));
    f.request.OnBeginRequest = [](Connection& sender) {
        Request& req = sender.request();
        req.setContentType(QStringLiteral("text/plain"));
        req.setHeader(QStringLiteral("jwt-token"), QString());
        req.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer t1"));
        req.setHeader(QStringLiteral("X-Later"), u8("\u0E02"));
        req.setHeader(QStringLiteral("authorization"), QStringLiteral("k2")); // replaced in place
        sender.Write(u8("\u0E01x").toUtf8());
    };
    f.request.Post();
    ASSERT_TRUE(seen.waitEnd(10s));

    const std::string expected = "PUT /api/x?name=\xA1\xE9?&a=b c?q=1 HTTP/1.1\r\n"
                                 "Host: 127.0.0.1\r\n"
                                 "Content-Type: text/plain\r\n"
                                 "Authorization: k2\r\n"
                                 "X-Later: \xA2\r\n"
                                 "Content-Length: 4\r\n"
                                 "\r\n"
                                 "\xE0\xB8\x81x";
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0], expected);
    EXPECT_EQ(seen.body, "ok");
    EXPECT_EQ(seen.status, 200);
    EXPECT_EQ(seen.statusText, QStringLiteral("OK"));
}

// A request without a handler and without a body still names its length, and plain HTTP works alike.
TEST_F(HttpClientTest, PlainGetWithoutBodyCarriesContentLengthZero) {
    FakeService service(FakeService::Transport::Plain);
    LoopbackClient f(service.port(), false);
    Seen seen;
    watch(f, seen, false);
    f.request.OnBeginRequest = nullptr;
    f.request.request().setMethod(QStringLiteral("GET"));
    f.request.request().FileName = QStringLiteral("/nothing");
    f.request.Post();
    ASSERT_TRUE(seen.waitEnd(10s));
    EXPECT_EQ(service.requests().at(0), "GET /nothing HTTP/1.1\r\n"
                                        "Host: 127.0.0.1\r\n"
                                        "Content-Length: 0\r\n"
                                        "\r\n");
    EXPECT_EQ(seen.status, 404);
    EXPECT_EQ(seen.statusText, QStringLiteral("Not Found"));
    EXPECT_TRUE(seen.body.isEmpty());
}

// Data arriving in portions raises the event for each, Done only on the last; what earlier events did not
// read is all there at the end. A handler that reads every time gets the same bytes in pieces.
TEST_F(HttpClientTest, PortionsAccumulateUntilDone) {
    for (bool readEveryTime : {false, true}) {
        SCOPED_TRACE(readEveryTime);
        FakeService service;
        Reply reply;
        reply.status = 500;
        reply.statusText = "Internal Server Error";
        reply.body = u8("{\"message\":\"\u0E1C\u0E34\u0E14\"}").toStdString();
        reply.portions = {3, 4};
        reply.portionGap = 30ms;
        service.reply("/p", reply);

        LoopbackClient f(service.port());
        Seen seen;
        watch(f, seen, readEveryTime);
        f.request.request().setMethod(QStringLiteral("GET"));
        f.request.request().FileName = QStringLiteral("/p");
        f.request.Post();
        ASSERT_TRUE(seen.waitEnd(10s));
        std::lock_guard lock(seen.mutex);
        ASSERT_GE(seen.done.size(), 3u);
        EXPECT_TRUE(seen.done.back());
        EXPECT_EQ(std::count(seen.done.begin(), seen.done.end(), true), 1);
        EXPECT_EQ(seen.body.toStdString(), reply.body);
        EXPECT_EQ(seen.status, 500);
        EXPECT_EQ(seen.statusText, QStringLiteral("Internal Server Error"));
    }
}

// No connection: OnConnectFail, and neither OnBeginRequest nor OnDataReceived. A server whose certificate
// comes from an authority we do not trust counts as no connection.
TEST_F(HttpClientTest, FailedConnectionsRaiseConnectFailOnly) {
    struct Case {
        const char* name;
        bool refused;
    };
    for (const Case c : {Case{"refused port", true}, Case{"untrusted certificate", false}}) {
        SCOPED_TRACE(c.name);
        ClosedPort closed;
        FakeService service;
        if (!c.refused) {
            qunsetenv("SABREL_CA_FILE");
            setCaFile(QString()); // the system store, which knows nothing of the test CA
        }
        LoopbackClient f(c.refused ? closed.port() : service.port());
        Seen seen;
        watch(f, seen, false);
        f.request.request().setMethod(QStringLiteral("GET"));
        f.request.request().FileName = QStringLiteral("/");
        f.request.Post();
        ASSERT_TRUE(seen.waitEnd(10s));
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.connectFails, 1);
        EXPECT_EQ(seen.connectErrors, 0);
        EXPECT_EQ(seen.begins, 0);
        EXPECT_TRUE(seen.done.empty());
        sabrel::test::trustFakeService();
    }
}

// Releasing a client whose request is still waiting for an answer returns promptly, and nothing of that
// request runs afterwards, even when the answer then arrives.
TEST_F(HttpClientTest, ReleaseAbandonsTheTransferAndSilencesEvents) {
    FakeService service;
    Reply late;
    late.delay = 1000ms;
    late.body = "late";
    service.reply("/late", late);
    Reply silent;
    silent.silent = true;
    service.reply("/silent", silent);

    for (const char* path : {"/late", "/silent"}) {
        SCOPED_TRACE(path);
        std::atomic<int> events{0};
        auto f = std::make_unique<LoopbackClient>(service.port());
        f->request.request().setMethod(QStringLiteral("GET"));
        f->request.request().FileName = QString::fromLatin1(path);
        f->request.OnDataReceived = [&events](Connection&) { ++events; };
        f->request.Post();
        const std::size_t before = service.requests().size();
        ASSERT_TRUE(service.waitForRequests(before + 1, 10s));
        const auto start = std::chrono::steady_clock::now();
        f.reset();
        // Generous: a release that waited for the answer would take a second or forever.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
        std::this_thread::sleep_for(path == std::string("/late") ? 1200ms : 100ms);
        EXPECT_EQ(events.load(), 0);
    }
}

// DisconnectNow ends the transfer under way at once; a request queued behind it still goes out unless
// pending requests are skipped.
TEST_F(HttpClientTest, DisconnectNowAbandonsTheRunningRequest) {
    FakeService service;
    Reply silent;
    silent.silent = true;
    service.reply("/silent", silent);
    Reply quick;
    quick.body = "second";
    service.reply("/quick", quick);

    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        LoopbackClient f(service.port());
        std::atomic<int> silentEvents{0};
        Seen seen;
        f.request.request().setMethod(QStringLiteral("GET"));
        f.request.request().FileName = QStringLiteral("/silent");
        f.request.OnDataReceived = [&silentEvents](Connection&) { ++silentEvents; };
        const std::size_t before = service.requests().size();
        f.request.Post();
        watch(f, seen, false);
        f.request.request().setHost(f.client.ServerAddr);
        f.request.request().setMethod(QStringLiteral("GET"));
        f.request.request().FileName = QStringLiteral("/quick");
        f.request.Post();
        ASSERT_TRUE(service.waitForRequests(before + 1, 10s));
        f.client.DisconnectNow(skip, 0, false, true);
        if (skip) {
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(service.requests().size(), before + 1);
            EXPECT_FALSE(seen.endedOnce.load());
        } else {
            ASSERT_TRUE(seen.waitEnd(10s));
            EXPECT_EQ(seen.body, "second");
        }
        EXPECT_EQ(silentEvents.load(), 0);
    }
}

// Abandon ends exactly the request it names: a queued one is dropped, the one under way is aborted, and
// the others go on; a request that has ended, or one of another client, is no matter.
TEST_F(HttpClientTest, AbandonEndsOnlyTheNamedRequest) {
    FakeService service;
    service.reply("/silent", sabrel::test::silentReply());
    service.reply("/a", sabrel::test::textReply("a"));
    service.reply("/b", sabrel::test::textReply("b"));
    LoopbackClient f(service.port());
    std::mutex mutex;
    QStringList answered;
    std::promise<void> bAnswered;
    const auto post = [&](const char* path) {
        f.request.request().setHost(f.client.ServerAddr);
        f.request.request().setMethod(QStringLiteral("GET"));
        f.request.request().FileName = QString::fromLatin1(path);
        f.request.OnDataReceived = [&, path](Connection& sender) {
            if (!sender.response().Done)
                return;
            std::lock_guard lock(mutex);
            answered << QString::fromLatin1(path);
            if (path == std::string("/b"))
                bAnswered.set_value();
        };
        return f.request.Post();
    };
    const RequestId silent = post("/silent");
    const RequestId a = post("/a");
    post("/b");
    ASSERT_TRUE(service.waitForRequests(1, 10s));
    f.client.Abandon(a);
    LoopbackClient other(service.port());
    other.client.Abandon(silent); // not its request: nothing happens
    f.client.Abandon(silent);
    ASSERT_EQ(bAnswered.get_future().wait_for(10s), std::future_status::ready);
    f.client.Abandon(silent); // ended already
    std::lock_guard lock(mutex);
    EXPECT_EQ(answered, QStringList(QStringLiteral("/b")));
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[1].rfind("GET /b ", 0), 0u);
}

// The byte counts of the events add up to what went over the wire at the HTTP level.
TEST_F(HttpClientTest, DataInAndOutCountTheBytes) {
    FakeService service;
    Reply reply;
    reply.body = std::string(1000, 'x');
    service.reply("/count", reply);
    LoopbackClient f(service.port());
    Seen seen;
    watch(f, seen, false);
    std::atomic<quint64> in{0}, out{0};
    f.client.OnDataIn = [&in](Connection& sender) { in += sender.DataIn(); };
    f.client.OnDataOut = [&out](Connection& sender) { out += sender.DataOut(); };
    // The handlers are taken when the request is posted.
    f.request.request().setMethod(QStringLiteral("POST"));
    f.request.request().FileName = QStringLiteral("/count");
    f.request.OnBeginRequest = [](Connection& sender) { sender.Write(QByteArray("12345")); };
    f.request.Post();
    ASSERT_TRUE(seen.waitEnd(10s));
    const std::string sent = service.requests().at(0);
    EXPECT_EQ(out.load(), sent.size());
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    EXPECT_EQ(in.load(), head.size() + 1000);
}

// An exception from OnBeginRequest stays on the worker: nothing is sent, no further event of that request
// runs, and the client goes on serving the next request.
TEST_F(HttpClientTest, ThrowingBeginRequestSendsNothing) {
    FakeService service;
    Reply reply;
    reply.body = "fine";
    service.reply("/next", reply);
    LoopbackClient f(service.port());
    std::atomic<int> events{0};
    f.request.request().setMethod(QStringLiteral("GET"));
    f.request.request().FileName = QStringLiteral("/thrown");
    f.request.OnBeginRequest = [](Connection&) { throw std::runtime_error("handler failed"); };
    f.request.OnDataReceived = [&events](Connection&) { ++events; };
    f.request.Post();

    Seen seen;
    watch(f, seen, false);
    f.request.request().setHost(f.client.ServerAddr);
    f.request.request().setMethod(QStringLiteral("GET"));
    f.request.request().FileName = QStringLiteral("/next");
    f.request.Post();
    ASSERT_TRUE(seen.waitEnd(10s));
    EXPECT_EQ(seen.body, "fine");
    EXPECT_EQ(events.load(), 0);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].rfind("GET /next ", 0), 0u);
}

// A response body may hold up to the limit and no more: past it, announced or not, the transfer is
// abandoned and OnConnectError receives ResponseTooLarge; OnDataReceived never sees the response Done.
TEST_F(HttpClientTest, ResponseBodyIsCappedAtTheLimit) {
    constexpr qint64 kCap = 256 * 1024;
    struct LowerCap {
        LowerCap() { setMaxResponseBytes(kCap); }
        ~LowerCap() { setMaxResponseBytes(0); }
    } lowered;
    EXPECT_EQ(maxResponseBytes(), kCap);

    FakeService service;
    Reply endless;
    endless.body.assign(10000, 'e');
    endless.endless = true;
    service.reply("/endless", endless);
    Reply announced;
    announced.body.assign(std::size_t(kCap) + 1, 'a');
    service.reply("/announced", announced);
    Reply atTheCap;
    atTheCap.body.assign(std::size_t(kCap), 'c');
    atTheCap.portions = {1000, 70000};
    service.reply("/at-the-cap", atTheCap);

    struct Case {
        const char* path;
        bool refused;
    };
    for (const Case c : {Case{"/endless", true}, Case{"/announced", true}, Case{"/at-the-cap", false}}) {
        SCOPED_TRACE(c.path);
        LoopbackClient f(service.port());
        std::mutex mutex;
        qint64 held = 0;
        bool done = false;
        std::optional<qint64> refusedAt;
        std::promise<void> ended;
        f.client.OnConnectError = [&](Connection&, const std::exception& e) {
            std::lock_guard lock(mutex);
            if (const auto* tooLarge = dynamic_cast<const ResponseTooLarge*>(&e))
                refusedAt = tooLarge->limit();
            ended.set_value();
        };
        f.request.OnDataReceived = [&](Connection& sender) {
            std::lock_guard lock(mutex);
            held += sender.Read().size();
            done = sender.response().Done;
            if (done)
                ended.set_value();
        };
        f.request.request().setMethod(QStringLiteral("GET"));
        f.request.request().FileName = QString::fromLatin1(c.path);
        f.request.Post();
        ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
        std::lock_guard lock(mutex);
        EXPECT_EQ(done, !c.refused);
        EXPECT_EQ(refusedAt, c.refused ? std::optional<qint64>(kCap) : std::nullopt);
        EXPECT_LE(held, kCap);
        if (!c.refused) {
            EXPECT_EQ(held, kCap);
        }
    }
}

TEST_F(HttpClientTest, PostNeedsALinkedMultiThreadedAutoConnectingClient) {
    DataRequest unlinked;
    EXPECT_THROW(unlinked.Post(), std::logic_error);
    HttpClient client;
    client.MultiThreaded = true;
    DataRequest request(&client);
    EXPECT_THROW(request.Post(), std::logic_error);
}

TEST(HttpRequest, MethodHeadersAndTarget) {
    Request r;
    r.setMethod(QStringLiteral("pOst"));
    EXPECT_EQ(r.Method(), QStringLiteral("POST"));
    r.setMethod(u8("d\u00E9lete")); // only a-z change
    EXPECT_EQ(r.Method(), u8("D\u00E9LETE"));
    EXPECT_THROW(r.setMethod(QStringLiteral("GET /x HTTP/1.1\r\n")), std::invalid_argument);

    r.setHost(QStringLiteral("h"));
    r.setHeader(QStringLiteral("content-TYPE"), QStringLiteral("a"));
    r.setContentType(QStringLiteral("b"));
    EXPECT_EQ(r.headers(),
              (QList<std::pair<QString, QString>>{{QStringLiteral("Host"), QStringLiteral("h")},
                                                  {QStringLiteral("content-TYPE"), QStringLiteral("b")}}));
    // The message names the field, never the value, which may be a token.
    for (const QString& bad : {QStringLiteral("tok\r\nX-Injected: 1"), QStringLiteral("tok\nb"),
                               QStringLiteral("tok\rb"), QStringLiteral("tok") + QChar(0)}) {
        try {
            r.setHeader(QStringLiteral("Authorization"), bad);
            ADD_FAILURE() << "accepted a value that splits the header";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "value of header field Authorization holds CR, LF or NUL");
        }
    }
    EXPECT_THROW(r.setHeader(QStringLiteral("A: b"), QStringLiteral("c")), std::invalid_argument);

    r.FileName = QStringLiteral("/p?x=1");
    EXPECT_EQ(r.target(), QStringLiteral("/p?x=1"));
    r.Query.add(QStringLiteral("a"), QStringLiteral("1"));
    r.Query.add(QStringLiteral("b"), QStringLiteral("2"));
    EXPECT_EQ(r.target(), QStringLiteral("/p?x=1?a=1&b=2"));
}

TEST(HttpStore, NamesIgnoreAsciiCaseAndAbsentReadsEmpty) {
    Store s;
    EXPECT_EQ(s.asString(QStringLiteral("result")), QString());
    s.setAsText(QStringLiteral("Result"), QStringLiteral("one"));
    s.setAsText(QStringLiteral("RESULT"), QStringLiteral("two"));
    EXPECT_EQ(s.asString(QStringLiteral("result")), QStringLiteral("two"));
    s.setAsText(u8("\u00C9"), QStringLiteral("x")); // not an ASCII letter: no case folding
    EXPECT_FALSE(s.contains(u8("\u00E9")));
    s.remove(QStringLiteral("result"));
    EXPECT_FALSE(s.contains(QStringLiteral("Result")));
}

TEST(HttpCaFile, SettingWinsOverTheEnvironment) {
    qputenv("SABREL_CA_FILE", "/from/env.pem");
    setCaFile(QString());
    EXPECT_EQ(caFile(), QStringLiteral("/from/env.pem"));
    setCaFile(QStringLiteral("/set/in/code.pem"));
    EXPECT_EQ(caFile(), QStringLiteral("/set/in/code.pem"));
    qunsetenv("SABREL_CA_FILE");
    setCaFile(QString());
    EXPECT_EQ(caFile(), QString());
}

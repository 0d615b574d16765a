#include "client/ZotKeluRTCUnit.h"
#include "client/RequestWait.h"
#include "client/ResponseText.h"
#include "client/ServiceConfig.h"
#include "platform/log/Capture.h"
#include "tests/support/FakeService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace sabrel::client;
using sabrel::log::Capture;
using sabrel::test::ClosedPort;
using sabrel::test::FakeService;
using sabrel::test::Reply;
using namespace std::chrono_literals;

namespace {

QString u8(const char* s) {
    return QString::fromUtf8(s);
}

// Moves its tick counter on by the length of each sleep, sleeping `realMs` of real time for each. With
// realMs 0 a wait of ten seconds runs through at once.
class SteppingClock final : public WaitClock {
public:
    explicit SteppingClock(std::uint32_t start = 5000, std::uint32_t step = 0, std::uint32_t realMs = 0)
        : tick_(start), step_(step), realMs_(realMs) {}
    std::uint32_t tickCount() override { return tick_.load(); }
    void sleep(std::uint32_t ms) override {
        ++sleeps;
        lastSleep = ms;
        tick_ += step_ ? step_ : ms;
        if (realMs_)
            std::this_thread::sleep_for(std::chrono::milliseconds(realMs_));
        else
            std::this_thread::yield();
    }
    std::atomic<int> sleeps{0};
    std::uint32_t lastSleep = 0;

private:
    std::atomic<std::uint32_t> tick_;
    std::uint32_t step_;
    std::uint32_t realMs_;
};

// Puts a clock in place for one test.
struct UseClock {
    explicit UseClock(WaitClock& clock) { setWaitClock(&clock); }
    ~UseClock() { setWaitClock(nullptr); }
};

class KeluClientTest : public ::testing::Test {
protected:
    void SetUp() override { sabrel::http::setCaFile(QString::fromStdString(FakeService::caFile())); }

    QString port() const { return QString::number(service.port()); }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QStringList dataReceivedLines() const {
        return capture.messages().filter(QStringLiteral("RtcDataRequestDataReceived>"));
    }

    FakeService service;
    Capture capture;
};

Reply jsonReply(const std::string& body, int status = 200, const std::string& text = "OK") {
    Reply r;
    r.status = status;
    r.statusText = text;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    r.body = body;
    return r;
}

} // namespace

TEST(KeluModule, BoolToYNAndSettings) {
    EXPECT_EQ(BoolToYN(true), QStringLiteral("Y"));
    EXPECT_EQ(BoolToYN(false), QStringLiteral("N"));
    EXPECT_TRUE(KeluServerHost.isEmpty());
    EXPECT_TRUE(KeluServerPort.isEmpty());
    EXPECT_TRUE(KeluUseSSL);
}

TEST(KeluModule, ServiceHostFromEnvironmentElseBuildSetting) {
    qunsetenv("SABREL_SERVICE_HOST");
    const QString built = serviceHost();
    EXPECT_FALSE(built.isEmpty());
    qputenv("SABREL_SERVICE_HOST", "kelu.test.local");
    EXPECT_EQ(serviceHost(), QStringLiteral("kelu.test.local"));
    qunsetenv("SABREL_SERVICE_HOST");
    EXPECT_EQ(serviceHost(), built);
}

// The exact request on the wire and every log line of a GET, with and without a token.
TEST_F(KeluClientTest, GetSendsExactRequestAndLogsEachStep) {
    const std::string body = u8("{\"result\":{\"person\":\"\u0E2A\u0E21\u0E0A\u0E32\u0E22\"}}").toStdString();
    service.reply("/api/ImmunizationTarget", jsonReply(body));
    struct Case {
        const char* jwt;
        std::string authorization;
    };
    for (const Case& c : {Case{"eyJ0.x.y", "Authorization: Bearer eyJ0.x.y\r\n"}, Case{"", ""}}) {
        SCOPED_TRACE(c.jwt);
        capture.clear();
        const std::size_t before = service.requests().size();
        const QString path = QStringLiteral("/api/ImmunizationTarget?cid=1234567890123&hospital_code=10670");
        const QString result =
            TZotKeluRTC::GetHttpsAPIService(host(), port(), path, QString::fromLatin1(c.jwt), true);

        EXPECT_EQ(result.toStdString(), body);
        ASSERT_EQ(service.requests().size(), before + 1);
        EXPECT_EQ(service.requests().back(),
                  "GET /api/ImmunizationTarget?cid=1234567890123&hospital_code=10670 "
                  "HTTP/1.1\r\n"
                  "Host: 127.0.0.1\r\n"
                  "Content-Type: application/json\r\n" +
                      c.authorization +
                      "Content-Length: 0\r\n"
                      "\r\n");
        EXPECT_EQ(capture.messages(),
                  QStringList(
                      {QStringLiteral("TZotKeluRTC.GetHttpsAPIService : 127.0.0.1 : ") + port() +
                           QStringLiteral(" ssl = Y ") + path,
                       QStringLiteral("RTCDataRequestOnBeginRequest method : GET data : "),
                       QStringLiteral("Request Param : "),
                       QStringLiteral("RtcDataRequestDataReceived>200 OK\r\n") + QString::fromStdString(body),
                       QStringLiteral("PostKeluTravenkoService result>") + QString::fromStdString(body)}));
    }
}

// Path text goes out one byte per character through the Thai code page: Thai letters as their Windows-874
// byte, Latin-1 as its own byte, anything else as '?'. Plain HTTP when TLS is off.
TEST(KeluClientWire, PathCharactersAsThaiCodePageBytes) {
    FakeService plain(FakeService::Transport::Plain);
    Capture capture;
    const QString path = u8("/a?name=\u0E01\u0E3F\u0E5B\u00E9\u00FF\u4E2D\u20AC");
    TZotKeluRTC::GetHttpsAPIService(QStringLiteral("127.0.0.1"), QString::number(plain.port()), path,
                                    QString(), false);
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0].substr(0, plain.requests()[0].find("\r\n")),
              "GET /a?name=\xA1\xDF\xFB\xE9\xFF?\x80 HTTP/1.1");
    EXPECT_EQ(capture.messages().value(0), QStringLiteral("TZotKeluRTC.GetHttpsAPIService : 127.0.0.1 : ") +
                                               QString::number(plain.port()) + QStringLiteral(" ssl = N ") +
                                               path);
}

// Error statuses are no failure: their body is the result, and the status shows in the log line. A body
// in portions is stored once, whole. An empty body ends the wait at once with empty text.
TEST_F(KeluClientTest, ResponseBodyWhateverTheStatus) {
    struct Case {
        const char* path;
        int status;
        const char* text;
        std::string body;
        std::vector<std::size_t> portions;
    };
    const std::string thai = u8("{\"message\":\"\u0E44\u0E21\u0E48\u0E1E\u0E1A\"}").toStdString();
    const Case cases[] = {
        {"/ok", 200, "OK", thai, {}},
        {"/portions", 200, "OK", thai, {1, 2, 3, 7}},
        {"/missing", 404, "Not Found", R"({"error":"not found"})", {}},
        {"/broken", 500, "Internal Server Error", "<html>error</html>", {}},
        {"/empty", 204, "No Content", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Reply r = jsonReply(c.body, c.status, c.text);
        r.portions = c.portions;
        r.portionGap = 20ms;
        service.reply(c.path, r);
        capture.clear();
        SteppingClock clock(100, 1, 1); // real time; counts the polls
        UseClock use(clock);
        const QString result = TZotKeluRTC::GetHttpsAPIService(host(), port(), QString::fromLatin1(c.path),
                                                               QStringLiteral("t"), true);
        EXPECT_EQ(result.toStdString(), c.body);
        EXPECT_EQ(dataReceivedLines(), QStringList(QStringLiteral("RtcDataRequestDataReceived>%1 %2\r\n")
                                                       .arg(c.status)
                                                       .arg(QString::fromLatin1(c.text)) +
                                                   QString::fromStdString(c.body)));
        EXPECT_LT(clock.sleeps.load(), 5000); // ended by the response, not by the limit
    }
}

// Bodies that are not valid UTF-8 keep everything but the malformed sequences, each of which becomes
// U+FFFD; characters outside the basic plane come back whole.
TEST_F(KeluClientTest, BodyDecodingReplacesMalformedSequencesOnly) {
    service.reply("/bytes", jsonReply(std::string("a\xFF"
                                                  "b\xE0\xB8"
                                                  "c\xF0\x9F\x98\x80"
                                                  "d\xE0\xB8\x81",
                                                  14)));
    const QString result =
        TZotKeluRTC::GetHttpsAPIService(host(), port(), QStringLiteral("/bytes"), {}, true);
    EXPECT_EQ(result, u8("a\uFFFDb\uFFFDc\U0001F600d\u0E01"));
}

TEST(KeluResponseText, OneReplacementPerMalformedSequence) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {QByteArray("\xE0\xB8\x81\xE0\xB8\xB2"), u8("\u0E01\u0E32")},
        {QByteArray("\xF0\x9F\x98\x80"), u8("\U0001F600")},
        {QByteArray("\xF4\x8F\xBF\xBF"), QString(QChar(0xDBFF)) + QChar(0xDFFF)},
        {QByteArray("a\0b", 3), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {QByteArray("\xE0\xB8"), u8("\uFFFD")},                           // cut short: one
        {QByteArray("\xE0\xB8x"), u8("\uFFFDx")},                         // broken off: one, then on
        {QByteArray("\x80\xBF"), u8("\uFFFD\uFFFD")},                     // stray continuations: one each
        {QByteArray("\xC0\xAF"), u8("\uFFFD\uFFFD")},                     // overlong lead never starts one
        {QByteArray("\xE0\x80\xAF"), u8("\uFFFD\uFFFD\uFFFD")},           // overlong three-byte form
        {QByteArray("\xED\xA0\x80"), u8("\uFFFD\uFFFD\uFFFD")},           // an encoded surrogate
        {QByteArray("\xF4\x90\x80\x80"), u8("\uFFFD\uFFFD\uFFFD\uFFFD")}, // beyond U+10FFFF
        {QByteArray("\xF0\x9F\x98"), u8("\uFFFD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(responseText(c.bytes), c.text);
    }
}

// No response: refused connection. The tag becomes 999, which ends nothing: empty text after the whole
// limit, no data-received line and a closing line with nothing after it. This one waits for real.
TEST(KeluClientTimeout, RefusedPortGivesEmptyTextAfterTheFullWait) {
    ClosedPort closed;
    Capture capture;
    const auto start = std::chrono::steady_clock::now();
    const QString result =
        TZotKeluRTC::GetHttpsAPIService(QStringLiteral("127.0.0.1"), QString::number(closed.port()),
                                        QStringLiteral("/x"), QStringLiteral("t"), true);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, QString());
    EXPECT_GT(elapsed, 10000ms);
    EXPECT_EQ(
        capture.messages(),
        QStringList(
            {QStringLiteral("TZotKeluRTC.GetHttpsAPIService : 127.0.0.1 : %1 ssl = Y /x").arg(closed.port()),
             QStringLiteral("PostKeluTravenkoService result>")}));
}

// The other ways to get no response, on a clock that runs the ten seconds through quickly: a host that
// does not resolve, a server that never answers, and one whose certificate we do not trust.
TEST_F(KeluClientTest, NoResponseEndsAtTheLimitWithEmptyText) {
    Reply silent;
    silent.silent = true;
    service.reply("/silent", silent);
    struct Case {
        const char* name;
        QString host;
        QString path;
        bool trustTestCa;
    };
    const Case cases[] = {
        {"unresolvable host", QStringLiteral("kelu.unreachable.invalid"), QStringLiteral("/x"), true},
        {"silent server", host(), QStringLiteral("/silent"), true},
        {"untrusted certificate", host(), QStringLiteral("/x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qunsetenv("SABREL_CA_FILE");
        sabrel::http::setCaFile(c.trustTestCa ? QString::fromStdString(FakeService::caFile()) : QString());
        capture.clear();
        SteppingClock clock(7, 100, 1);
        UseClock use(clock);
        EXPECT_EQ(TZotKeluRTC::GetHttpsAPIService(c.host, port(), c.path, {}, true), QString());
        EXPECT_EQ(clock.sleeps.load(), 101); // 100 polls up to exactly 10,000, the next one past it
        EXPECT_TRUE(dataReceivedLines().isEmpty());
        EXPECT_EQ(capture.messages().last(), QStringLiteral("PostKeluTravenkoService result>"));
    }
}

// A token holding a line break would add header lines of its own: such a request is not sent at all, and
// the call ends like any other without a response.
TEST_F(KeluClientTest, TokenWithLineBreakIsNeverSent) {
    SteppingClock clock(0, 1000, 1);
    UseClock use(clock);
    EXPECT_EQ(TZotKeluRTC::GetHttpsAPIService(host(), port(), QStringLiteral("/x"),
                                              QStringLiteral("tok\r\nX-Injected: 1"), true),
              QString());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(service.requests().empty());
}

// A response that completes after the wait has ended is dropped with the client: empty text, and nothing
// of it reaches the log or crashes later.
TEST_F(KeluClientTest, LateResponseAfterTheWaitIsDroppedSafely) {
    Reply late = jsonReply("{\"late\":true}");
    late.delay = 150ms;
    service.reply("/late", late);
    {
        SteppingClock clock(0, 1000, 1); // the wait runs out after about 11 ms
        UseClock use(clock);
        EXPECT_EQ(TZotKeluRTC::GetHttpsAPIService(host(), port(), QStringLiteral("/late"), {}, true),
                  QString());
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(dataReceivedLines().isEmpty());
    EXPECT_EQ(capture.messages().last(), QStringLiteral("PostKeluTravenkoService result>"));
}

// The limit through each operation: the poll at which exactly 10,000 ms have passed goes on, the next
// ends the wait; GET polls every 1 ms, POST every 10 ms.
TEST_F(KeluClientTest, EachOperationWaitsUpToTheLimitWithItsOwnPoll) {
    Reply silent;
    silent.silent = true;
    service.setDefaultReply(silent);
    struct Case {
        const char* name;
        std::function<QString()> call;
        int sleeps;
        std::uint32_t sleepMs;
    };
    sabrel::http::HttpClient client;
    client.MultiThreaded = client.AutoConnect = client.UseSSL = true;
    client.ServerAddr = host();
    client.ServerPort = port();
    sabrel::http::DataRequest request(&client);
    const Case cases[] = {
        {"GET",
         [&] { return TZotKeluRTC::GetHttpsAPIService(host(), port(), QStringLiteral("/"), {}, true); },
         10001, 1},
        {"POST",
         [&] {
             return TZotKeluRTC::PostKELUImmunizationData(host(), port(), QStringLiteral("/"),
                                                          QStringLiteral("{}"), {}, true);
         },
         1001, 10},
        {"supplied components",
         [&] {
             request.request().setMethod(QStringLiteral("GET"));
             request.request().setHost(host());
             return TZotKeluRTC::GetHttpsAPIServiceWithHTTPClient(client, request, QStringLiteral("/"), {});
         },
         10001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SteppingClock clock;
        UseClock use(clock);
        EXPECT_EQ(c.call(), QString());
        EXPECT_EQ(clock.sleeps.load(), c.sleeps);
        EXPECT_EQ(clock.lastSleep, c.sleepMs);
    }
}

// The wait itself, on scripted tick readings.
TEST(KeluWait, BoundaryWrapAndTagTests) {
    class ScriptedClock final : public WaitClock {
    public:
        explicit ScriptedClock(std::vector<std::uint32_t> ticks) : ticks_(std::move(ticks)) {}
        std::uint32_t tickCount() override { return ticks_.at(reads++); }
        void sleep(std::uint32_t) override { ++sleeps; }
        int reads = 0;
        int sleeps = 0;

    private:
        std::vector<std::uint32_t> ticks_;
    };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> ticks;
        int tag;
        int sleeps;
        int reads;
    };
    const Case cases[] = {
        {"exactly 10,000 goes on, 10,001 ends", {1000, 6000, 11000, 11001}, 0, 3, 4},
        {"the counter wraps between readings", {0xFFFFFFF0u, 0xFFFFFFFFu, 5}, 0, 2, 3},
        {"an earlier reading than the start counts by its distance", {20000, 19000, 9999}, 0, 2, 3},
        {"888 ends the wait after one sleep, before any further reading", {1000}, TagResponseDone, 1, 1},
        {"999 ends nothing", {1000, 1000, 11001}, TagConnectFailed, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sabrel::http::HttpClient client;
        client.setTag(c.tag);
        ScriptedClock clock(c.ticks);
        UseClock use(clock);
        waitForResponse(client, 1);
        EXPECT_EQ(clock.sleeps, c.sleeps);
        EXPECT_EQ(clock.reads, c.reads);
    }
}

// POST: the JSON goes out as UTF-8 (four bytes for a character beyond the basic plane), its length in
// bytes, under the form content type, with the bearer token when one is given.
TEST_F(KeluClientTest, PostSendsJsonBodyAndLogsIt) {
    service.reply("/api/post", jsonReply(R"({"ok":1})"));
    struct Case {
        QString json;
        QString jwt;
        std::string expected;
    };
    const Case cases[] = {
        {u8("{\"name\":\"\u0E01\u00E9\U0001F600\"}"), QStringLiteral("tok"),
         "POST /api/post HTTP/1.1\r\n"
         "Host: 127.0.0.1\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "Authorization: Bearer tok\r\n"
         "Content-Length: 20\r\n"
         "\r\n"
         "{\"name\":\"\xE0\xB8\x81\xC3\xA9\xF0\x9F\x98\x80\"}"},
        {QString(), QString(),
         "POST /api/post HTTP/1.1\r\n"
         "Host: 127.0.0.1\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 0\r\n"
         "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        capture.clear();
        const std::size_t before = service.requests().size();
        const QString result = TZotKeluRTC::PostKELUImmunizationData(
            host(), port(), QStringLiteral("/api/post"), c.json, c.jwt, true);
        EXPECT_EQ(result, QStringLiteral(R"({"ok":1})"));
        ASSERT_EQ(service.requests().size(), before + 1);
        EXPECT_EQ(service.requests().back(), c.expected);
        EXPECT_EQ(capture.messages(),
                  QStringList(
                      {QStringLiteral("TZotRTCFireBase.PostKELUImmunizationData : 127.0.0.1 : /api/post : ") +
                           c.json,
                       QStringLiteral("RTCDataRequestOnBeginRequest method : POST data : ") + c.json,
                       QStringLiteral("Post Data : ") + c.json,
                       QStringLiteral("RtcDataRequestDataReceived>200 OK\r\n{\"ok\":1}"),
                       QStringLiteral("PostKeluTravenkoService result>{\"ok\":1}")}));
    }
}

// The begin-request handler on requests that the caller prepares: store entries become fields, the "key"
// entry replaces the bearer value except on PUT, and the method decides the body.
TEST_F(KeluClientTest, BeginRequestFieldsAndBodyByMethod) {
    service.setDefaultReply(jsonReply("done"));
    sabrel::http::HttpClient client;
    client.MultiThreaded = client.AutoConnect = client.UseSSL = true;
    client.ServerAddr = host();
    client.ServerPort = port();
    sabrel::http::DataRequest request(&client);

    struct Case {
        const char* method;
        std::vector<std::pair<const char*, QString>> info;
        QString jwt;
        std::string expected;
        QString bodyLog;
    };
    const Case cases[] = {
        {"put",
         {{"data", u8("\u0E01")}, {"key", QStringLiteral("K")}},
         {},
         "PUT /r HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 3\r\n\r\n"
         "\xE0\xB8\x81",
         u8("Put Data : \u0E01")},
        {"PUT",
         {{"key", QStringLiteral("K")}},
         QStringLiteral("T"),
         "PUT /r HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Bearer T\r\n"
         "Content-Length: 0\r\n\r\n",
         QStringLiteral("Put Data : ")},
        {"post",
         {{"key", QStringLiteral("K")},
          {"jwt-token", QStringLiteral("J")},
          {"content-type", QStringLiteral("a/b")}},
         QStringLiteral("T"),
         "POST /r HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: a/b\r\njwt-token: J\r\nAuthorization: K\r\n"
         "Content-Length: 0\r\n\r\n",
         QStringLiteral("Post Data : ")},
        {"DELETE",
         {{"key", QStringLiteral("K")}},
         {},
         "DELETE /r HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: K\r\n"
         "Content-Length: 0\r\n\r\n",
         QStringLiteral("Request Param : ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        capture.clear();
        const std::size_t before = service.requests().size();
        request.request().setMethod(QString::fromLatin1(c.method));
        request.request().setHost(host());
        for (const auto& [key, value] : c.info)
            request.request().Info.setAsText(QString::fromLatin1(key), value);
        EXPECT_EQ(TZotKeluRTC::GetHttpsAPIServiceWithHTTPClient(client, request, QStringLiteral("/r"), c.jwt),
                  QStringLiteral("done"));
        ASSERT_EQ(service.requests().size(), before + 1);
        EXPECT_EQ(service.requests().back(), c.expected);
        QString data;
        for (const auto& [key, value] : c.info)
            data = QLatin1String(key) == QLatin1String("data") ? value : data;
        const QStringList lines = capture.messages();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("RTCDataRequestOnBeginRequest method : ") +
                                QString::fromLatin1(c.method).toUpper() + QStringLiteral(" data : ") + data);
        EXPECT_EQ(lines[1], c.bodyLog);
    }
}

// Two calls on the same components: the second waits for its own response although the first left 888,
// and a call that times out returns empty text rather than the earlier result.
TEST_F(KeluClientTest, SuppliedComponentsAcrossCalls) {
    service.reply("/first", jsonReply("first"));
    Reply slowSecond = jsonReply("second");
    slowSecond.delay = 100ms;
    service.reply("/second", slowSecond);
    Reply silent;
    silent.silent = true;
    service.reply("/silent", silent);

    sabrel::http::HttpClient client;
    client.MultiThreaded = client.AutoConnect = client.UseSSL = true;
    client.ServerAddr = host();
    client.ServerPort = port();
    client.OnConnectFail = &TZotKeluRTC::onConnectFail;
    sabrel::http::DataRequest request(&client);
    auto call = [&](const char* path) {
        request.request().setMethod(QStringLiteral("GET"));
        request.request().setHost(host());
        return TZotKeluRTC::GetHttpsAPIServiceWithHTTPClient(client, request, QString::fromLatin1(path), {});
    };
    EXPECT_EQ(call("/first"), QStringLiteral("first"));
    EXPECT_EQ(client.Tag(), TagResponseDone);
    EXPECT_EQ(call("/second"), QStringLiteral("second"));
    {
        SteppingClock clock(0, 1000, 1);
        UseClock use(clock);
        EXPECT_EQ(call("/silent"), QString());
    }
    // The silent request is still open; the next call abandons it and gets its own answer.
    EXPECT_EQ(call("/first"), QStringLiteral("first"));
    EXPECT_TRUE(capture.messages().contains(QStringLiteral("PostKeluTravenkoService result>")));
}

TEST_F(KeluClientTest, CountersGrowByTheTrafficOfARequest) {
    service.reply("/count", jsonReply(std::string(500, 'z')));
    const std::int64_t in = TotalDataIn.load(), out = TotalDataOut.load();
    TZotKeluRTC::GetHttpsAPIService(host(), port(), QStringLiteral("/count"), QStringLiteral("t"), true);
    EXPECT_GE(TotalDataIn.load() - in, 500);
    EXPECT_EQ(std::size_t(TotalDataOut.load() - out), service.requests().back().size());
}

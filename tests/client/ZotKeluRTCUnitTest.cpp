#include "client/ZotKeluRTCUnit.h"
#include "client/RequestWait.h"
#include "client/ServiceConfig.h"
#include "platform/log/Capture.h"
#include "platform/log/Logger.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestText.h"
#include "tests/support/TestViewer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace sabrel::client;
using sabrel::log::Capture;
using sabrel::test::ClosedPort;
using sabrel::test::FakeService;
using sabrel::test::jsonReply;
using sabrel::test::LoopbackClient;
using sabrel::test::Reply;
using sabrel::test::silentReply;
using sabrel::test::SteppingClock;
using sabrel::test::u8;
using sabrel::test::UseClock;
using namespace std::chrono_literals;

namespace {

class KeluClientTest : public ::testing::Test {
protected:
    void SetUp() override { sabrel::test::trustFakeService(); }

    QString port() const { return QString::number(service.port()); }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QStringList dataReceivedLines() const {
        return capture.messages().filter(QStringLiteral("RtcDataRequestDataReceived>"));
    }

    FakeService service;
    Capture capture;
};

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

// Every request sends its trace to the log viewer. A viewer that had stopped reading once held the logging
// threads 30 s a time: past the 10 s wait, so that an answer that came was returned as empty text.
TEST(KeluClientViewer, AViewerThatStopsReadingChangesNoAnswer) {
    sabrel::test::trustFakeService();
    FakeService service;
    service.reply("/ok", jsonReply(R"({"ok":1})"));
    sabrel::test::Viewer viewer;
    auto& logger = sabrel::log::Logger::instance();
    logger.setConnections(viewer.connections());
    logger.setEnabled(true);
    ASSERT_TRUE(viewer.accept(5000));
    // More trace than the connection's buffers hold, logged while the request runs.
    auto flood = std::async(std::launch::async, [] {
        const QString trace = QStringLiteral("RtcDataRequestDataReceived>") + QString(4096, u'x');
        for (int i = 0; i < 6000; ++i)
            sabrel::log::mainLog().logMessage(trace);
    });
    const QString result = TZotKeluRTC::GetHttpsAPIService(QStringLiteral("127.0.0.1"),
                                                           QString::number(service.port()), "/ok", "t", true);
    EXPECT_EQ(result, QStringLiteral(R"({"ok":1})"));
    EXPECT_EQ(flood.wait_for(20s), std::future_status::ready) << "logging waited for the viewer";
    logger.setEnabled(false);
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
    service.reply("/silent", silentReply());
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
        if (c.trustTestCa)
            sabrel::test::trustFakeService();
        else
            sabrel::http::setCaFile(QString());
        capture.clear();
        SteppingClock clock(7, 100, 1);
        UseClock use(clock);
        EXPECT_EQ(TZotKeluRTC::GetHttpsAPIService(c.host, port(), c.path, {}, true), QString());
        EXPECT_EQ(clock.sleeps.load(), 101); // 100 polls up to exactly 10,000, the next one past it
        EXPECT_TRUE(dataReceivedLines().isEmpty());
        EXPECT_EQ(capture.messages().last(), QStringLiteral("PostKeluTravenkoService result>"));
    }
}

// A value holding a line break would add header lines of its own: such a request is not sent at all, the
// call ends like any other without a response, and an error entry names the refused field. The value
// itself (here a token) never reaches the log.
TEST_F(KeluClientTest, RefusedRequestIsNeverSentAndLeavesAnErrorEntry) {
    LoopbackClient supplied(service.port());
    struct Case {
        const char* entry; // store entry holding the bad value; the bearer token when null
        QString value;
        const char* field;
    };
    const Case cases[] = {
        {nullptr, QStringLiteral("secret\r\nX-Injected: 1"), "Authorization"},
        {"key", QStringLiteral("secret\rkey"), "Authorization"},
        {"jwt-token", QStringLiteral("secret\n"), "jwt-token"},
        {"content-type", QStringLiteral("text/secret") + QChar(0), "Content-Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        capture.clear();
        // The refusal comes once the connection stands; the wait runs through only after it.
        SteppingClock clock(0, 1000, 0);
        clock.onTick = [this] {
            const auto end = std::chrono::steady_clock::now() + 5s;
            while (capture.errors().isEmpty() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
        };
        UseClock use(clock);
        QString result;
        if (!c.entry) {
            result = TZotKeluRTC::GetHttpsAPIService(host(), port(), QStringLiteral("/x"), c.value, true);
        } else {
            supplied.request.request().setMethod(QStringLiteral("GET"));
            supplied.request.request().setHost(host());
            supplied.request.request().Info.setAsText(QString::fromLatin1(c.entry), c.value);
            result = TZotKeluRTC::GetHttpsAPIServiceWithHTTPClient(supplied.client, supplied.request,
                                                                   QStringLiteral("/x"), {});
        }
        EXPECT_EQ(result, QString());
        EXPECT_EQ(clock.sleeps.load(), 11); // the whole wait, as before
        EXPECT_EQ(capture.errors(), QStringList(QStringLiteral("Request refused : value of header field %1 "
                                                               "holds CR, LF or NUL")
                                                    .arg(QLatin1String(c.field))));
        for (const QString& line : capture.messages() + capture.errors())
            EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(service.requests().empty());
}

// A server that never stops sending: the body is abandoned at the response limit (lowered here), the call
// ends as without a response (empty text after the whole wait) and an error entry says why.
TEST_F(KeluClientTest, EndlessBodyIsAbandonedAtTheLimit) {
    struct LowerCap {
        LowerCap() { sabrel::http::setMaxResponseBytes(64 * 1024); }
        ~LowerCap() { sabrel::http::setMaxResponseBytes(0); }
    } lowered;
    Reply endless = jsonReply(std::string(5000, ' '));
    endless.endless = true;
    service.reply("/endless", endless);
    SteppingClock clock(0, 1000, 0);
    clock.onTick = [this] { // the wait runs through once the transfer has been abandoned
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (capture.errors().isEmpty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
    };
    UseClock use(clock);
    EXPECT_EQ(TZotKeluRTC::GetHttpsAPIService(host(), port(), QStringLiteral("/endless"), {}, true),
              QString());
    EXPECT_EQ(clock.sleeps.load(), 11);
    EXPECT_EQ(capture.errors(),
              QStringList(QStringLiteral(
                  "Response refused : response body larger than 65536 bytes; transfer abandoned")));
    EXPECT_TRUE(dataReceivedLines().isEmpty());
    EXPECT_EQ(capture.messages().last(), QStringLiteral("PostKeluTravenkoService result>"));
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
    service.setDefaultReply(silentReply());
    struct Case {
        const char* name;
        std::function<QString()> call;
        int sleeps;
        std::uint32_t sleepMs;
    };
    LoopbackClient supplied(service.port());
    sabrel::http::HttpClient& client = supplied.client;
    sabrel::http::DataRequest& request = supplied.request;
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

// The wait itself, on scripted tick readings. Elapsed time is measured modulo 2^32: the counter wrapping
// during a wait must not end it early (it once did, reading the wrap as 49.7 days gone).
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
        {"a wrap goes on waiting up to 10,000 ms past the start",
         {0xFFFFFFF0u, 0xFFFFFFFFu, 5, 9984, 9985},
         0,
         4,
         5},
        {"a start of 2^32 - 1 ends at the reading 10,000", {0xFFFFFFFFu, 0, 9999, 10000}, 0, 3, 4},
        // The counter only moves forward; a reading behind the start is as far on as 2^32 ms less that.
        {"a reading behind the start ends the wait", {20000, 19999}, 0, 1, 2},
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

// A response that arrives after the tick counter wrapped is still the result.
TEST_F(KeluClientTest, ResponseAfterTheCounterWrappedIsKept) {
    Reply slow = jsonReply(R"({"booked":true})");
    slow.delay = 150ms;
    service.reply("/confirm", slow);
    SteppingClock clock(0xFFFFFFFFu - 20, 1, 1); // wraps some 20 ms into the wait
    UseClock use(clock);
    EXPECT_EQ(TZotKeluRTC::GetHttpsAPIService(host(), port(), QStringLiteral("/confirm"), {}, true),
              QStringLiteral(R"({"booked":true})"));
    EXPECT_GT(clock.sleeps.load(), 21);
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
    LoopbackClient supplied(service.port());
    sabrel::http::HttpClient& client = supplied.client;
    sabrel::http::DataRequest& request = supplied.request;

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
    service.reply("/silent", silentReply());

    LoopbackClient supplied(service.port());
    sabrel::http::HttpClient& client = supplied.client;
    sabrel::http::DataRequest& request = supplied.request;
    client.OnConnectFail = &TZotKeluRTC::onConnectFail;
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

// What the caller posted on its own client is not the operation's to end: the caller's request under way
// still gets its answer, and the operation's request goes out after it.
TEST_F(KeluClientTest, SuppliedComponentsLeaveTheCallersOwnRequestsAlone) {
    Reply slow = jsonReply("the caller's");
    slow.delay = 100ms;
    service.reply("/callers", slow);
    service.reply("/ours", jsonReply("ours"));
    LoopbackClient supplied(service.port());
    std::promise<QByteArray> callers;
    supplied.request.request().setMethod(QStringLiteral("GET"));
    supplied.request.request().FileName = QStringLiteral("/callers");
    supplied.request.OnDataReceived = [&callers](sabrel::http::Connection& sender) {
        if (sender.response().Done)
            callers.set_value(sender.Read());
    };
    supplied.request.Post();
    ASSERT_TRUE(service.waitForRequests(1, 5s));

    supplied.request.request().setMethod(QStringLiteral("GET"));
    supplied.request.request().setHost(host());
    EXPECT_EQ(TZotKeluRTC::GetHttpsAPIServiceWithHTTPClient(supplied.client, supplied.request,
                                                            QStringLiteral("/ours"), {}),
              QStringLiteral("ours"));
    auto answer = callers.get_future();
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(answer.get(), QByteArray("the caller's"));
}

TEST_F(KeluClientTest, CountersGrowByTheTrafficOfARequest) {
    service.reply("/count", jsonReply(std::string(500, 'z')));
    const std::int64_t in = TotalDataIn.load(), out = TotalDataOut.load();
    TZotKeluRTC::GetHttpsAPIService(host(), port(), QStringLiteral("/count"), QStringLiteral("t"), true);
    EXPECT_GE(TotalDataIn.load() - in, 500);
    EXPECT_EQ(std::size_t(TotalDataOut.load() - out), service.requests().back().size());
}

// Sign-in, public key and token payload against the fake service. The token requests go to port 443 of
// the chosen host; the tests send those connections to the fake service's port, so the request and every
// log line read as they would in use.

#include "client/RequestWait.h"
#include "client/ZotKeluRTCUnit.h"
#include "platform/log/Capture.h"
#include "tests/client/SignedToken.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestText.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace sabrel::client;
using sabrel::log::Capture;
using sabrel::test::ClosedPort;
using sabrel::test::FakeService;
using sabrel::test::Reply;
using sabrel::test::silentReply;
using sabrel::test::SteppingClock;
using sabrel::test::textReply;
using sabrel::test::u8;
using sabrel::test::UseClock;

namespace {

// HMAC-SHA256 under "Kelu#Key10", computed apart from the code under test (openssl dgst -hmac).
constexpr char kDigestOfSecret[] = "6AD1A8A4CD76D79B950E5A55FB0B076AEC34F1665568A9B03D762C3C152C0CE2";
// ... of the bytes "pa ss\xA1?": a Thai letter in the ANSI code page, '?' for a character beyond it.
constexpr char kDigestOfThaiPassword[] = "48B60E2FF6BC98B1451A106F12F2AE290FB3C660D4C39737AA4399551C625207";

// Runs a ten-second wait through in a few milliseconds: each 1 ms sleep moves the counter on by a second.
SteppingClock fastClock() {
    return SteppingClock(0, 1000, 1);
}

std::string getLine(const QString& target) {
    return "GET " + target.toStdString() + " HTTP/1.1\r\n";
}

const std::string kHeaderNoToken =
    "Host: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n";

class SignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        sabrel::test::trustFakeService();
        qputenv("SABREL_DIGEST_KEY", "Kelu#Key10");
        KeluServerHost = QStringLiteral("127.0.0.1");
        routePort443To(service.port());
    }
    void TearDown() override {
        for (const char* host : {"127.0.0.1", "localhost"})
            sabrel::http::setConnectTo(QString::fromLatin1(host), QStringLiteral("443"), {}, {});
        KeluServerHost.clear();
        KeluServerPort.clear();
        KeluUseSSL = true;
        qunsetenv("SABREL_DIGEST_KEY");
        qunsetenv("SABREL_SERVICE_HOST");
    }

    static void routePort443To(std::uint16_t port) {
        for (const char* host : {"127.0.0.1", "localhost"})
            sabrel::http::setConnectTo(QString::fromLatin1(host), QStringLiteral("443"),
                                       QStringLiteral("127.0.0.1"), QString::number(port));
    }

    FakeService service;
    Capture capture;
};

QString tokenTarget(const char* user, const char* digest, const QString& hospitalCode) {
    return QStringLiteral("/token?Action=get_kelu_access_token&user=") + QLatin1String(user) +
           QStringLiteral("&password_hash=") + QLatin1String(digest) + QStringLiteral("&hospital_code=") +
           hospitalCode;
}

} // namespace

// Only the user name is encoded, from its UTF-8 bytes; no bearer field; the key argument changes nothing.
TEST_F(SignInTest, TokenRequestCarriesEncodedUserNameAndDigest) {
    const std::string token = sabrel::test::hs256Token(R"({"sub":"kelu"})", "k").toStdString();
    service.reply("/token", textReply(token));
    struct Case {
        QString user;
        const char* encoded;
        QString key;
    };
    const Case cases[] = {
        {QStringLiteral("kelu.user_01-~"), "kelu.user_01-~", QString()},
        {QStringLiteral("som chai"), "som+chai", QStringLiteral("any key")},
        {QStringLiteral("a@b"), "a%40b", QStringLiteral("k")},
        {QStringLiteral("*+%"), "%2A%2B%25", QString()},
        {u8("\u0E01"), "%E0%B8%81", QString()},
        {QString(), "", QStringLiteral("another")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        capture.clear();
        const std::size_t before = service.requests().size();
        const QString result = TZotKeluRTC::GetKeluAuthorizationToken(c.user, QStringLiteral(" secret\t"),
                                                                      QStringLiteral("10670"), c.key);
        EXPECT_EQ(result.toStdString(), token);
        ASSERT_EQ(service.requests().size(), before + 1);
        const QString target = tokenTarget(c.encoded, kDigestOfSecret, QStringLiteral("10670"));
        EXPECT_EQ(service.requests().back(), getLine(target) + kHeaderNoToken);
        EXPECT_EQ(capture.messages().first(),
                  QStringLiteral("TZotKeluRTC.GetHttpsAPIService : 127.0.0.1 : 443 ssl = Y ") + target);
        EXPECT_EQ(capture.messages().last(), QStringLiteral("token : ") + QString::fromStdString(token));
        EXPECT_TRUE(capture.errors().isEmpty());
    }
}

// The hospital code goes out as given: no encoding, no trimming, Thai letters as their Windows-874 bytes.
TEST_F(SignInTest, HospitalCodeIsSentUnencoded) {
    struct Case {
        QString code;
        std::string wire;
    };
    const Case cases[] = {
        {QStringLiteral(" 10 670 "), " 10 670 "},
        {QStringLiteral("A&B=C"), "A&B=C"},
        {u8("\u0E23\u0E1E.\u0E01"), "\xC3\xBE.\xA1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        const std::size_t before = service.requests().size();
        TZotKeluRTC::GetKeluAuthorizationToken(QStringLiteral("u"), QStringLiteral("secret"), c.code, {});
        ASSERT_EQ(service.requests().size(), before + 1);
        EXPECT_EQ(service.requests().back(), "GET " +
                                                 tokenTarget("u", kDigestOfSecret, QString()).toStdString() +
                                                 c.wire + " HTTP/1.1\r\n" + kHeaderNoToken);
    }
}

// The whole body comes back and into the log line, whatever its status: an error answer is no failure.
TEST_F(SignInTest, ErrorAnswerIsReturnedAndLoggedWhole) {
    const std::string body =
        u8("{\"code\":\"401\",\r\n\"message\":\"\u0E23\u0E2B\u0E31\u0E2A\"}").toStdString();
    service.reply("/token", textReply(body, 401, "Unauthorized"));
    const QString result =
        TZotKeluRTC::GetKeluAuthorizationToken(QStringLiteral("u"), QStringLiteral("secret"), {}, {});
    EXPECT_EQ(result.toStdString(), body);
    const QString target = tokenTarget("u", kDigestOfSecret, QString());
    const QString text = QString::fromStdString(body);
    EXPECT_EQ(
        capture.messages(),
        QStringList({QStringLiteral("TZotKeluRTC.GetHttpsAPIService : 127.0.0.1 : 443 ssl = Y ") + target,
                     QStringLiteral("RTCDataRequestOnBeginRequest method : GET data : "),
                     QStringLiteral("Request Param : "),
                     QStringLiteral("RtcDataRequestDataReceived>401 Unauthorized\r\n") + text,
                     QStringLiteral("PostKeluTravenkoService result>") + text,
                     QStringLiteral("token : ") + text}));
}

// KeluServerHost, when set, replaces the service host, for the sign-in and for the public key alike.
TEST_F(SignInTest, HostOverrideAppliesToTokenAndPublicKey) {
    service.reply("/token", textReply("PUBLIC KEY"));
    qputenv("SABREL_SERVICE_HOST", "localhost");
    struct Case {
        const char* override;
        const char* hostField;
    };
    for (const Case& c : {Case{"", "localhost"}, Case{"127.0.0.1", "127.0.0.1"}}) {
        SCOPED_TRACE(c.hostField);
        KeluServerHost = QString::fromLatin1(c.override);
        const std::string header = std::string("Host: ") + c.hostField +
                                   "\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n";

        EXPECT_EQ(TZotKeluRTC::GetKeluAuthorizationPublicKey(), QStringLiteral("PUBLIC KEY"));
        EXPECT_EQ(service.requests().back(), "GET /token?Action=get_public_key HTTP/1.1\r\n" + header);

        TZotKeluRTC::GetKeluAuthorizationToken(QStringLiteral("u"), QStringLiteral("secret"), {}, {});
        EXPECT_EQ(service.requests().back(), getLine(tokenTarget("u", kDigestOfSecret, QString())) + header);
    }
}

// No response in time, or no connection: empty text after the wait, and the log line with nothing after it.
TEST_F(SignInTest, NoResponseGivesEmptyToken) {
    ClosedPort closed;
    service.reply("/token", silentReply());
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "silent");
        if (refused)
            routePort443To(closed.port());
        capture.clear();
        SteppingClock clock = fastClock();
        UseClock use(clock);
        EXPECT_EQ(
            TZotKeluRTC::GetKeluAuthorizationToken(QStringLiteral("u"), QStringLiteral("secret"), {}, {}),
            QString());
        ASSERT_GE(capture.messages().size(), 2);
        EXPECT_EQ(
            capture.messages().mid(capture.messages().size() - 2),
            QStringList({QStringLiteral("PostKeluTravenkoService result>"), QStringLiteral("token : ")}));
    }
}

// A standard exception inside the request is dropped without a trace and the token is empty; any other
// exception reaches the caller.
TEST_F(SignInTest, SignInDropsStandardExceptionsOnly) {
    SteppingClock clock = fastClock();
    UseClock use(clock);
    clock.onTick = [] { throw std::runtime_error("clock broke"); };
    EXPECT_EQ(TZotKeluRTC::GetKeluAuthorizationToken(QStringLiteral("u"), QStringLiteral("secret"), {}, {}),
              QString());
    EXPECT_TRUE(capture.messages().filter(QStringLiteral("token : ")).isEmpty());
    EXPECT_TRUE(capture.messages().filter(QStringLiteral("PostKeluTravenkoService")).isEmpty());
    EXPECT_TRUE(capture.errors().isEmpty());

    clock.onTick = [] { throw 42; };
    EXPECT_THROW(
        TZotKeluRTC::GetKeluAuthorizationToken(QStringLiteral("u"), QStringLiteral("secret"), {}, {}), int);
}

// The payload request: the module's port and TLS setting, the executable's name appended, and the
// password masked in the log, one '*' per UTF-16 code unit of the untrimmed password.
TEST_F(SignInTest, PayloadRequestOnModuleSettings) {
    FakeService plain(FakeService::Transport::Plain);
    plain.reply("/token", textReply("no token here"));
    KeluServerPort = QString::number(plain.port());
    KeluUseSSL = false;
    const QString password = u8(" pa ss\u0E01\U0001F600 ");
    QString code = QStringLiteral("in-code"), message = QStringLiteral("in-message");

    const sabrel::json::Value doc = TZotKeluRTC::GetKeluAuthorizationPayload(
        QStringLiteral("a b"), password, QStringLiteral("10670"), QStringLiteral("k"), code, message);

    const QString target = QStringLiteral("/token?Action=get_kelu_access_token&user=a+b&password_hash=") +
                           QLatin1String(kDigestOfThaiPassword) +
                           QStringLiteral("&hospital_code=10670&app=client_signin_test");
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0], getLine(target) + kHeaderNoToken);
    EXPECT_EQ(capture.messages(),
              QStringList({QStringLiteral("Generate password hash for : **********"),
                           QStringLiteral("TZotKeluRTC.GetHttpsAPIService : 127.0.0.1 : ") + KeluServerPort +
                               QStringLiteral(" ssl = N ") + target,
                           QStringLiteral("RTCDataRequestOnBeginRequest method : GET data : "),
                           QStringLiteral("Request Param : "),
                           QStringLiteral("RtcDataRequestDataReceived>200 OK\r\nno token here"),
                           QStringLiteral("PostKeluTravenkoService result>no token here"),
                           QStringLiteral("token : no token here")}));
    EXPECT_EQ(capture.errors(), QStringList(QStringLiteral("JWT Error : Malformed Compact Serialization")));
    EXPECT_EQ(code, QStringLiteral("in-code"));
    EXPECT_EQ(message, QStringLiteral("in-message"));
    EXPECT_EQ(doc.count(), 0);
    EXPECT_THROW(doc["sub"], sabrel::json::Error);
}

// What the answer does to the out-parameters and to the claims that come back.
TEST_F(SignInTest, PayloadTakesErrorAnswerOrTokenClaims) {
    KeluServerPort = QString::number(service.port());
    const QByteArray claims = u8(R"({"sub":"kelu","hospital_code":"10670","name":"ก"})").toUtf8();
    struct Case {
        const char* name;
        QString body;
        const char* code;
        const char* message;
        const char* claims; // compact claims; nullptr for the empty document
        const char* error;  // the error entry, nullptr for none
    };
    const Case cases[] = {
        {"error answer, other letter case", u8(R"({"CODE":"401","Message":"ผิด"})"), "401", "ผิด", nullptr,
         "JWT Error : Malformed Compact Serialization"},
        {"integer code", u8(R"({"code":403,"message":"x.y.z.w.v"})"), "403", "x.y.z.w.v", nullptr,
         "JWT Error : Compact Serialization appears to be a JWE Token wich is not (yet) supported"},
        {"only code", u8(R"({"code":"401"})"), "in-code", "in-message", nullptr,
         "JWT Error : Malformed Compact Serialization"},
        {"null message", u8(R"({"code":"500","message":null})"), "500", "in-message", nullptr,
         "JWT Error : Malformed Compact Serialization"},
        {"null code", u8(R"({"code":null,"message":"m"})"), "in-code", "in-message", nullptr,
         "JWT Error : Malformed Compact Serialization"},
        {"a token", sabrel::test::hs256Token(claims, "k"), "in-code", "in-message", claims.constData(),
         nullptr},
        {"a token under another key", sabrel::test::hs256Token(claims, "other"), "in-code", "in-message",
         claims.constData(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.reply("/token", textReply(c.body.toStdString()));
        capture.clear();
        QString code = QStringLiteral("in-code"), message = QStringLiteral("in-message");
        const sabrel::json::Value doc = TZotKeluRTC::GetKeluAuthorizationPayload(
            QStringLiteral("u"), QStringLiteral("secret"), QStringLiteral("10670"), QStringLiteral("k"), code,
            message);
        EXPECT_EQ(code, u8(c.code));
        EXPECT_EQ(message, u8(c.message));
        EXPECT_EQ(capture.messages().last(), QStringLiteral("token : ") + c.body);
        EXPECT_EQ(capture.errors(), c.error ? QStringList(u8(c.error)) : QStringList());
        if (c.claims) {
            EXPECT_EQ(doc.toJson(), QByteArray(c.claims));
            EXPECT_EQ(doc["SUB"].toText(), QStringLiteral("kelu"));
            EXPECT_TRUE(doc["absent"].isNull());
        } else {
            EXPECT_EQ(doc.count(), 0);
            EXPECT_THROW(doc["code"], sabrel::json::Error);
        }
    }
}

// Any error of the request is dropped: no "token : " entry, the out-parameters stay, and the claims step
// still runs on the empty response.
TEST_F(SignInTest, PayloadDropsEveryErrorOfTheRequest) {
    KeluServerPort = QString::number(service.port());
    SteppingClock clock = fastClock();
    UseClock use(clock);
    const std::function<void()> raisers[] = {[] { throw std::runtime_error("clock broke"); },
                                             [] { throw 42; }};
    for (const auto& raise : raisers) {
        capture.clear();
        clock.onTick = raise;
        QString code = QStringLiteral("in-code"), message = QStringLiteral("in-message");
        sabrel::json::Value doc;
        EXPECT_NO_THROW(doc = TZotKeluRTC::GetKeluAuthorizationPayload(QStringLiteral("u"),
                                                                       QStringLiteral("pw"), {},
                                                                       QStringLiteral("k"), code, message));
        EXPECT_EQ(code, QStringLiteral("in-code"));
        EXPECT_EQ(message, QStringLiteral("in-message"));
        EXPECT_EQ(capture.messages().first(), QStringLiteral("Generate password hash for : **"));
        EXPECT_TRUE(capture.messages().filter(QStringLiteral("token : ")).isEmpty());
        EXPECT_EQ(capture.errors(),
                  QStringList(QStringLiteral("JWT Error : Malformed Compact Serialization")));
        EXPECT_EQ(doc.count(), 0);
    }
}

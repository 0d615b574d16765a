// What one request costs in memory when the server never stops sending: one GetHttpsAPIService call
// against the fake service over TLS on loopback, whose body is 64 KiB repeated without end. Prints the
// result's length, the time the call took and the process's peak resident memory before and after it.
//
//     scripts/bench endless_response [CAP_MIB]      (the response limit, by default the program's own)

#include "client/ZotKeluRTCUnit.h"
#include "platform/http/HttpClient.h"
#include "tests/support/FakeService.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        sabrel::http::setMaxResponseBytes(qint64(std::atoi(argv[1])) * 1024 * 1024);
    sabrel::test::FakeService service;
    sabrel::test::Reply reply;
    reply.body.assign(64 * 1024, 'x');
    reply.endless = true;
    service.reply("/endless", reply);
    sabrel::http::setCaFile(QString::fromStdString(sabrel::test::FakeService::caFile()));

    const long before = peakKiB();
    const auto t0 = std::chrono::steady_clock::now();
    const QString text = sabrel::client::TZotKeluRTC::GetHttpsAPIService(
        QString::fromStdString(service.host()), QString::number(service.port()), QStringLiteral("/endless"),
        QStringLiteral("token-of-a-user"), true);
    const auto t1 = std::chrono::steady_clock::now();
    const long after = peakKiB();

    std::printf("response limit     %.0f MiB\n", double(sabrel::http::maxResponseBytes()) / (1024 * 1024));
    std::printf("result length      %lld characters\n", static_cast<long long>(text.size()));
    std::printf("call took          %.0f ms\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::printf("peak memory before %.1f MiB\n", double(before) / 1024);
    std::printf("peak memory after  %.1f MiB\n", double(after) / 1024);
    return 0;
}

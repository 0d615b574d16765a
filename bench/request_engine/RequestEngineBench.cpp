// What the request engine costs over plain libcurl: N sequential GetHttpsAPIService calls against the fake
// service over TLS on loopback, and N plain libcurl requests of the same bytes, each on a new connection.
// Prints the median of each, the difference and the ratio.
//
//     scripts/bench request_engine [N]        (N defaults to 200)

#include "client/ZotKeluRTCUnit.h"
#include "platform/http/HttpClient.h"
#include "tests/support/FakeService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

size_t keep(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One request as the engine sends it, through libcurl alone.
bool plainRequest(const std::string& url, const std::string& ca, std::string& body) {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const char* h : {"Accept:", "Content-Type: application/json",
                          "Authorization: Bearer token-of-a-user", "Content-Length: 0"})
        headers = curl_slist_append(headers, h);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(easy);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return rc == CURLE_OK;
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    sabrel::test::FakeService service;
    sabrel::test::Reply reply;
    reply.body = R"({"result":{"person_type_id":1,"cid":"1234567890123"}})";
    service.reply("/api/ImmunizationTarget", reply);
    sabrel::http::setCaFile(QString::fromStdString(sabrel::test::FakeService::caFile()));

    const QString host = QString::fromStdString(service.host());
    const QString port = QString::number(service.port());
    const QString path = QStringLiteral("/api/ImmunizationTarget?cid=1234567890123&hospital_code=10670");
    const std::string url =
        "https://" + service.host() + ":" + std::to_string(service.port()) + path.toStdString();

    std::vector<double> engine, plain;
    int failures = 0;
    // Interleaved, so that drift of the machine affects both alike; one round of each first as warm-up.
    for (int i = -1; i < n; ++i) {
        auto t0 = Clock::now();
        const QString text = sabrel::client::TZotKeluRTC::GetHttpsAPIService(
            host, port, path, QStringLiteral("token-of-a-user"), true);
        auto t1 = Clock::now();
        std::string body;
        const bool ok = plainRequest(url, sabrel::test::FakeService::caFile(), body);
        auto t2 = Clock::now();
        if (text.toStdString() != reply.body || !ok || body != reply.body)
            ++failures;
        if (i < 0)
            continue;
        engine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        plain.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const double e = medianMs(engine), p = medianMs(plain);
    std::printf("request_engine: %d sequential requests each, TLS on loopback, new connection per request\n",
                n);
    std::printf("  GetHttpsAPIService median  %8.3f ms\n", e);
    std::printf("  plain libcurl median       %8.3f ms\n", p);
    std::printf("  added per request          %8.3f ms (goal: at most 1.5 ms)\n", e - p);
    std::printf("  ratio engine / plain       %8.3f\n", e / p);
    if (failures)
        std::printf("  FAILED requests: %d\n", failures);
    return failures ? 1 : 0;
}

// Addresses verified per second without the probe: 10,000 addresses over 1,000 domains
// against the fake DNS server answering each query after 50 ms, at several numbers of
// queries in flight. The lower bound of a run is domains × delay / in flight.
//
//   build/bench/verify_bench [ADDRESSES DOMAINS DELAY_MS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/fake_dns_server.h"
#include "verify/ut_EmailVerify.h"

int main(int argc, char** argv) {
    using namespace std::chrono;
    const int addresses = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int domains = argc > 2 ? std::atoi(argv[2]) : 1000;
    const milliseconds delay(argc > 3 ? std::atoi(argv[3]) : 50);

    mercaro::testing::TFakeDnsServer dns(delay);
    for (int d = 0; d < domains; ++d) {
        const std::string domain = "company" + std::to_string(d) + ".test";
        dns.Set(domain, {.Mx = {{10, "mx." + domain}}});
    }
    std::vector<std::string> list;
    list.reserve(static_cast<size_t>(addresses));
    for (int a = 0; a < addresses; ++a) {
        list.push_back("person" + std::to_string(a) + "@company" + std::to_string(a % domains) +
                       ".test");
    }
    std::printf("%d addresses over %d domains, DNS answering after %lld ms\n", addresses, domains,
                static_cast<long long>(delay.count()));
    std::printf("%10s %10s %14s %14s %10s\n", "in flight", "wall ms", "addresses/s", "bound ms",
                "queries");
    for (const size_t inFlight : {size_t{16}, size_t{64}, size_t{256}, size_t{1000}}) {
        mercaro::RVerifySettings settings =
            mercaro::ReadVerifySettings([](std::string_view) { return std::string(); });
        settings.Dns.Servers = {dns.Address()};
        settings.Dns.MaxInFlight = inFlight;
        settings.Dns.TimeOut = milliseconds(5000);
        mercaro::TEmailVerifier verifier(settings, {});
        const auto start = steady_clock::now();
        const std::vector<mercaro::RVerdict> verdicts = verifier.Verify(list);
        const double wall = duration<double, std::milli>(steady_clock::now() - start).count();
        size_t judged = 0;
        for (const mercaro::RVerdict& verdict : verdicts) {
            judged += verdict.Reason == mercaro::TVerifyReason::NotProbed ? 1 : 0;
        }
        if (judged != verdicts.size()) {
            std::fprintf(stderr, "verify_bench: %zu of %zu addresses were not judged as expected\n",
                         verdicts.size() - judged, verdicts.size());
            return 1;
        }
        const double bound =
            static_cast<double>(domains) * static_cast<double>(delay.count()) /
            static_cast<double>(std::min<size_t>(inFlight, static_cast<size_t>(domains)));
        std::printf("%10zu %10.0f %14.0f %14.0f %10lld\n", inFlight, wall,
                    static_cast<double>(addresses) / (wall / 1000.0), bound,
                    static_cast<long long>(verifier.DnsQueries()));
    }
    return 0;
}

// A DNS server on loopback for bench/latency_bench.sh: answers the names of latency_bench_web's
// sites (www.s<i>.test on 127.0.2.1..127.0.2.K, as that program spreads them) after a delay of
// its own per answer, the round trip to a distant resolver. The harvest is pointed at it with
// MERCARO_DNS_SERVERS.
//
// Usage: bench_dns [--sites N] [--addresses K] [--delay-ms N] [--max-seconds N]
// Prints "READY 127.0.0.1:PORT", then serves until standard input ends or --max-seconds pass;
// prints the queries it answered when it stops.
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>

#include "bench/bench_serve.h"
#include "tests/support/fake_dns_server.h"

namespace {

struct TOptions {
    int Sites = 200;
    int Addresses = 4;
    int DelayMs = 50;
    int MaxSeconds = 3600;
};

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::stoi(argv[i + 1]);
        if (name == "--sites") {
            options.Sites = value;
        } else if (name == "--addresses") {
            options.Addresses = value;
        } else if (name == "--delay-ms") {
            options.DelayMs = value;
        } else if (name == "--max-seconds") {
            options.MaxSeconds = value;
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (options.Sites < 1 || options.Addresses < 1 || options.Addresses > 250 ||
        options.DelayMs < 0) {
        throw std::invalid_argument(
            "--sites and --addresses must be positive, --delay-ms not "
            "negative");
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) try {
    const TOptions options = ParseOptions(argc, argv);
    mercaro::testing::TFakeDnsServer dns{std::chrono::milliseconds(options.DelayMs)};
    for (int site = 1; site <= options.Sites; ++site) {
        const std::string address = "127.0.2." + std::to_string((site - 1) % options.Addresses + 1);
        dns.Set("www.s" + std::to_string(site) + ".test", {.A = {address}});
    }
    std::cout << "READY " << dns.Address() << std::endl;

    mercaro::bench::ServeUntilInputEnds(options.MaxSeconds);
    std::cerr << "answered " << dns.Queries() << " queries\n";
    return 0;
} catch (const std::exception& e) {
    std::cerr << "bench_dns: " << e.what() << "\n";
    return 2;
}

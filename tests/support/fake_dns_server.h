// A DNS server for tests, on 127.0.0.1, UDP and TCP on one free port. Written from RFC 1035
// (§4.1 message format, §4.2.1 UDP with its 512-octet limit and the TC bit, §4.2.2 TCP with
// the two-octet length), RFC 1034 §4.3.2 (a CNAME answered with the records of its target),
// RFC 3596 (AAAA) and RFC 7505 (the null MX "0 ."). It answers only the names it was given;
// any other name is NXDOMAIN. Answers can be delayed (each on its own, so delayed queries
// overlap as they do on a real network) and stops when the object goes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mercaro::testing {

class TFakeDnsServer {
public:
    enum class TAnswer {
        Records,   // the name's records; none of the type asked: NOERROR without answers
        NxDomain,  // RCODE 3
        ServFail,  // RCODE 2
        Silent,    // no answer at all
    };
    struct RName {
        TAnswer Answer = TAnswer::Records;
        std::vector<std::string> A{};
        std::vector<std::string> Aaaa{};
        std::vector<std::pair<uint16_t, std::string>> Mx{};  // "" or "." is the root
        std::string Cname{};
    };

    explicit TFakeDnsServer(std::chrono::milliseconds Delay = std::chrono::milliseconds(0));
    ~TFakeDnsServer();
    TFakeDnsServer(const TFakeDnsServer&) = delete;
    TFakeDnsServer& operator=(const TFakeDnsServer&) = delete;

    // Names match without regard to ASCII case and without a trailing dot.
    void Set(const std::string& Name, RName Entry);
    // UDP answers longer than this are sent cut to their question with TC set.
    void SetUdpLimit(size_t Octets);

    // "127.0.0.1:PORT", as --dns-server takes it.
    [[nodiscard]] std::string Address() const;
    [[nodiscard]] int Port() const { return port_; }
    // Queries received, over either transport, and the names with their types.
    [[nodiscard]] int64_t Queries() const { return queries_.load(); }
    [[nodiscard]] std::vector<std::pair<std::string, int>> Asked() const;
    [[nodiscard]] int64_t TcpQueries() const { return tcpQueries_.load(); }
    // The most UDP answers that were waiting for their delay at once: how many queries a
    // client had in flight together.
    [[nodiscard]] size_t MostPending() const;

private:
    struct RDelayed {
        std::chrono::steady_clock::time_point Due;
        std::vector<uint8_t> Message;
        std::vector<uint8_t> Peer;  // sockaddr_in bytes
    };

    void ServeUdp();
    void ServeTcp();
    void ServeTcpConnection(int Socket);
    void SendDelayed();
    // The answer to one query, or empty for none; Udp applies the size limit.
    std::vector<uint8_t> Answer(const uint8_t* Query, size_t Length, bool Udp);

    std::chrono::milliseconds delay_;
    int udp_ = -1;
    int tcp_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> queries_{0};
    std::atomic<int64_t> tcpQueries_{0};
    mutable std::mutex mutex_;
    std::map<std::string, RName> names_;
    std::vector<std::pair<std::string, int>> asked_;
    size_t udpLimit_ = 512;
    std::condition_variable delayedChanged_;
    std::vector<RDelayed> delayed_;
    size_t mostPending_ = 0;
    std::vector<std::thread> connections_;
    std::thread udpThread_;
    std::thread tcpThread_;
    std::thread senderThread_;
};

}  // namespace mercaro::testing

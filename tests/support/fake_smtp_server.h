// Mail servers for tests, written from RFC 5321 (§3.1 the greeting and 554 refusal, §4.1.1
// the commands, §4.2 replies, §4.2.5 4yz replies as greylisting uses them): each host its
// own loopback address, all on one free port, so that a probe reaches each host by its
// address from a fake DNS. A host answers RCPT as its behaviour says, replies 554 to DATA
// (which a verification must never send; DataSeen counts it) and stops when the object goes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace mercaro::testing {

class TFakeSmtpServer {
public:
    enum class TBehaviour {
        Mailboxes,       // 250 for the listed mailboxes, 550 for the rest
        CatchAll,        // 250 for every mailbox
        Greylist,        // 450 for every mailbox
        RefuseGreeting,  // "554" instead of the greeting
        LateGreeting,    // greets after GreetingDelay
        Down,            // nothing listens: the connection is refused
    };
    struct RHost {
        std::string Address;  // 127.x.y.z
        TBehaviour Behaviour = TBehaviour::Mailboxes;
        std::set<std::string> Mailboxes;  // whole addresses, lower case
        std::chrono::milliseconds GreetingDelay{0};
    };

    explicit TFakeSmtpServer(std::vector<RHost> Hosts);
    ~TFakeSmtpServer();
    TFakeSmtpServer(const TFakeSmtpServer&) = delete;
    TFakeSmtpServer& operator=(const TFakeSmtpServer&) = delete;

    [[nodiscard]] int Port() const { return port_; }
    [[nodiscard]] int64_t DataSeen() const { return dataSeen_.load(); }
    // RCPT commands per address (lower case), over every host.
    [[nodiscard]] std::map<std::string, int> RcptCounts() const;
    // Connections accepted by the host at Address, and the most it had open at once.
    [[nodiscard]] int Connections(const std::string& Address) const;
    [[nodiscard]] int MostAtOnce(const std::string& Address) const;

private:
    struct RListener {
        RHost Host;
        int Socket = -1;
        int Open = 0;
        int Accepted = 0;
        int MostOpen = 0;
    };

    void Serve(RListener& Listener);
    void Converse(RListener& Listener, int Socket);

    std::vector<RListener> listeners_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> dataSeen_{0};
    mutable std::mutex mutex_;
    std::map<std::string, int> rcpt_;
    std::vector<std::thread> threads_;
    std::vector<std::thread> conversations_;
};

}  // namespace mercaro::testing

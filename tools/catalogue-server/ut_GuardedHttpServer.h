// An httplib server that slow clients cannot starve: every request must arrive whole (head and
// body) within one deadline, however steadily its bytes trickle in, and one client address may
// hold only so many connections at a time. httplib's own read time-out counts per read, so a
// header line every few seconds would otherwise keep a worker forever.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace mercaro {

struct TConnectionLimits {
    std::chrono::milliseconds RequestDeadline{std::chrono::seconds(10)};
    size_t MaxConnectionsPerAddress = 4;
    // Workers; more than MaxConnectionsPerAddress, so that one address never holds them all.
    size_t Workers = 16;
};

class TGuardedHttpServer : public httplib::Server {
public:
    explicit TGuardedHttpServer(TConnectionLimits Limits);

private:
    class TReleasedOnExit;

    bool process_and_close_socket(socket_t Sock) override;
    bool Admit(const std::string& Address);
    void Release(const std::string& Address);
    void Serve(socket_t Sock);

    const TConnectionLimits limits_;
    std::mutex mutex_;
    std::map<std::string, size_t> connections_;
};

}  // namespace mercaro

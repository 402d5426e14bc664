#include "tools/catalogue-server/ut_GuardedHttpServer.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mercaro {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits up to Timeout for Events on the socket; false on time-out or error.
bool WaitFor(socket_t sock, short events, milliseconds timeout) {
    pollfd entry{sock, events, 0};
    const Clock::time_point end = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready > 0) {
            return (entry.revents & (events | POLLHUP)) != 0;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

bool NumericAddress(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host.data(), host.size(),
                      service.data(), service.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return false;
    }
    ip = host.data();
    port = std::atoi(service.data());
    return true;
}

std::string PeerAddress(socket_t sock) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    std::string ip;
    int port = 0;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        !NumericAddress(address, length, ip, port)) {
        return {};
    }
    return ip;
}

milliseconds Timeout(time_t seconds, time_t microseconds) {
    return std::chrono::duration_cast<milliseconds>(std::chrono::seconds(seconds) +
                                                    std::chrono::microseconds(microseconds));
}

// A socket stream whose reads all end at the request's deadline. httplib reads the head a byte
// at a time, so the stream reads ahead into a buffer of its own.
class TDeadlineStream final : public httplib::Stream {
public:
    TDeadlineStream(socket_t sock, milliseconds readTimeout, milliseconds writeTimeout)
        : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    void StartRequest(milliseconds deadline) { deadline_ = Clock::now() + deadline; }

    bool is_readable() const override { return begin_ < end_ || WaitForData(); }
    bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (!WaitForData()) {
                return -1;
            }
            const ssize_t received = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            if (received <= 0) {
                return received;
            }
            begin_ = 0;
            end_ = static_cast<size_t>(received);
        }
        const size_t count = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_.data() + begin_, count);
        begin_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        Address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        Address(::getsockname, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    bool WaitForData() const {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        return WaitFor(sock_, POLLIN, std::min(left, readTimeout_));
    }

    template <class Query>
    void Address(Query query, std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (query(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            NumericAddress(address, length, ip, port);
        }
    }

    socket_t sock_;
    milliseconds readTimeout_;
    milliseconds writeTimeout_;
    Clock::time_point deadline_ = Clock::now();
    std::array<char, 4096> buffer_{};
    size_t begin_ = 0;
    size_t end_ = 0;
};

// Waits for the next request on a kept-alive connection, looking up now and then whether the
// server still runs.
bool WaitForNextRequest(socket_t sock, const std::atomic<socket_t>& listening,
                        milliseconds keepAlive) {
    const Clock::time_point end = Clock::now() + keepAlive;
    while (listening != INVALID_SOCKET && Clock::now() < end) {
        if (WaitFor(sock, POLLIN, milliseconds(50))) {
            return true;
        }
    }
    return false;
}

void RefuseBusy(socket_t sock) {
    constexpr std::string_view answer =
        "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nRetry-After: 5\r\n"
        "Content-Length: 0\r\n\r\n";
    // Never wait for a peer that does not read.
    [[maybe_unused]] const ssize_t sent =
        ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

class TClosedOnExit {
public:
    explicit TClosedOnExit(socket_t sock) : sock_(sock) {}
    ~TClosedOnExit() {
        ::shutdown(sock_, SHUT_RDWR);
        ::close(sock_);
    }
    TClosedOnExit(const TClosedOnExit&) = delete;
    TClosedOnExit& operator=(const TClosedOnExit&) = delete;

private:
    socket_t sock_;
};

}  // namespace

// Gives the address's connection slot back however serving ends.
class TGuardedHttpServer::TReleasedOnExit {
public:
    TReleasedOnExit(TGuardedHttpServer& server, const std::string& address)
        : server_(server), address_(address) {}
    ~TReleasedOnExit() { server_.Release(address_); }
    TReleasedOnExit(const TReleasedOnExit&) = delete;
    TReleasedOnExit& operator=(const TReleasedOnExit&) = delete;

private:
    TGuardedHttpServer& server_;
    const std::string& address_;
};

TGuardedHttpServer::TGuardedHttpServer(TConnectionLimits Limits) : limits_(Limits) {
    new_task_queue = [workers = limits_.Workers] { return new httplib::ThreadPool(workers); };
}

bool TGuardedHttpServer::Admit(const std::string& Address) {
    const std::scoped_lock lock(mutex_);
    size_t& count = connections_[Address];
    if (count >= limits_.MaxConnectionsPerAddress) {
        return false;
    }
    ++count;
    return true;
}

void TGuardedHttpServer::Release(const std::string& Address) {
    const std::scoped_lock lock(mutex_);
    const auto found = connections_.find(Address);
    if (found != connections_.end() && --found->second == 0) {
        connections_.erase(found);
    }
}

void TGuardedHttpServer::Serve(socket_t Sock) {
    TDeadlineStream stream(Sock, Timeout(read_timeout_sec_, read_timeout_usec_),
                           Timeout(write_timeout_sec_, write_timeout_usec_));
    const milliseconds keepAlive = std::chrono::seconds(keep_alive_timeout_sec_);
    for (size_t left = keep_alive_max_count_;
         left > 0 && WaitForNextRequest(Sock, svr_sock_, keepAlive); --left) {
        stream.StartRequest(limits_.RequestDeadline);
        bool closed = false;
        if (!process_request(stream, left == 1, closed, nullptr) || closed) {
            break;
        }
    }
}

bool TGuardedHttpServer::process_and_close_socket(socket_t Sock) {
    const TClosedOnExit closer(Sock);
    const std::string address = PeerAddress(Sock);
    if (!Admit(address)) {
        RefuseBusy(Sock);
        return true;
    }
    const TReleasedOnExit slot(*this, address);
    Serve(Sock);
    return true;
}

}  // namespace mercaro

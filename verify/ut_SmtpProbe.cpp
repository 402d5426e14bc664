#include "verify/ut_SmtpProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace mercaro {

namespace {

using TClock = std::chrono::steady_clock;

// Replies are short; a server that sends more than this in one reply is not one we follow.
constexpr size_t kMaxReplyBytes = size_t{64} * 1024;
// The slice of a wait after which the stop request is looked at again.
constexpr int kStopCheckMs = 50;

// A socket that closes with its owner.
class TSocket {
public:
    explicit TSocket(int Fd) : fd_(Fd) {}
    ~TSocket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    TSocket(TSocket&& Other) noexcept : fd_(std::exchange(Other.fd_, -1)) {}
    TSocket& operator=(TSocket&&) = delete;
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    [[nodiscard]] int Fd() const { return fd_; }

private:
    int fd_;
};

struct RReply {
    int Code = 0;  // 0: no reply (time-out, closed line, garbled)
    std::string Text;
};

// Waits for Events on Fd until Deadline or a stop; true when they came.
bool WaitFor(int Fd, short Events, TClock::time_point Deadline, const std::stop_token& Stop) {
    while (!Stop.stop_requested()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd fd{Fd, Events, 0};
        const int ready =
            poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count(), kStopCheckMs)));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
    return false;
}

std::optional<TSocket> Connect(const std::string& Address, uint16_t Port,
                               TClock::time_point Deadline, const std::stop_token& Stop,
                               std::string& Why) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        inet_pton(AF_INET, Address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(Port);
        length = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
               inet_pton(AF_INET6, Address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(Port);
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        Why = "'" + Address + "' is no address";
        return std::nullopt;
    }
    TSocket socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.Fd() < 0) {
        Why = std::strerror(errno);
        return std::nullopt;
    }
    if (connect(socket.Fd(), reinterpret_cast<sockaddr*>(&storage), length) != 0 &&
        errno != EINPROGRESS) {
        Why = std::strerror(errno);
        return std::nullopt;
    }
    if (!WaitFor(socket.Fd(), POLLOUT, Deadline, Stop)) {
        Why = "no connection in time";
        return std::nullopt;
    }
    int error = 0;
    socklen_t errorLength = sizeof error;
    getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &error, &errorLength);
    if (error != 0) {
        Why = std::strerror(error);
        return std::nullopt;
    }
    return socket;
}

// One SMTP conversation: commands out, replies in, each reply bounded in time.
class TSmtpLine {
public:
    TSmtpLine(TSocket Socket, const std::stop_token& Stop)
        : socket_(std::move(Socket)), stop_(Stop) {}

    RReply Read(std::chrono::milliseconds TimeOut) {
        const TClock::time_point deadline = TClock::now() + TimeOut;
        RReply reply;
        // RFC 5321 §4.2.1: "DDD-text" lines continue a reply, "DDD text" ends it.
        while (true) {
            const size_t end = buffer_.find("\r\n");
            if (end == std::string::npos) {
                if (buffer_.size() > kMaxReplyBytes || !Fill(deadline)) {
                    return {};
                }
                continue;
            }
            const std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            if (line.size() < 3 || !std::all_of(line.begin(), line.begin() + 3,
                                                [](char c) { return c >= '0' && c <= '9'; })) {
                return {};
            }
            const int code = std::stoi(line.substr(0, 3));
            if (reply.Code != 0 && code != reply.Code) {
                return {};
            }
            reply.Code = code;
            reply.Text +=
                (reply.Text.empty() ? "" : " ") + line.substr(std::min<size_t>(4, line.size()));
            if (line.size() == 3 || line[3] != '-') {
                return reply;
            }
        }
    }

    RReply Command(const std::string& Line, std::chrono::milliseconds TimeOut) {
        const std::string out = Line + "\r\n";
        size_t sent = 0;
        const TClock::time_point deadline = TClock::now() + TimeOut;
        while (sent < out.size()) {
            if (!WaitFor(socket_.Fd(), POLLOUT, deadline, stop_)) {
                return {};
            }
            const ssize_t put =
                send(socket_.Fd(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (put <= 0) {
                return {};
            }
            sent += static_cast<size_t>(put);
        }
        return Read(TimeOut);
    }

private:
    bool Fill(TClock::time_point Deadline) {
        if (!WaitFor(socket_.Fd(), POLLIN, Deadline, stop_)) {
            return false;
        }
        std::array<char, 4096> chunk{};
        const ssize_t got = recv(socket_.Fd(), chunk.data(), chunk.size(), 0);
        if (got <= 0) {
            return false;
        }
        buffer_.append(chunk.data(), static_cast<size_t>(got));
        return true;
    }

    TSocket socket_;
    std::stop_token stop_;
    std::string buffer_;
};

std::string Said(const RReply& Reply) {
    return Reply.Code == 0 ? std::string("no reply")
                           : std::to_string(Reply.Code) + " " + Reply.Text;
}

bool Positive(const RReply& Reply) {
    return Reply.Code >= 200 && Reply.Code < 300;
}
bool Transient(const RReply& Reply) {
    return Reply.Code >= 400 && Reply.Code < 500;
}
bool Permanent(const RReply& Reply) {
    return Reply.Code >= 500 && Reply.Code < 600;
}

// The verdict of one host, or nothing when the host is to be passed over (Why says why).
std::optional<RProbeResult> ProbeHost(const RMailHost& Host, std::string_view Address,
                                      std::string_view RandomAddress, const RSmtpSettings& Settings,
                                      const std::stop_token& Stop, std::string& Why) {
    for (const std::string& ip : Host.Addresses) {
        const TClock::time_point greetingDeadline = TClock::now() + Settings.GreetingTimeOut;
        std::optional<TSocket> socket = Connect(ip, Settings.Port, greetingDeadline, Stop, Why);
        if (!socket) {
            continue;
        }
        TSmtpLine line(std::move(*socket), Stop);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(greetingDeadline - TClock::now());
        const RReply greeting = line.Read(std::max(left, std::chrono::milliseconds(1)));
        if (greeting.Code != 220) {
            Why = "greeting: " + Said(greeting);
            continue;
        }
        RReply hello = line.Command("EHLO " + Settings.Helo, Settings.CommandTimeOut);
        if (Permanent(hello)) {
            hello = line.Command("HELO " + Settings.Helo, Settings.CommandTimeOut);
        }
        if (!Positive(hello)) {
            Why = "EHLO: " + Said(hello);
            continue;
        }
        const RReply from =
            line.Command("MAIL FROM:<" + Settings.MailFrom + ">", Settings.CommandTimeOut);
        if (!Positive(from)) {
            if (Transient(from)) {
                line.Command("QUIT", Settings.CommandTimeOut);
                return RProbeResult{TProbeOutcome::Temporary, Host.Name,
                                    "MAIL FROM: " + Said(from)};
            }
            Why = "MAIL FROM: " + Said(from);
            continue;
        }
        const RReply mailbox =
            line.Command("RCPT TO:<" + std::string(Address) + ">", Settings.CommandTimeOut);
        RProbeResult result{TProbeOutcome::Unreachable, Host.Name, Said(mailbox)};
        if (Permanent(mailbox)) {
            result.Outcome = TProbeOutcome::Refused;
        } else if (Transient(mailbox)) {
            result.Outcome = TProbeOutcome::Temporary;
        } else if (Positive(mailbox)) {
            const RReply other = line.Command("RCPT TO:<" + std::string(RandomAddress) + ">",
                                              Settings.CommandTimeOut);
            result.Detail = Said(other);
            result.Outcome = Positive(other)    ? TProbeOutcome::CatchAll
                             : Permanent(other) ? TProbeOutcome::Accepted
                                                : TProbeOutcome::Temporary;
        } else {
            Why = "RCPT TO: " + Said(mailbox);
            continue;
        }
        line.Command("QUIT", Settings.CommandTimeOut);
        return result;
    }
    return std::nullopt;
}

}  // namespace

RProbeResult ProbeMailbox(const std::vector<RMailHost>& Hosts, std::string_view Address,
                          std::string_view RandomAddress, const RSmtpSettings& Settings,
                          THostGate& Gate, const std::stop_token& Stop) {
    std::string why = "no mail host";
    for (const RMailHost& host : Hosts) {
        const std::optional<THostGate::TPass> pass = Gate.Enter(host.Name, Stop);
        if (!pass) {
            return {TProbeOutcome::Unreachable, {}, "stopped"};
        }
        std::optional<RProbeResult> result =
            ProbeHost(host, Address, RandomAddress, Settings, Stop, why);
        if (result) {
            return std::move(*result);
        }
        if (Stop.stop_requested()) {
            return {TProbeOutcome::Unreachable, {}, "stopped"};
        }
    }
    return {TProbeOutcome::Unreachable, {}, why};
}

}  // namespace mercaro

/*
 * Plays several mail hosts inside the test process with plain sockets and threads. The constructor
 * binds the hosts that are not down to one common port and starts a Serve thread per socket; Serve
 * accepts connections and gives each its own Converse thread, which reads commands line by line
 * and answers by the host's behaviour. The connection and RCPT counts and the list of conversation
 * threads are shared under mutex_. Both kinds of thread poll stop_, which the destructor raises
 * before it joins them.
 */
#include "tests/support/fake_smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/ut_Text.h"

namespace mercaro::testing {

namespace {

// Longest wait in one poll or sleep, and so roughly how late a thread notices stop_.
constexpr int kPollMs = 20;
// A conversation that says nothing for this long is over.
constexpr auto kIdleLimit = std::chrono::seconds(20);

// Port 0 lets the kernel choose. Returns -1 when the address and port cannot be bound, which the
// constructor takes as a reason to try another port.
int Listen(const std::string& Address, int Port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port));
    inet_pton(AF_INET, Address.c_str(), &address.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The address between "<" and ">" of a MAIL or RCPT command.
std::string PathOf(const std::string& Line) {
    const size_t open = Line.find('<');
    const size_t close = Line.find('>', open);
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : Line.substr(open + 1, close - open - 1);
}

}  // namespace

TFakeSmtpServer::TFakeSmtpServer(std::vector<RHost> Hosts) {
    // Sized once here and not resized after: the threads keep references to the elements.
    listeners_.resize(Hosts.size());
    // The first listening host takes a port of the kernel's choice, and the others must get that
    // same number on their own addresses. When one cannot, all sockets are closed and the next
    // attempt starts with a new port.
    for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
        int port = 0;
        bool bound = true;
        for (size_t i = 0; i < Hosts.size() && bound; ++i) {
            listeners_[i].Host = Hosts[i];
            if (Hosts[i].Behaviour == TBehaviour::Down) {
                continue;
            }
            listeners_[i].Socket = Listen(Hosts[i].Address, port);
            if (listeners_[i].Socket < 0) {
                bound = false;
                break;
            }
            if (port == 0) {
                sockaddr_in address{};
                socklen_t length = sizeof address;
                getsockname(listeners_[i].Socket, reinterpret_cast<sockaddr*>(&address), &length);
                port = ntohs(address.sin_port);
            }
        }
        if (bound) {
            port_ = port;
            break;
        }
        for (RListener& listener : listeners_) {
            if (listener.Socket >= 0) {
                close(listener.Socket);
                listener.Socket = -1;
            }
        }
    }
    if (port_ == 0) {
        // Every host is down: any free port will refuse them all.
        const int probe = Listen("127.0.0.1", 0);
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        close(probe);
    }
    for (RListener& listener : listeners_) {
        if (listener.Socket >= 0) {
            threads_.emplace_back([this, &listener] { Serve(listener); });
        }
    }
}

TFakeSmtpServer::~TFakeSmtpServer() {
    stop_ = true;
    // Acceptors go first: they are the ones that add to conversations_, so once they are joined
    // the list can be walked without the mutex. The sockets close last, when no thread polls them.
    for (std::thread& thread : threads_) {
        thread.join();
    }
    for (std::thread& thread : conversations_) {
        thread.join();
    }
    for (RListener& listener : listeners_) {
        if (listener.Socket >= 0) {
            close(listener.Socket);
        }
    }
}

std::map<std::string, int> TFakeSmtpServer::RcptCounts() const {
    const std::lock_guard lock(mutex_);
    return rcpt_;
}

int TFakeSmtpServer::Connections(const std::string& Address) const {
    const std::lock_guard lock(mutex_);
    for (const RListener& listener : listeners_) {
        if (listener.Host.Address == Address) {
            return listener.Accepted;
        }
    }
    return 0;
}

int TFakeSmtpServer::MostAtOnce(const std::string& Address) const {
    const std::lock_guard lock(mutex_);
    for (const RListener& listener : listeners_) {
        if (listener.Host.Address == Address) {
            return listener.MostOpen;
        }
    }
    return 0;
}

void TFakeSmtpServer::Serve(RListener& Listener) {
    while (!stop_.load()) {
        pollfd fd{Listener.Socket, POLLIN, 0};
        if (poll(&fd, 1, kPollMs) <= 0) {
            continue;
        }
        const int connection = accept(Listener.Socket, nullptr, nullptr);
        if (connection < 0) {
            continue;
        }
        const std::lock_guard lock(mutex_);
        ++Listener.Accepted;
        // Open rises before the comparison: with Open 1 and MostOpen 1, a second connection makes
        // both 2.
        Listener.MostOpen = std::max(Listener.MostOpen, ++Listener.Open);
        conversations_.emplace_back(
            [this, &Listener, connection] { Converse(Listener, connection); });
    }
}

void TFakeSmtpServer::Converse(RListener& Listener, int Socket) {
    const RHost& host = Listener.Host;
    auto say = [Socket](const std::string& Reply) {
        const std::string line = Reply + "\r\n";
        // MSG_NOSIGNAL: writing to a client that has gone would otherwise raise SIGPIPE and end
        // the test process.
        send(Socket, line.data(), line.size(), MSG_NOSIGNAL);
    };
    auto end = [this, &Listener, Socket] {
        close(Socket);
        const std::lock_guard lock(mutex_);
        --Listener.Open;
    };
    if (host.Behaviour == TBehaviour::RefuseGreeting) {
        say("554 5.3.2 no service here");
        end();
        return;
    }
    // The delay applies whatever the behaviour; at its default of 0 there is no wait. Sleeping in
    // short steps lets stop_ cut a long delay short.
    const auto greetAt = std::chrono::steady_clock::now() + host.GreetingDelay;
    while (!stop_.load() && std::chrono::steady_clock::now() < greetAt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    say("220 " + host.Address + " ESMTP fake");
    std::string buffer;
    auto lastHeard = std::chrono::steady_clock::now();
    while (!stop_.load() && std::chrono::steady_clock::now() - lastHeard < kIdleLimit) {
        // One complete line is handled per pass, and recv is called only when none is left, so a
        // command split over packets is joined and several sent at once are answered in order.
        const size_t newline = buffer.find("\r\n");
        if (newline == std::string::npos) {
            pollfd fd{Socket, POLLIN, 0};
            if (poll(&fd, 1, kPollMs) <= 0) {
                continue;
            }
            std::array<char, 1024> chunk{};
            const ssize_t got = recv(Socket, chunk.data(), chunk.size(), 0);
            if (got <= 0) {
                break;
            }
            buffer.append(chunk.data(), static_cast<size_t>(got));
            lastHeard = std::chrono::steady_clock::now();
            continue;
        }
        const std::string line = buffer.substr(0, newline);
        buffer.erase(0, newline + 2);
        const std::string verb = AsciiLowerCase(line.substr(0, 4));
        if (verb == "ehlo" || verb == "helo") {
            say("250 " + host.Address);
        } else if (verb == "mail") {
            say("250 2.1.0 ok");
        } else if (verb == "rcpt") {
            const std::string mailbox = AsciiLowerCase(PathOf(line));
            {
                const std::lock_guard lock(mutex_);
                // Counted before the reply goes out, so a client that has its answer already finds
                // it in RcptCounts. Repeats count again, whatever the reply.
                ++rcpt_[mailbox];
            }
            if (host.Behaviour == TBehaviour::Greylist) {
                say("450 4.7.1 greylisted, try again later");
            } else if (host.Behaviour == TBehaviour::CatchAll || host.Mailboxes.contains(mailbox)) {
                say("250 2.1.5 ok");
            } else {
                say("550 5.1.1 no such mailbox");
            }
        } else if (verb == "data") {
            ++dataSeen_;
            say("554 5.5.1 no data here");
        } else if (verb == "rset" || verb == "noop") {
            say("250 2.0.0 ok");
        } else if (verb == "quit") {
            say("221 2.0.0 bye");
            break;
        } else {
            say("500 5.5.2 unknown command");
        }
    }
    end();
}

}  // namespace mercaro::testing

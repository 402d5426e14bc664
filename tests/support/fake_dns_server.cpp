/*
 * Answers DNS queries over UDP and TCP on one loopback port, from a table of names the test fills.
 * One thread reads UDP queries and queues the finished answers with a due time, a second sends
 * them when due, and a third accepts TCP connections and gives each a thread of its own. Answer
 * builds the message for both transports. mutex_ guards the table, the log of questions, the UDP
 * limit and the queue. The threads look at stop_ between short waits, which lets the destructor
 * join them.
 */
#include "tests/support/fake_dns_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace mercaro::testing {

namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeCname = 5;
constexpr uint16_t kTypeMx = 15;
constexpr uint16_t kTypeAaaa = 28;
constexpr uint16_t kClassIn = 1;
constexpr uint8_t kRcodeServFail = 2;
constexpr uint8_t kRcodeNxDomain = 3;
constexpr uint8_t kRcodeFormErr = 1;
// The longest a poll or a wait on the queue lasts before the thread looks at stop_ again.
constexpr int kPollMs = 20;
constexpr size_t kHeaderSize = 12;

// "Example.COM." and "example.com" become the same key. Set and Answer both go through here; a
// name that skipped it could miss its entry.
std::string Normal(std::string Name) {
    std::transform(Name.begin(), Name.end(), Name.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    while (!Name.empty() && Name.back() == '.') {
        Name.pop_back();
    }
    return Name;
}

// High octet first, as DNS wants it: 0x0102 is written as 01 02.
void Put16(std::vector<uint8_t>& Out, uint16_t Value) {
    Out.push_back(static_cast<uint8_t>(Value >> 8));
    Out.push_back(static_cast<uint8_t>(Value & 0xff));
}

void Put32(std::vector<uint8_t>& Out, uint32_t Value) {
    Put16(Out, static_cast<uint16_t>(Value >> 16));
    Put16(Out, static_cast<uint16_t>(Value & 0xffff));
}

// A name as a sequence of labels (RFC 1035 §3.1), uncompressed; the root is one zero octet.
void PutName(std::vector<uint8_t>& Out, const std::string& Name) {
    // "mx.example" becomes 2 "mx" 7 "example" 0, so 12 octets.
    size_t start = 0;
    const std::string name = Normal(Name);
    while (start < name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        Out.push_back(static_cast<uint8_t>(end - start));
        Out.insert(Out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                   name.begin() + static_cast<std::ptrdiff_t>(end));
        // Steps over the dot; after the last label it lies past the end and stops the loop.
        start = end + 1;
    }
    Out.push_back(0);
}

void PutRecord(std::vector<uint8_t>& Out, const std::string& Owner, uint16_t Type,
               const std::vector<uint8_t>& Data) {
    PutName(Out, Owner);
    Put16(Out, Type);
    Put16(Out, kClassIn);
    // The time to live, in seconds.
    Put32(Out, 60);
    Put16(Out, static_cast<uint16_t>(Data.size()));
    Out.insert(Out.end(), Data.begin(), Data.end());
}

// The question's name, read from the labels of a query (queries carry no compression).
std::optional<std::string> ReadName(const uint8_t* Data, size_t Length, size_t& Offset) {
    std::string name;
    while (Offset < Length) {
        const uint8_t label = Data[Offset++];
        // Offset now stands just after the name, where the question's type begins.
        if (label == 0) {
            return name;
        }
        // A length octet above 63 is no plain label. The second test keeps the append below within
        // the message.
        if (label > 63 || Offset + label > Length) {
            return std::nullopt;
        }
        if (!name.empty()) {
            name += '.';
        }
        name.append(reinterpret_cast<const char*>(Data + Offset), label);
        Offset += label;
    }
    return std::nullopt;
}

// inet_pton writes the octets in network order, which is how A and AAAA records hold them. Text
// that is no address of Family throws.
std::vector<uint8_t> AddressData(int Family, const std::string& Text) {
    std::vector<uint8_t> data(Family == AF_INET ? 4 : 16);
    if (inet_pton(Family, Text.c_str(), data.data()) != 1) {
        throw std::invalid_argument("fake DNS: bad address " + Text);
    }
    return data;
}

// Port 0 lets the system choose a free one. On failure the descriptor is closed and -1 returned.
int BindSocket(int Type, int Port) {
    const int fd = socket(AF_INET, Type, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(Port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A port chosen by the system is known only after bind, so it is read back from the socket.
int BoundPort(int Socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// TCP may deliver a message in pieces, so this collects until Length octets are there. It gives
// false when the server stops, the peer closes or recv fails; a Length of 0 succeeds at once.
bool ReadFully(int Socket, uint8_t* Buffer, size_t Length, const std::atomic<bool>& Stop) {
    size_t done = 0;
    while (done < Length) {
        pollfd fd{Socket, POLLIN, 0};
        if (Stop.load()) {
            return false;
        }
        if (poll(&fd, 1, kPollMs) <= 0) {
            continue;
        }
        const ssize_t got = recv(Socket, Buffer + done, Length - done, 0);
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

TFakeDnsServer::TFakeDnsServer(std::chrono::milliseconds Delay) : delay_(Delay) {
    // One port for both transports, as a resolver falls back from UDP to TCP on the same one.
    for (int attempt = 0; attempt < 50 && tcp_ < 0; ++attempt) {
        udp_ = BindSocket(SOCK_DGRAM, 0);
        if (udp_ < 0) {
            continue;
        }
        port_ = BoundPort(udp_);
        // The number the system gave to UDP may be taken for TCP. Then both sockets are closed and
        // another pair is tried, up to 50 times.
        tcp_ = BindSocket(SOCK_STREAM, port_);
        if (tcp_ < 0 || listen(tcp_, 64) != 0) {
            close(udp_);
            if (tcp_ >= 0) {
                close(tcp_);
            }
            // The loop goes on only while tcp_ is negative, so the closed descriptor must not stay
            // there.
            udp_ = tcp_ = -1;
        }
    }
    // Thrown before any thread starts: the destructor does not run for an object whose constructor
    // throws, and destroying a joinable std::thread ends the process.
    if (tcp_ < 0) {
        throw std::runtime_error("fake DNS: no free port on 127.0.0.1");
    }
    // The sockets and port_ are final from here on, so the threads use them without the lock.
    udpThread_ = std::thread([this] { ServeUdp(); });
    tcpThread_ = std::thread([this] { ServeTcp(); });
    senderThread_ = std::thread([this] { SendDelayed(); });
}

// tcpThread_ is joined before connections_ is walked, as that thread appends to it. The sockets
// are closed last, when no thread can still use them. Answers still in the queue are dropped.
TFakeDnsServer::~TFakeDnsServer() {
    stop_ = true;
    delayedChanged_.notify_all();
    udpThread_.join();
    tcpThread_.join();
    senderThread_.join();
    for (std::thread& connection : connections_) {
        connection.join();
    }
    close(udp_);
    close(tcp_);
}

// Replaces the whole entry of the name. It may be called while the server runs; later lookups see
// the new entry.
void TFakeDnsServer::Set(const std::string& Name, RName Entry) {
    const std::lock_guard lock(mutex_);
    names_[Normal(Name)] = std::move(Entry);
}

void TFakeDnsServer::SetUdpLimit(size_t Octets) {
    const std::lock_guard lock(mutex_);
    udpLimit_ = Octets;
}

std::string TFakeDnsServer::Address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// The most UDP answers that waited in the queue at one time. A client that awaits each answer
// before its next query keeps it at 1; parallel queries raise it. TCP is not counted.
size_t TFakeDnsServer::MostPending() const {
    const std::lock_guard lock(mutex_);
    return mostPending_;
}

// Names are in their normal form, with the type as a number, in the order the queries were
// handled. A query left unanswered by a Silent entry is listed too; one with a malformed question
// is not.
std::vector<std::pair<std::string, int>> TFakeDnsServer::Asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
}

// An empty result means that nothing is to be sent: the query was shorter than a header, or its
// name is set to Silent.
std::vector<uint8_t> TFakeDnsServer::Answer(const uint8_t* Query, size_t Length, bool Udp) {
    if (Length < kHeaderSize) {
        return {};
    }
    ++queries_;
    size_t offset = kHeaderSize;
    const std::optional<std::string> name = ReadName(Query, Length, offset);
    std::vector<uint8_t> out(Query, Query + 4);               // ID and the flags we answer from
    out[2] = static_cast<uint8_t>(0x84 | (Query[2] & 0x01));  // QR, AA, RD copied
    out[3] = 0x80;                                            // RA
    // The 4 octets after the name are the question's type and class.
    if (!name || offset + 4 > Length) {
        out[3] |= kRcodeFormErr;
        // The answer is the bare header with all four counts zero.
        out.resize(kHeaderSize, 0);
        return out;
    }
    const uint16_t type = static_cast<uint16_t>((Query[offset] << 8) | Query[offset + 1]);
    const std::string asked = Normal(*name);
    std::vector<uint8_t> answers;
    uint16_t count = 0;
    size_t limit = 0;
    {
        // Held until the records are built, because found and entry refer into names_, which Set
        // may change from the test's thread.
        const std::lock_guard lock(mutex_);
        // Logged before the lookup, so unknown names appear in Asked as well. A query repeated
        // over TCP after a truncated answer appears twice.
        asked_.emplace_back(asked, type);
        limit = udpLimit_;
        std::string owner = asked;
        auto found = names_.find(owner);
        if (found == names_.end() || found->second.Answer == TAnswer::NxDomain) {
            out[3] |= kRcodeNxDomain;
        } else if (found->second.Answer == TAnswer::Silent) {
            return {};
        } else if (found->second.Answer == TAnswer::ServFail) {
            out[3] |= kRcodeServFail;
        } else {
            // RFC 1034 §4.3.2: the CNAME first, then the target's records, in the answer.
            if (!found->second.Cname.empty() && type != kTypeCname) {
                std::vector<uint8_t> target;
                PutName(target, found->second.Cname);
                PutRecord(answers, owner, kTypeCname, target);
                ++count;
                owner = Normal(found->second.Cname);
                // One step is followed: a Cname or an Answer set for the target itself is not
                // looked at. A target missing from the table leaves the CNAME record alone in the
                // answer, without an error code.
                found = names_.find(owner);
            }
            if (found != names_.end()) {
                // A name that has no record of the type asked keeps count as it was and gets no
                // error code, which tells the client that the name exists without such data.
                const RName& entry = found->second;
                if (type == kTypeA) {
                    for (const std::string& address : entry.A) {
                        PutRecord(answers, owner, kTypeA, AddressData(AF_INET, address));
                        ++count;
                    }
                } else if (type == kTypeAaaa) {
                    for (const std::string& address : entry.Aaaa) {
                        PutRecord(answers, owner, kTypeAaaa, AddressData(AF_INET6, address));
                        ++count;
                    }
                } else if (type == kTypeMx) {
                    for (const auto& [preference, host] : entry.Mx) {
                        std::vector<uint8_t> data;
                        Put16(data, preference);
                        PutName(data, host);
                        PutRecord(answers, owner, kTypeMx, data);
                        ++count;
                    }
                }
            }
        }
    }
    Put16(out, 1);      // QDCOUNT
    Put16(out, count);  // ANCOUNT
    Put16(out, 0);
    Put16(out, 0);
    // Copied as the client sent it, letter case included.
    out.insert(out.end(), Query + kHeaderSize, Query + offset + 4);  // the question
    // out holds header and question here, so the limit is for the whole message. For "example.com"
    // these take 12 + 17 = 29 octets and an A record 27: under a limit of 512, 17 records fit
    // (488) and 18 do not (515).
    if (Udp && out.size() + answers.size() > limit) {
        out[2] |= 0x02;  // TC: the whole answer goes over TCP
        // Octets 6 and 7 are ANCOUNT, which must be zero again as no record follows.
        out[6] = 0;
        out[7] = 0;
        return out;
    }
    out.insert(out.end(), answers.begin(), answers.end());
    return out;
}

void TFakeDnsServer::ServeUdp() {
    std::array<uint8_t, 4096> buffer{};
    while (!stop_.load()) {
        pollfd fd{udp_, POLLIN, 0};
        if (poll(&fd, 1, kPollMs) <= 0) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const ssize_t got = recvfrom(udp_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&peer), &peerLength);
        if (got <= 0) {
            continue;
        }
        std::vector<uint8_t> answer = Answer(buffer.data(), static_cast<size_t>(got), true);
        if (answer.empty()) {
            continue;
        }
        const auto* peerBytes = reinterpret_cast<const uint8_t*>(&peer);
        const std::lock_guard lock(mutex_);
        // Queued with a due time instead of slept on, so this thread goes on reading and queries
        // sent together are delayed side by side. The sender's address travels along as raw octets
        // for sendto.
        delayed_.push_back({std::chrono::steady_clock::now() + delay_, std::move(answer),
                            std::vector<uint8_t>(peerBytes, peerBytes + sizeof peer)});
        mostPending_ = std::max(mostPending_, delayed_.size());
        delayedChanged_.notify_all();
    }
}

void TFakeDnsServer::SendDelayed() {
    std::unique_lock lock(mutex_);
    while (!stop_.load()) {
        if (delayed_.empty()) {
            // The wait releases the lock, so ServeUdp can add to the queue. It is bounded because
            // stop_ is set without the lock, and a notification sent just before the wait would be
            // missed.
            delayedChanged_.wait_for(lock, std::chrono::milliseconds(kPollMs));
            continue;
        }
        const auto first =
            std::min_element(delayed_.begin(), delayed_.end(),
                             [](const RDelayed& a, const RDelayed& b) { return a.Due < b.Due; });
        if (first->Due > std::chrono::steady_clock::now()) {
            // An answer due in 50 ms is waited for in steps of at most 20 ms, with a look at stop_
            // after each.
            delayedChanged_.wait_until(
                lock, std::min(first->Due, std::chrono::steady_clock::now() +
                                               std::chrono::milliseconds(kPollMs)));
            continue;
        }
        // Taken out before the erase, which ends the life of the element first points to.
        const RDelayed due = std::move(*first);
        delayed_.erase(first);
        sendto(udp_, due.Message.data(), due.Message.size(), 0,
               reinterpret_cast<const sockaddr*>(due.Peer.data()),
               static_cast<socklen_t>(due.Peer.size()));
    }
}

void TFakeDnsServer::ServeTcp() {
    while (!stop_.load()) {
        pollfd fd{tcp_, POLLIN, 0};
        if (poll(&fd, 1, kPollMs) <= 0) {
            continue;
        }
        const int connection = accept(tcp_, nullptr, nullptr);
        if (connection >= 0) {
            // A thread for each connection keeps a slow or idle one from holding up the others.
            // Until it is joined, this thread alone touches connections_.
            connections_.emplace_back([this, connection] { ServeTcpConnection(connection); });
        }
    }
}

void TFakeDnsServer::ServeTcpConnection(int Socket) {
    std::array<uint8_t, 2> length{};
    while (ReadFully(Socket, length.data(), length.size(), stop_)) {
        // Over TCP each message follows its length in two octets, high one first: 01 02 announces
        // 258.
        std::vector<uint8_t> query(static_cast<size_t>((length[0] << 8) | length[1]));
        if (!ReadFully(Socket, query.data(), query.size(), stop_)) {
            break;
        }
        ++tcpQueries_;
        // Delays this connection alone; its queries are answered one after another. The table is
        // read after the delay, while over UDP it is read on arrival.
        std::this_thread::sleep_for(delay_);
        const std::vector<uint8_t> answer = Answer(query.data(), query.size(), false);
        if (answer.empty()) {
            // The connection stays open, so the client waits without a reply, as over UDP.
            continue;
        }
        std::vector<uint8_t> framed;
        Put16(framed, static_cast<uint16_t>(answer.size()));
        framed.insert(framed.end(), answer.begin(), answer.end());
        // If the client has closed the connection, MSG_NOSIGNAL makes send fail instead of raising
        // SIGPIPE, which by default would end the test process.
        if (send(Socket, framed.data(), framed.size(), MSG_NOSIGNAL) < 0) {
            break;
        }
    }
    close(Socket);
}

}  // namespace mercaro::testing

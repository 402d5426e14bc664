#include "fetch/ut_DnsResolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/ut_Resolve.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

// Query classes and types of RFC 1035 §3.2.2–3.2.4 and RFC 3596 §2.1.
constexpr int kClassIn = 1;
constexpr int kTypeA = 1;
constexpr int kTypeMx = 15;
constexpr int kTypeAaaa = 28;
// Addresses read from one answer; a mail host with more is served by these.
constexpr int kMaxAddressesRead = 32;
// The longest the loop sleeps between looks at the stop request.
constexpr suseconds_t kStopCheckUs = 50'000;

// A host as the answers name it: lower case, no trailing dot; the root is empty.
std::string HostName(const char* Name) {
    std::string host = AsciiLowerCase(Name == nullptr ? "" : Name);
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    return host;
}

bool IsIpLiteral(const std::string& Text) {
    std::array<unsigned char, sizeof(in6_addr)> buffer{};
    return inet_pton(AF_INET, Text.c_str(), buffer.data()) == 1 ||
           inet_pton(AF_INET6, Text.c_str(), buffer.data()) == 1;
}

// "HOST", "HOST:PORT", "[V6]" or "[V6]:PORT" with an address for HOST; the form c-ares reads.
std::optional<std::string> ServerItem(std::string_view Item) {
    std::string host;
    std::string port;
    if (Item.starts_with('[')) {
        const size_t close = Item.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = std::string(Item.substr(1, close - 1));
        const std::string_view rest = Item.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) {
                return std::nullopt;
            }
            port = std::string(rest.substr(1));
        }
    } else if (std::count(Item.begin(), Item.end(), ':') == 1) {
        const size_t colon = Item.find(':');
        host = std::string(Item.substr(0, colon));
        port = std::string(Item.substr(colon + 1));
    } else {
        host = std::string(Item);
    }
    if (!IsIpLiteral(host)) {
        return std::nullopt;
    }
    if (!port.empty()) {
        if (port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        const int number = std::atoi(port.c_str());
        if (number < 1 || number > 65535) {
            return std::nullopt;
        }
    }
    const bool v6 = host.find(':') != std::string::npos;
    std::string item = v6 ? "[" + host + "]" : host;
    if (!port.empty()) {
        item += ":" + port;
    }
    return item;
}

void InitLibraryOnce() {
    static std::once_flag once;
    static int status = ARES_SUCCESS;
    std::call_once(once, [] { status = ares_library_init(ARES_LIB_INIT_ALL); });
    if (status != ARES_SUCCESS) {
        throw EDnsError(std::string("cannot start c-ares: ") + ares_strerror(status));
    }
}

TDnsStatus StatusOf(int AresStatus) {
    switch (AresStatus) {
        case ARES_SUCCESS:
            return TDnsStatus::Ok;
        case ARES_ENOTFOUND:
            return TDnsStatus::NoDomain;
        case ARES_ENODATA:
            return TDnsStatus::NoData;
        default:
            return TDnsStatus::Failure;
    }
}

std::string ReasonOf(int AresStatus) {
    return AresStatus == ARES_SUCCESS ? std::string() : std::string(ares_strerror(AresStatus));
}

RMxAnswer ReadMx(int Status, const unsigned char* Answer, int Length) {
    RMxAnswer result;
    if (Status != ARES_SUCCESS) {
        result.Status = StatusOf(Status);
        result.Reason = ReasonOf(Status);
        return result;
    }
    ares_mx_reply* replies = nullptr;
    const int parsed = ares_parse_mx_reply(Answer, Length, &replies);
    if (parsed != ARES_SUCCESS) {
        result.Status = parsed == ARES_ENODATA ? TDnsStatus::NoData : TDnsStatus::Failure;
        result.Reason = ReasonOf(parsed);
        return result;
    }
    for (const ares_mx_reply* reply = replies; reply != nullptr; reply = reply->next) {
        result.Records.push_back({reply->priority, HostName(reply->host)});
    }
    ares_free_data(replies);
    result.Status = result.Records.empty() ? TDnsStatus::NoData : TDnsStatus::Ok;
    return result;
}

RAddressAnswer ReadAddresses(int Type, int Status, const unsigned char* Answer, int Length) {
    RAddressAnswer result;
    if (Status != ARES_SUCCESS) {
        result.Status = StatusOf(Status);
        result.Reason = ReasonOf(Status);
        return result;
    }
    std::array<char, INET6_ADDRSTRLEN> text{};
    int count = kMaxAddressesRead;
    int parsed = ARES_SUCCESS;
    if (Type == kTypeA) {
        std::array<ares_addrttl, kMaxAddressesRead> addresses{};
        parsed = ares_parse_a_reply(Answer, Length, nullptr, addresses.data(), &count);
        for (int i = 0; parsed == ARES_SUCCESS && i < count; ++i) {
            inet_ntop(AF_INET, &addresses[static_cast<size_t>(i)].ipaddr, text.data(), text.size());
            result.Addresses.emplace_back(text.data());
        }
    } else {
        std::array<ares_addr6ttl, kMaxAddressesRead> addresses{};
        parsed = ares_parse_aaaa_reply(Answer, Length, nullptr, addresses.data(), &count);
        for (int i = 0; parsed == ARES_SUCCESS && i < count; ++i) {
            inet_ntop(AF_INET6, &addresses[static_cast<size_t>(i)].ip6addr, text.data(),
                      text.size());
            result.Addresses.emplace_back(text.data());
        }
    }
    if (parsed != ARES_SUCCESS) {
        result.Status = parsed == ARES_ENODATA ? TDnsStatus::NoData : TDnsStatus::Failure;
        result.Reason = ReasonOf(parsed);
        return result;
    }
    result.Status = result.Addresses.empty() ? TDnsStatus::NoData : TDnsStatus::Ok;
    return result;
}

// The A and AAAA answers of one host, joined once both are in.
RAddressAnswer JoinAddressAnswers(const RAddressAnswer& V4, const RAddressAnswer& V6) {
    RAddressAnswer joined;
    joined.Addresses = V4.Addresses;
    joined.Addresses.insert(joined.Addresses.end(), V6.Addresses.begin(), V6.Addresses.end());
    if (!joined.Addresses.empty()) {
        joined.Status = TDnsStatus::Ok;
    } else if (V4.Status == TDnsStatus::NoDomain || V6.Status == TDnsStatus::NoDomain) {
        joined.Status = TDnsStatus::NoDomain;
    } else if (V4.Status == TDnsStatus::NoData && V6.Status == TDnsStatus::NoData) {
        joined.Status = TDnsStatus::NoData;
    } else {
        joined.Status = TDnsStatus::Failure;
        joined.Reason = V4.Status == TDnsStatus::Failure ? V4.Reason : V6.Reason;
    }
    return joined;
}

std::mutex& ProgramServersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& ProgramServers() {
    static std::vector<std::string> servers;
    return servers;
}

// The answer for names that need no query: IP literals, "localhost", and every name while
// the override file is in force (its address, or a refusal). Counts a refusal once.
std::optional<RAddressAnswer> KnownAnswer(const std::string& Host) {
    if (IsIpLiteral(Host)) {
        return RAddressAnswer{TDnsStatus::Ok, {Host}, {}};
    }
    const RHostRoute route = RouteHostLookup(Host);
    if (route.Route == THostRoute::Mapped) {
        return RAddressAnswer{TDnsStatus::Ok, {route.Address}, {}};
    }
    if (route.Route == THostRoute::Refused) {
        return RAddressAnswer{TDnsStatus::Failure,
                              {},
                              "'" + Host + "' is not in the " + kResolveOverrideVariable + " file"};
    }
    if (AsciiLowerCase(Host) == "localhost") {
        return RAddressAnswer{TDnsStatus::Ok, {"127.0.0.1", "::1"}, {}};
    }
    return std::nullopt;
}

}  // namespace

void SetDnsServers(std::vector<std::string> Servers) {
    const std::lock_guard lock(ProgramServersMutex());
    ProgramServers() = std::move(Servers);
}

RDnsConfig ProgramDnsConfig() {
    RDnsConfig config;
    {
        const std::lock_guard lock(ProgramServersMutex());
        config.Servers = ProgramServers();
    }
    const char* variable = std::getenv(kDnsServersVariable);
    if (variable != nullptr && *variable != '\0') {
        try {
            config.Servers = ParseDnsServers(variable);
        } catch (const EDnsError&) {
            // A bad variable leaves the settings' servers; the commands that read it say why.
        }
    }
    return config;
}

std::vector<std::string> ParseDnsServers(std::string_view Text) {
    std::vector<std::string> servers;
    size_t start = 0;
    while (start <= Text.size()) {
        const size_t end = Text.find_first_of(", \t", start);
        const std::string_view item = Text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!item.empty()) {
            std::optional<std::string> server = ServerItem(item);
            if (!server) {
                throw EDnsError("'" + std::string(item) +
                                "' is no DNS server address (ADDRESS or ADDRESS:PORT)");
            }
            servers.push_back(std::move(*server));
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return servers;
}

std::vector<std::string> ChooseDnsServers(const std::vector<std::string>& CommandLine,
                                          std::string_view Setting) {
    if (!CommandLine.empty()) {
        return CommandLine;
    }
    const char* variable = std::getenv(kDnsServersVariable);
    if (variable != nullptr && *variable != '\0') {
        return ParseDnsServers(variable);
    }
    return ParseDnsServers(Setting);
}

class TDnsResolver::TImpl {
public:
    explicit TImpl(RDnsConfig Config) : config_(std::move(Config)) {
        InitLibraryOnce();
        for (std::string& server : config_.Servers) {
            std::optional<std::string> item = ServerItem(server);
            if (!item) {
                throw EDnsError("'" + server + "' is no DNS server address");
            }
            server = std::move(*item);
        }
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // With names answered from the override file, a query to the system's servers would
        // be the one lookup that leaves the machine.
        offline_ = config_.Servers.empty() && ActiveResolveOverride() != nullptr;
        ares_options options{};
        options.timeout = static_cast<int>(std::max<int64_t>(config_.TimeOut.count(), 1));
        options.tries = std::max(config_.Tries, 1);
        options.sock_state_cb = &TImpl::OnSocketState;
        options.sock_state_cb_data = this;
        // The hosts file, then DNS, as the system's own lookup goes (for LookUpIpv4).
        std::string lookups = "fb";
        options.lookups = lookups.data();
        const int mask =
            ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB | ARES_OPT_LOOKUPS;
        const int status = ares_init_options(&channel_, &options, mask);
        if (status != ARES_SUCCESS) {
            throw EDnsError(std::string("cannot start the resolver: ") + ares_strerror(status));
        }
        if (!config_.Servers.empty()) {
            std::string csv;
            for (const std::string& server : config_.Servers) {
                csv += (csv.empty() ? "" : ",") + server;
            }
            const int set = ares_set_servers_ports_csv(channel_, csv.c_str());
            if (set != ARES_SUCCESS) {
                ares_destroy(channel_);
                throw EDnsError("cannot use the DNS servers '" + csv + "': " + ares_strerror(set));
            }
        }
    }

    ~TImpl() {
        destroying_ = true;
        ares_destroy(channel_);
        if (wake_ >= 0) {
            close(wake_);
        }
    }
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    using TRawDone = std::function<void(int Status, const unsigned char* Answer, int Length)>;

    void Query(std::string Name, int Type, TRawDone Done) {
        waiting_.push_back({std::move(Name), Type, std::move(Done), false});
    }

    using TIpv4Done = std::function<void(int Status, const ares_addrinfo* Result)>;
    void QueryIpv4(std::string Name, TIpv4Done Done) {
        RWaiting waiting{std::move(Name), 0, {}, true};
        waiting.Ipv4Done = std::move(Done);
        waiting_.push_back(std::move(waiting));
    }

    void Post(std::function<void()> Work) {
        {
            const std::lock_guard lock(postMutex_);
            posted_.push_back(std::move(Work));
        }
        Wake();
    }

    void Serve(const std::stop_token& Stop) {
        const std::stop_callback wakeOnStop(Stop, [this] { Wake(); });
        while (!Stop.stop_requested()) {
            std::deque<std::function<void()>> work;
            {
                const std::lock_guard lock(postMutex_);
                work.swap(posted_);
            }
            for (std::function<void()>& item : work) {
                item();
            }
            while (!ready_.empty()) {
                std::function<void()> answer = std::move(ready_.front());
                ready_.pop_front();
                answer();
            }
            SendWaiting();
            Wait();
        }
        stopped_ = true;
        ares_cancel(channel_);
        stopped_ = false;
    }

    void Ready(std::function<void()> Answer) { ready_.push_back(std::move(Answer)); }

    void Run(const std::stop_token& Stop) {
        while (!ready_.empty() || !waiting_.empty() || inFlight_ > 0) {
            while (!ready_.empty()) {
                std::function<void()> answer = std::move(ready_.front());
                ready_.pop_front();
                answer();
            }
            SendWaiting();
            if (inFlight_ == 0) {
                continue;
            }
            if (Stop.stop_requested()) {
                stopped_ = true;
                ares_cancel(channel_);
                continue;
            }
            Wait();
        }
        stopped_ = false;
    }

    [[nodiscard]] int64_t Sent() const { return sent_; }
    [[nodiscard]] bool Offline() const { return offline_; }

private:
    struct RWaiting {
        std::string Name;
        int Type = 0;
        TRawDone Done;
        bool Ipv4 = false;
        TIpv4Done Ipv4Done{};
    };
    struct RInFlight {
        TImpl* Owner = nullptr;
        TRawDone Done;
        TIpv4Done Ipv4Done{};
    };

    void Wake() {
        if (wake_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
        }
    }

    void SendWaiting() {
        while (!waiting_.empty() && inFlight_ < std::max<size_t>(config_.MaxInFlight, 1)) {
            RWaiting next = std::move(waiting_.front());
            waiting_.pop_front();
            if (stopped_) {
                if (next.Ipv4) {
                    next.Ipv4Done(ARES_ECANCELLED, nullptr);
                } else {
                    next.Done(ARES_ECANCELLED, nullptr, 0);
                }
                continue;
            }
            // c-ares holds the pointer until it calls back, exactly once (also on destroy).
            auto query = std::make_unique<RInFlight>(
                RInFlight{this, std::move(next.Done), std::move(next.Ipv4Done)});
            ++inFlight_;
            ++sent_;
            if (next.Ipv4) {
                ares_addrinfo_hints hints{};
                hints.ai_family = AF_INET;
                ares_getaddrinfo(channel_, next.Name.c_str(), nullptr, &hints, &TImpl::OnAddrInfo,
                                 query.release());
            } else {
                ares_query(channel_, next.Name.c_str(), kClassIn, next.Type, &TImpl::OnAnswer,
                           query.release());
            }
        }
    }

    void Wait() {
        std::vector<pollfd> fds;
        fds.reserve(sockets_.size() + 1);
        for (const auto& [fd, events] : sockets_) {
            fds.push_back({fd, events, 0});
        }
        if (wake_ >= 0) {
            fds.push_back({wake_, POLLIN, 0});
        }
        timeval limit{0, kStopCheckUs};
        timeval next{};
        const timeval* wait = ares_timeout(channel_, &limit, &next);
        const int ms = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
        const int ready = poll(fds.data(), fds.size(), ms);
        if (ready <= 0) {
            ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            return;
        }
        for (const pollfd& fd : fds) {
            if (fd.fd == wake_) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
                continue;
            }
            const bool readable = (fd.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            const bool writable = (fd.revents & POLLOUT) != 0;
            if (readable || writable) {
                ares_process_fd(channel_, readable ? fd.fd : ARES_SOCKET_BAD,
                                writable ? fd.fd : ARES_SOCKET_BAD);
            }
        }
    }

    static void OnSocketState(void* Data, ares_socket_t Socket, int Readable, int Writable) {
        auto* self = static_cast<TImpl*>(Data);
        if (Readable == 0 && Writable == 0) {
            self->sockets_.erase(Socket);
            return;
        }
        self->sockets_[Socket] =
            static_cast<short>((Readable != 0 ? POLLIN : 0) | (Writable != 0 ? POLLOUT : 0));
    }

    static void OnAnswer(void* Arg, int Status, int /*Timeouts*/, unsigned char* Answer,
                         int Length) {
        const std::unique_ptr<RInFlight> query(static_cast<RInFlight*>(Arg));
        TImpl& self = *query->Owner;
        --self.inFlight_;
        if (self.destroying_) {
            return;
        }
        query->Done(Status, Answer, Length);
    }

    static void OnAddrInfo(void* Arg, int Status, int /*Timeouts*/, ares_addrinfo* Result) {
        const std::unique_ptr<RInFlight> query(static_cast<RInFlight*>(Arg));
        const std::unique_ptr<ares_addrinfo, decltype(&ares_freeaddrinfo)> result(
            Result, &ares_freeaddrinfo);
        TImpl& self = *query->Owner;
        --self.inFlight_;
        if (self.destroying_) {
            return;
        }
        query->Ipv4Done(Status, result.get());
    }

    RDnsConfig config_;
    ares_channel channel_ = nullptr;
    std::mutex postMutex_;
    std::deque<std::function<void()>> posted_;
    int wake_ = -1;
    std::deque<RWaiting> waiting_;
    std::deque<std::function<void()>> ready_;
    std::unordered_map<ares_socket_t, short> sockets_;
    size_t inFlight_ = 0;
    int64_t sent_ = 0;
    bool offline_ = false;
    bool stopped_ = false;
    bool destroying_ = false;
};

TDnsResolver::TDnsResolver(RDnsConfig Config) : impl_(std::make_unique<TImpl>(std::move(Config))) {}

TDnsResolver::~TDnsResolver() = default;

void TDnsResolver::LookUpMx(std::string_view Domain, TMxCallback Done) {
    if (impl_->Offline()) {
        impl_->Ready([done = std::move(Done)] {
            done(RMxAnswer{
                TDnsStatus::Failure,
                {},
                std::string(kResolveOverrideVariable) + " is set and no DNS server is configured"});
        });
        return;
    }
    impl_->Query(std::string(Domain), kTypeMx,
                 [done = std::move(Done)](int Status, const unsigned char* Answer, int Length) {
                     done(ReadMx(Status, Answer, Length));
                 });
}

void TDnsResolver::LookUpAddresses(std::string_view Host, TAddressCallback Done) {
    const std::string host(Host);
    if (std::optional<RAddressAnswer> known = KnownAnswer(host)) {
        impl_->Ready([done = std::move(Done), answer = std::move(*known)] { done(answer); });
        return;
    }
    struct RBoth {
        std::optional<RAddressAnswer> V4;
        std::optional<RAddressAnswer> V6;
        TAddressCallback Done;
    };
    auto both = std::make_shared<RBoth>();
    both->Done = std::move(Done);
    auto finish = [both] {
        if (both->V4 && both->V6) {
            both->Done(JoinAddressAnswers(*both->V4, *both->V6));
        }
    };
    impl_->Query(host, kTypeA, [both, finish](int Status, const unsigned char* Answer, int Length) {
        both->V4 = ReadAddresses(kTypeA, Status, Answer, Length);
        finish();
    });
    impl_->Query(host, kTypeAaaa,
                 [both, finish](int Status, const unsigned char* Answer, int Length) {
                     both->V6 = ReadAddresses(kTypeAaaa, Status, Answer, Length);
                     finish();
                 });
}

void TDnsResolver::Run(std::stop_token Stop) {
    impl_->Run(Stop);
}

void TDnsResolver::LookUpIpv4(std::string_view Host, TAddressCallback Done) {
    const std::string host(Host);
    if (std::optional<RAddressAnswer> known = KnownAnswer(host)) {
        // Only the IPv4 part counts here.
        std::erase_if(known->Addresses, [](const std::string& Address) {
            return Address.find(':') != std::string::npos;
        });
        if (known->Status == TDnsStatus::Ok && known->Addresses.empty()) {
            known->Status = TDnsStatus::NoData;
        }
        impl_->Ready([done = std::move(Done), answer = std::move(*known)] { done(answer); });
        return;
    }
    impl_->QueryIpv4(host, [done = std::move(Done)](int Status, const ares_addrinfo* Result) {
        RAddressAnswer answer;
        answer.Status = StatusOf(Status);
        answer.Reason = ReasonOf(Status);
        std::array<char, INET_ADDRSTRLEN> text{};
        for (const ares_addrinfo_node* node = Result != nullptr ? Result->nodes : nullptr;
             node != nullptr; node = node->ai_next) {
            if (node->ai_family == AF_INET && node->ai_addr != nullptr) {
                const auto* address = reinterpret_cast<const sockaddr_in*>(node->ai_addr);
                inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size());
                answer.Addresses.emplace_back(text.data());
            }
        }
        if (answer.Status == TDnsStatus::Ok && answer.Addresses.empty()) {
            answer.Status = TDnsStatus::NoData;
        }
        done(answer);
    });
}

void TDnsResolver::Serve(std::stop_token Stop) {
    impl_->Serve(Stop);
}

void TDnsResolver::Post(std::function<void()> Work) {
    impl_->Post(std::move(Work));
}

int64_t TDnsResolver::QueriesSent() const {
    return impl_->Sent();
}

}  // namespace mercaro

#include "tests/harvest/harvest_test_web.h"

#include <algorithm>
#include <stdexcept>

#include "core/ut_Text.h"
#include "fetch/ut_DownLoadHTML.h"

namespace mercaro::testing {

namespace {

// Enough workers that held pages never starve the other requests of a test.
constexpr size_t kServerThreads = 48;
constexpr auto kLongestHold = std::chrono::seconds(60);
constexpr auto kLongestInFlightWait = std::chrono::seconds(5);

bool IsDottedAddress(std::string_view Host) {
    return !Host.empty() && std::all_of(Host.begin(), Host.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::string HostWithoutPort(const std::string& Host) {
    return Host.substr(0, Host.find(':'));
}

}  // namespace

TServerRunner::TServerRunner(httplib::Server& Server, const std::string& Address, bool Secure)
    : server_(Server) {
    port_ = server_.bind_to_any_port(Address);
    if (port_ <= 0) {
        throw std::runtime_error("cannot bind " + Address);
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The server ignores stop() until its accept loop runs; an answer proves it does.
    const std::string base =
        (Secure ? "https://" : "http://") + Address + ":" + std::to_string(port_);
    httplib::Client client(base);
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(10, 0);
    if (!client.Get(kReadyPath)) {
        server_.stop();
        thread_.join();
        throw std::runtime_error("the test server at " + base + " does not answer");
    }
}

TServerRunner::~TServerRunner() {
    server_.stop();
    thread_.join();
}

TTestWeb::TTestWeb(std::string Address) : address_(std::move(Address)) {
    // httplib takes ownership of the queue it is handed.
    server_.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    // As a usual web server does: a connection serves a whole crawl, not five pages.
    server_.set_keep_alive_max_count(100);
    server_.set_keep_alive_timeout(1);
    server_.set_read_timeout(10, 0);
    server_.set_write_timeout(10, 0);
    server_.Get(".*",
                [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
    runner_ = std::make_unique<TServerRunner>(server_, address_);
}

TTestWeb::~TTestWeb() {
    ReleaseHeld();
    runner_.reset();
    SetDownloadResolveList({});
}

void TTestWeb::AddName(const std::string& Host, const std::string& Ip) {
    std::vector<std::string> entries = GetDownloadResolveList();
    // The usual ports as well: an absolute link without a port must not reach the system
    // resolver either (it then finds nothing listening on the server's address).
    for (const int port : {Port(), 80, 443}) {
        entries.push_back(Host + ":" + std::to_string(port) + ":" + address_);
    }
    SetDownloadResolveList(std::move(entries));
    std::lock_guard lock(mutex_);
    names_[Host] = Ip;
}

void TTestWeb::AddPage(const std::string& Host, const std::string& Path, TTestPage Page) {
    std::lock_guard lock(mutex_);
    pages_[Host + " " + Path] = std::move(Page);
}

std::string TTestWeb::HomePage(const std::string& Host) const {
    return Host + ":" + std::to_string(Port());
}

std::u16string TTestWeb::HomePage16(const std::string& Host) const {
    return Utf8ToText(HomePage(Host));
}

std::string TTestWeb::Url(const std::string& Host, const std::string& Path) const {
    return "http://" + HomePage(Host) + Path;
}

THostResolver TTestWeb::Resolver() {
    return [this](std::u16string_view Host) {
        const std::string host = TextToUtf8(Host);
        std::lock_guard lock(mutex_);
        ++resolverCalls_[host];
        if (IsDottedAddress(host)) {
            return Host.empty() ? std::u16string() : std::u16string(Host);
        }
        const auto found = names_.find(host);
        return found == names_.end() ? std::u16string() : Utf8ToText(found->second);
    };
}

int TTestWeb::ResolverCalls(const std::string& Host) const {
    std::lock_guard lock(mutex_);
    const auto found = resolverCalls_.find(Host);
    return found == resolverCalls_.end() ? 0 : found->second;
}

std::vector<std::string> TTestWeb::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> TTestWeb::Targets(const std::string& Host) const {
    std::vector<std::string> targets;
    for (const std::string& request : Requests()) {
        if (request.starts_with(Host + " ")) {
            targets.push_back(request.substr(Host.size() + 1));
        }
    }
    return targets;
}

int TTestWeb::RobotsRequests(const std::string& Host) const {
    std::lock_guard lock(mutex_);
    const auto found = robotsRequests_.find(Host);
    return found == robotsRequests_.end() ? 0 : found->second;
}

size_t TTestWeb::Connections(const std::string& Host) const {
    std::lock_guard lock(mutex_);
    const auto found = clientPorts_.find(Host);
    return found == clientPorts_.end() ? 0 : found->second.size();
}

int TTestWeb::MaxInFlight() const {
    std::lock_guard lock(mutex_);
    return maxInFlight_;
}

bool TTestWeb::WaitForRequests(size_t Count, std::chrono::milliseconds Timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, Timeout, [&] { return requests_.size() >= Count; });
}

void TTestWeb::ReleaseHeld() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

void TTestWeb::Handle(const httplib::Request& Req, httplib::Response& Res) {
    if (Req.path == TServerRunner::kReadyPath) {
        return;
    }
    const std::string host = HostWithoutPort(Req.get_header_value("Host"));
    std::unique_lock lock(mutex_);
    if (Req.path == "/robots.txt") {
        ++robotsRequests_[host];
        const auto robots = pages_.find(host + " " + Req.path);
        if (robots == pages_.end()) {
            Res.status = 404;
        } else {
            Res.set_content(robots->second.Body, "text/plain");
        }
        return;
    }
    requests_.push_back(host + " " + Req.target);
    clientPorts_[host].insert(Req.remote_port);
    maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
    changed_.notify_all();
    const auto found = pages_.find(host + " " + Req.path);
    if (found == pages_.end()) {
        --inFlight_;
        Res.status = 404;
        return;
    }
    const TTestPage page = found->second;
    if (page.Held) {
        changed_.wait_for(lock, kLongestHold, [&] { return released_; });
    }
    if (page.WaitForInFlight > 0) {
        changed_.wait_for(lock, kLongestInFlightWait,
                          [&] { return maxInFlight_ >= page.WaitForInFlight || released_; });
    }
    lock.unlock();
    if (page.Delay.count() > 0) {
        std::this_thread::sleep_for(page.Delay);
    }
    Res.set_content(page.Body, "text/html");
    lock.lock();
    --inFlight_;
}

TMessageLog::TMessageLog()
    : target_(std::make_shared<TCallbackMessageTarget>([this](TMessage& Msg) { Record(Msg); })) {}

void TMessageLog::Record(TMessage& Msg) {
    TSeenMessage seen{.Msg = Msg.Msg, .WParam = Msg.WParam, .LParam = Msg.LParam, .Event = {}};
    seen.Event = TakeHarvestEvent(Msg);
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(seen));
    }
    arrived_.notify_all();
}

std::vector<TSeenMessage> TMessageLog::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

bool TMessageLog::WaitFor(TMessageId Msg, std::chrono::milliseconds Timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, Timeout, [&] {
        return std::any_of(messages_.begin(), messages_.end(),
                           [&](const TSeenMessage& m) { return m.Msg == Msg; });
    });
}

std::vector<RHarvestRowState> TMessageLog::StateEvents(int32_t Row) const {
    std::vector<RHarvestRowState> states;
    for (const TSeenMessage& m : Messages()) {
        if (const auto* state = m.As<RHarvestRowState>(); state != nullptr && state->Row == Row) {
            states.push_back(*state);
        }
    }
    return states;
}

std::vector<THarvestRowState> TMessageLog::States(int32_t Row) const {
    std::vector<THarvestRowState> states;
    for (const RHarvestRowState& state : StateEvents(Row)) {
        states.push_back(state.State);
    }
    return states;
}

std::vector<std::u16string> TMessageLog::Pages(int32_t Row) const {
    std::vector<std::u16string> pages;
    for (const TSeenMessage& m : Messages()) {
        if (const auto* page = m.As<RHarvestPage>(); page != nullptr && page->Row == Row) {
            pages.push_back(page->Url);
        }
    }
    return pages;
}

std::vector<std::u16string> TMessageLog::Addresses(int32_t Row) const {
    std::vector<std::u16string> addresses;
    for (const TSeenMessage& m : Messages()) {
        if (const auto* address = m.As<RHarvestAddress>();
            address != nullptr && address->Row == Row) {
            addresses.push_back(address->Address);
        }
    }
    return addresses;
}

size_t TMessageLog::Count(TMessageId Msg) const {
    const auto all = Messages();
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [&](const TSeenMessage& m) { return m.Msg == Msg; }));
}

std::vector<std::u16string> Texts(std::initializer_list<const char*> Utf8) {
    std::vector<std::u16string> texts;
    for (const char* text : Utf8) {
        texts.push_back(Utf8ToText(text));
    }
    return texts;
}

}  // namespace mercaro::testing

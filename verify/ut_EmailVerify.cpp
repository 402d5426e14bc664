#include "verify/ut_EmailVerify.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

// RFC 5321 §4.5.3.1: local part, domain, and the path with its brackets.
constexpr size_t kMaxLocalPart = 64;
constexpr size_t kMaxDomain = 255;
constexpr size_t kMaxAddress = 254;
constexpr size_t kMaxLabel = 63;
// The longest a machine name may be taken from the system.
constexpr size_t kHostNameBuffer = 256;

bool IsAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// RFC 5322 §3.2.3 atext.
bool IsAtext(char c) {
    return IsAlnum(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsDotAtom(std::string_view Text) {
    if (Text.empty() || Text.front() == '.' || Text.back() == '.' ||
        Text.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(Text.begin(), Text.end(), [](char c) { return c == '.' || IsAtext(c); });
}

bool IsDomainForm(std::string_view Domain) {
    if (Domain.empty() || Domain.size() > kMaxDomain) {
        return false;
    }
    size_t labels = 0;
    std::string_view last;
    size_t start = 0;
    while (start <= Domain.size()) {
        const size_t dot = Domain.find('.', start);
        const std::string_view label = Domain.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > kMaxLabel || label.front() == '-' ||
            label.back() == '-' || !std::all_of(label.begin(), label.end(), [](char c) {
                return IsAlnum(c) || c == '-';
            })) {
            return false;
        }
        ++labels;
        last = label;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    const bool numericEnd =
        std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
    return labels >= 2 && !numericEnd;
}

std::string DomainOf(std::string_view Address) {
    return AsciiLowerCase(Address.substr(Address.rfind('@') + 1));
}

std::string RandomMailbox(std::string_view Domain) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string local = "mercaro-check-";
    uint64_t bits = random();
    for (int i = 0; i < 16; ++i) {
        local += kDigits[bits & 0xf];
        bits >>= 4;
    }
    return local + "@" + std::string(Domain);
}

std::string MachineName() {
    std::array<char, kHostNameBuffer> name{};
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return AsciiLowerCase(name.data());
}

template <typename T>
std::optional<T> WholeNumber(const std::string& Text, T Low, T High) {
    T value{};
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || value < Low || value > High) {
        return std::nullopt;
    }
    return value;
}

// The words of the answers' text (RKnownDnsAnswer::Answer): a state line, a detail line, and
// one line per mail server ("preference host") or address.
constexpr std::string_view kMailKind = "mail";
constexpr std::string_view kHostKind = "host";
constexpr std::array<std::string_view, 4> kDnsStatusWords = {"ok", "no-domain", "no-data",
                                                             "failure"};

int64_t SecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= Text.size()) {
        const size_t end = Text.find('\n', start);
        lines.push_back(
            Text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

std::string OneLine(std::string Text) {
    std::replace(Text.begin(), Text.end(), '\n', ' ');
    return Text;
}

std::string Trimmed(const std::string& Text) {
    const size_t first = Text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string_view VerifyStateName(TVerifyState State) {
    switch (State) {
        case TVerifyState::Deliverable:
            return "deliverable";
        case TVerifyState::Undeliverable:
            return "undeliverable";
        case TVerifyState::Risky:
            return "risky";
        case TVerifyState::Unknown:
            break;
    }
    return "unknown";
}

std::string_view VerifyReasonName(TVerifyReason Reason) {
    static constexpr std::array<std::string_view, 12> kNames = {
        "ok",          "syntax",    "no-domain",       "null-mx",   "no-mail-server",
        "disposable",  "catch-all", "mailbox-refused", "temporary", "smtp-unreachable",
        "dns-failure", "not-probed"};
    return kNames.at(static_cast<size_t>(Reason));
}

bool IsDeliverableForm(std::string_view Address) {
    const size_t at = Address.rfind('@');
    if (at == std::string_view::npos || Address.size() > kMaxAddress) {
        return false;
    }
    const std::string_view local = Address.substr(0, at);
    return local.size() <= kMaxLocalPart && IsDotAtom(local) &&
           IsDomainForm(Address.substr(at + 1));
}

RVerifySettings ReadVerifySettings(const TVerifySettingLookup& Setting) {
    RVerifySettings settings;
    const std::string machine = MachineName();
    settings.Smtp.Helo = machine;
    settings.Smtp.MailFrom = "verify@" + machine;
    if (auto seconds = WholeNumber<int32_t>(Trimmed(Setting("GreetingTimeout")), 1, 300)) {
        settings.Smtp.GreetingTimeOut = std::chrono::seconds(*seconds);
    }
    if (auto seconds = WholeNumber<int32_t>(Trimmed(Setting("CommandTimeout")), 1, 600)) {
        settings.Smtp.CommandTimeOut = std::chrono::seconds(*seconds);
    }
    if (auto count = WholeNumber<int32_t>(Trimmed(Setting("ProbesPerMinute")), 1, 6000)) {
        settings.ProbesPerMinute = *count;
    }
    if (auto hours = WholeNumber<int32_t>(Trimmed(Setting("CacheHours")), 0, 24 * 365)) {
        settings.CacheLife = std::chrono::hours(*hours);
    }
    if (std::string helo = Trimmed(Setting("Helo")); IsDomainForm(helo) || helo == "localhost") {
        settings.Smtp.Helo = std::move(helo);
    }
    if (std::string from = Trimmed(Setting("MailFrom")); IsDeliverableForm(from)) {
        settings.Smtp.MailFrom = std::move(from);
    }
    return settings;
}

TEmailVerifier::TEmailVerifier(RVerifySettings Settings, TDisposableDomains Disposable)
    : settings_(std::move(Settings)), disposable_(std::move(Disposable)) {}

namespace {

constexpr std::array<std::string_view, 5> kDomainStateWords = {"mail", "no-domain", "null-mx",
                                                               "no-mail-server", "dns-failure"};

template <size_t N>
std::optional<size_t> WordIndex(const std::array<std::string_view, N>& Words,
                                std::string_view Word) {
    const auto found = std::find(Words.begin(), Words.end(), Word);
    return found == Words.end() ? std::nullopt
                                : std::optional<size_t>(static_cast<size_t>(found - Words.begin()));
}

}  // namespace

void TEmailVerifier::Recall(const std::vector<RKnownDnsAnswer>& Known) {
    const int64_t oldest =
        SecondsNow() -
        std::chrono::duration_cast<std::chrono::seconds>(settings_.CacheLife).count();
    for (const RKnownDnsAnswer& known : Known) {
        const std::vector<std::string> lines = Lines(known.Answer);
        if (known.LookedUpAt <= oldest || lines.size() < 2) {
            continue;
        }
        const std::string name = AsciiLowerCase(known.Name);
        if (known.Kind == kMailKind) {
            const std::optional<size_t> state = WordIndex(kDomainStateWords, lines[0]);
            if (!state) {
                continue;
            }
            RDomain domain{static_cast<TDomainState>(*state), {}, lines[1]};
            bool readable = true;
            for (size_t i = 2; i < lines.size() && readable; ++i) {
                const size_t blank = lines[i].find(' ');
                const std::optional<uint16_t> preference =
                    blank == std::string::npos
                        ? std::nullopt
                        : WholeNumber<uint16_t>(lines[i].substr(0, blank), 0, 65535);
                readable = preference && blank + 1 < lines[i].size();
                if (readable) {
                    domain.Hosts.push_back({*preference, lines[i].substr(blank + 1)});
                }
            }
            if (readable) {
                domains_[name] = std::move(domain);
                recalledDomains_.insert(name);
            }
        } else if (known.Kind == kHostKind) {
            const std::optional<size_t> status = WordIndex(kDnsStatusWords, lines[0]);
            if (!status) {
                continue;
            }
            RAddressAnswer answer{static_cast<TDnsStatus>(*status), {}, lines[1]};
            answer.Addresses.assign(lines.begin() + 2, lines.end());
            mailHosts_[name] = std::move(answer);
            recalledHosts_.insert(name);
        }
    }
}

std::vector<RKnownDnsAnswer> TEmailVerifier::Learnt() const {
    // The answers of this verifier's runs are as old as the run at most.
    const int64_t now = SecondsNow();
    std::vector<RKnownDnsAnswer> learnt;
    for (const auto& [name, domain] : domains_) {
        if (recalledDomains_.contains(name)) {
            continue;
        }
        std::string text = std::string(kDomainStateWords.at(static_cast<size_t>(domain.State))) +
                           "\n" + OneLine(domain.Detail);
        for (const RMxRecord& host : domain.Hosts) {
            text += "\n" + std::to_string(host.Preference) + " " + host.Host;
        }
        learnt.push_back({name, std::string(kMailKind), std::move(text), now});
    }
    for (const auto& [name, answer] : mailHosts_) {
        if (recalledHosts_.contains(name)) {
            continue;
        }
        std::string text = std::string(kDnsStatusWords.at(static_cast<size_t>(answer.Status))) +
                           "\n" + OneLine(answer.Reason);
        for (const std::string& address : answer.Addresses) {
            text += "\n" + address;
        }
        learnt.push_back({name, std::string(kHostKind), std::move(text), now});
    }
    return learnt;
}

void TEmailVerifier::LookUpDomains(const std::vector<std::string>& Domains,
                                   const std::stop_token& Stop) {
    TDnsResolver resolver(settings_.Dns);
    for (const std::string& domain : Domains) {
        resolver.LookUpMx(domain, [this, domain, &resolver](const RMxAnswer& Answer) {
            RDomain& entry = domains_[domain];
            entry.Detail = Answer.Reason;
            switch (Answer.Status) {
                case TDnsStatus::Ok: {
                    // RFC 7505: a lone MX of the root says the domain takes no mail.
                    std::vector<RMxRecord> hosts;
                    std::copy_if(Answer.Records.begin(), Answer.Records.end(),
                                 std::back_inserter(hosts),
                                 [](const RMxRecord& Record) { return !Record.Host.empty(); });
                    std::stable_sort(hosts.begin(), hosts.end(),
                                     [](const RMxRecord& a, const RMxRecord& b) {
                                         return a.Preference < b.Preference;
                                     });
                    entry.State = hosts.empty() ? TDomainState::NullMx : TDomainState::Mail;
                    entry.Hosts = std::move(hosts);
                    break;
                }
                case TDnsStatus::NoDomain:
                    entry.State = TDomainState::NoDomain;
                    break;
                case TDnsStatus::NoData:
                    // RFC 5321 §5.1: without MX the domain's own address is its mail host.
                    resolver.LookUpAddresses(domain, [this, domain](const RAddressAnswer& Hosts) {
                        RDomain& implicit = domains_[domain];
                        implicit.Detail = Hosts.Reason;
                        switch (Hosts.Status) {
                            case TDnsStatus::Ok:
                                implicit.State = TDomainState::Mail;
                                implicit.Hosts = {{0, domain}};
                                mailHosts_[domain] = Hosts;
                                break;
                            case TDnsStatus::NoDomain:
                                implicit.State = TDomainState::NoDomain;
                                break;
                            case TDnsStatus::NoData:
                                implicit.State = TDomainState::NoMailServer;
                                break;
                            case TDnsStatus::Failure:
                                implicit.State = TDomainState::DnsFailure;
                                break;
                        }
                    });
                    break;
                case TDnsStatus::Failure:
                    entry.State = TDomainState::DnsFailure;
                    break;
            }
        });
    }
    resolver.Run(Stop);
    dnsQueries_ += resolver.QueriesSent();
}

void TEmailVerifier::LookUpMailHosts(const std::set<std::string>& Domains,
                                     const std::stop_token& Stop) {
    TDnsResolver resolver(settings_.Dns);
    std::set<std::string> asked;
    for (const std::string& name : Domains) {
        const RDomain& domain = domains_.find(name)->second;
        for (const RMxRecord& host : domain.Hosts) {
            if (mailHosts_.contains(host.Host) || !asked.insert(host.Host).second) {
                continue;
            }
            resolver.LookUpAddresses(host.Host,
                                     [this, name = host.Host](const RAddressAnswer& Answer) {
                                         mailHosts_[name] = Answer;
                                     });
        }
    }
    resolver.Run(Stop);
    dnsQueries_ += resolver.QueriesSent();
}

std::optional<RVerdict> TEmailVerifier::Judge(const std::string& Address,
                                              const std::string& Domain) const {
    if (!IsDeliverableForm(Address)) {
        return RVerdict{TVerifyState::Undeliverable, TVerifyReason::Syntax, {}, {}};
    }
    const auto found = domains_.find(Domain);
    if (found == domains_.end()) {
        return RVerdict{TVerifyState::Unknown, TVerifyReason::DnsFailure, {}, "stopped"};
    }
    const RDomain& domain = found->second;
    const std::string preferred = domain.Hosts.empty() ? std::string() : domain.Hosts.front().Host;
    switch (domain.State) {
        case TDomainState::NoDomain:
            return RVerdict{
                TVerifyState::Undeliverable, TVerifyReason::NoDomain, {}, domain.Detail};
        case TDomainState::NullMx:
            return RVerdict{TVerifyState::Undeliverable, TVerifyReason::NullMx, {}, {}};
        case TDomainState::NoMailServer:
            return RVerdict{TVerifyState::Undeliverable, TVerifyReason::NoMailServer, {}, {}};
        case TDomainState::DnsFailure:
        case TDomainState::Mail:
            break;
    }
    if (disposable_.Contains(Domain)) {
        return RVerdict{TVerifyState::Risky, TVerifyReason::Disposable, preferred, {}};
    }
    if (domain.State == TDomainState::DnsFailure) {
        return RVerdict{TVerifyState::Unknown, TVerifyReason::DnsFailure, {}, domain.Detail};
    }
    if (!settings_.Probe) {
        return RVerdict{TVerifyState::Unknown, TVerifyReason::NotProbed, preferred, {}};
    }
    return std::nullopt;
}

std::vector<RMailHost> TEmailVerifier::MailHostsOf(const RDomain& Domain) const {
    thread_local std::mt19937 random{std::random_device{}()};
    std::vector<RMxRecord> order = Domain.Hosts;
    // Hosts of equal preference share the load in random order (RFC 5321 §5.1).
    for (auto first = order.begin(); first != order.end();) {
        const auto last = std::find_if(first, order.end(), [&first](const RMxRecord& Record) {
            return Record.Preference != first->Preference;
        });
        std::shuffle(first, last, random);
        first = last;
    }
    std::vector<RMailHost> hosts;
    for (const RMxRecord& record : order) {
        const auto found = mailHosts_.find(record.Host);
        hosts.push_back({record.Host, found == mailHosts_.end() ? std::vector<std::string>()
                                                                : found->second.Addresses});
    }
    return hosts;
}

void TEmailVerifier::ProbeAll(const std::vector<std::string>& Addresses,
                              std::vector<RVerdict>& Verdicts, const std::vector<size_t>& ToProbe,
                              const std::stop_token& Stop) {
    // A domain's addresses go to one thread, so that a mail host sees them one at a time.
    std::map<std::string, std::vector<size_t>> byDomain;
    for (const size_t index : ToProbe) {
        byDomain[DomainOf(Addresses[index])].push_back(index);
    }
    std::vector<const std::pair<const std::string, std::vector<size_t>>*> groups;
    groups.reserve(byDomain.size());
    for (const auto& group : byDomain) {
        groups.push_back(&group);
    }
    const auto spacing =
        std::chrono::milliseconds(2 * 60000 / std::max<int32_t>(settings_.ProbesPerMinute, 1));
    THostGate gate(1, spacing);
    std::atomic<size_t> next{0};
    std::mutex progressMutex;
    size_t probed = 0;
    const size_t base = Addresses.size() - ToProbe.size();
    auto work = [&] {
        for (size_t group = next++; group < groups.size() && !Stop.stop_requested();
             group = next++) {
            const std::string& domainName = groups[group]->first;
            const RDomain& domain = domains_.find(domainName)->second;
            for (const size_t index : groups[group]->second) {
                const RProbeResult result =
                    ProbeMailbox(MailHostsOf(domain), Addresses[index], RandomMailbox(domainName),
                                 settings_.Smtp, gate, Stop);
                RVerdict& verdict = Verdicts[index];
                verdict.MailHost = result.Host;
                verdict.Detail = result.Detail;
                switch (result.Outcome) {
                    case TProbeOutcome::Accepted:
                        verdict.State = TVerifyState::Deliverable;
                        verdict.Reason = TVerifyReason::Ok;
                        break;
                    case TProbeOutcome::CatchAll:
                        verdict.State = TVerifyState::Risky;
                        verdict.Reason = TVerifyReason::CatchAll;
                        break;
                    case TProbeOutcome::Refused:
                        verdict.State = TVerifyState::Undeliverable;
                        verdict.Reason = TVerifyReason::MailboxRefused;
                        break;
                    case TProbeOutcome::Temporary:
                        verdict.State = TVerifyState::Unknown;
                        verdict.Reason = TVerifyReason::Temporary;
                        break;
                    case TProbeOutcome::Unreachable:
                        verdict.State = TVerifyState::Unknown;
                        verdict.Reason = TVerifyReason::SmtpUnreachable;
                        break;
                }
                const std::lock_guard lock(progressMutex);
                ++probed;
                if (Progress) {
                    Progress(base + probed, Addresses.size());
                }
            }
        }
    };
    std::vector<std::jthread> threads;
    const size_t count =
        std::min<size_t>(groups.size(), static_cast<size_t>(std::max(settings_.ProbeThreads, 1)));
    threads.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        threads.emplace_back(work);
    }
}

std::vector<RVerdict> TEmailVerifier::Verify(const std::vector<std::string>& Addresses,
                                             const std::stop_token& Stop) {
    std::vector<std::string> newDomains;
    std::set<std::string, std::less<>> seen;
    for (const std::string& address : Addresses) {
        if (!IsDeliverableForm(address)) {
            continue;
        }
        std::string domain = DomainOf(address);
        if (!domains_.contains(domain) && seen.insert(domain).second) {
            newDomains.push_back(std::move(domain));
        }
    }
    LookUpDomains(newDomains, Stop);

    std::vector<RVerdict> verdicts(Addresses.size());
    std::vector<size_t> toProbe;
    for (size_t i = 0; i < Addresses.size(); ++i) {
        std::optional<RVerdict> verdict =
            Judge(Addresses[i], IsDeliverableForm(Addresses[i]) ? DomainOf(Addresses[i]) : "");
        if (verdict) {
            verdicts[i] = std::move(*verdict);
        } else {
            toProbe.push_back(i);
        }
    }
    if (Progress) {
        Progress(Addresses.size() - toProbe.size(), Addresses.size());
    }
    if (!toProbe.empty()) {
        std::set<std::string> probed;
        for (const size_t index : toProbe) {
            probed.insert(DomainOf(Addresses[index]));
        }
        LookUpMailHosts(probed, Stop);
        ProbeAll(Addresses, verdicts, toProbe, Stop);
    }
    for (const size_t index : toProbe) {
        if (Stop.stop_requested() && verdicts[index].Reason == TVerifyReason::NotProbed) {
            verdicts[index] = {
                TVerifyState::Unknown, TVerifyReason::SmtpUnreachable, {}, "stopped"};
        }
    }
    return verdicts;
}

}  // namespace mercaro

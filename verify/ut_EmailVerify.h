// Whether a harvested address reaches a person, judged in layers, the cheap ones first: its
// form (RFC 5321/5322 limits), its domain's mail servers over DNS (NXDOMAIN, the null MX of
// RFC 7505, an address record standing in for a missing MX as RFC 5321 §5.1 says), a list of
// disposable-mail domains, and only when asked a probe of the mail server (ut_SmtpProbe.h).
// What cannot be told is "unknown" with its reason, never a guess.
//
// The rules live here alone: `mercaro verify` and every other caller print or store what
// this gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_DomainList.h"
#include "fetch/ut_DnsResolver.h"
#include "verify/ut_SmtpProbe.h"

namespace mercaro {

enum class TVerifyState { Deliverable, Undeliverable, Risky, Unknown };

enum class TVerifyReason {
    Ok,
    Syntax,
    NoDomain,
    NullMx,
    NoMailServer,
    Disposable,
    CatchAll,
    MailboxRefused,
    Temporary,
    SmtpUnreachable,
    DnsFailure,
    NotProbed,
};

// "deliverable", "undeliverable", "risky", "unknown".
std::string_view VerifyStateName(TVerifyState State);
// "ok", "syntax", "no-domain", "null-mx", "no-mail-server", "disposable", "catch-all",
// "mailbox-refused", "temporary", "smtp-unreachable", "dns-failure", "not-probed".
std::string_view VerifyReasonName(TVerifyReason Reason);

struct RVerdict {
    TVerifyState State = TVerifyState::Unknown;
    TVerifyReason Reason = TVerifyReason::NotProbed;
    std::string MailHost;  // the mail host used, lower case, no trailing dot; or empty
    std::string Detail;    // the server's reply or the resolver's word, for logs and tips

    bool operator==(const RVerdict&) const = default;
};

// The address's form: a dot-atom local part of at most 64 octets, "@", a domain of at most
// 255 octets made of labels of 1 to 63 letters, digits and inner hyphens, at least two
// labels, the last not all digits.
bool IsDeliverableForm(std::string_view Address);

// Domains whose mailboxes are made to be thrown away. A domain is listed when it or one of
// its parents is.
using TDisposableDomains = TDomainList;

inline constexpr char kDisposableDomainsFileName[] = "DisposableDomains.txt";

struct RVerifySettings {
    RDnsConfig Dns;
    bool Probe = false;  // --smtp
    RSmtpSettings Smtp;
    // RCPT commands to one mail host in a minute; each probe sends two.
    int32_t ProbesPerMinute = 30;
    // Mail hosts probed at once (each host still one connection at a time).
    int32_t ProbeThreads = 8;
    // How long a DNS answer kept beyond the verifier (TEmailVerifier::Recall) serves.
    std::chrono::hours CacheLife{24};
};

// A DNS answer a verifier learnt, in a form that outlives it (a project keeps them), so that
// a later verification asks no name again while the answer is young.
struct RKnownDnsAnswer {
    std::string Name;        // a domain, or a mail host, in lower case
    std::string Kind;        // "mail": the domain's mail servers; "host": a mail host's addresses
    std::string Answer;      // the verifier's own text of it
    int64_t LookedUpAt = 0;  // seconds since the epoch

    bool operator==(const RKnownDnsAnswer&) const = default;
};

// A setting of the section "Verify" by its key; empty when absent.
using TVerifySettingLookup = std::function<std::string(std::string_view Key)>;
// GreetingTimeout (seconds, default 5), CommandTimeout (seconds, 10), ProbesPerMinute (30),
// Helo and MailFrom (the machine's name and "verify@" it), CacheHours (24; 0 reuses no answer
// kept beyond the verifier). Out-of-range values keep the default.
RVerifySettings ReadVerifySettings(const TVerifySettingLookup& Setting);

class TEmailVerifier {
public:
    TEmailVerifier(RVerifySettings Settings, TDisposableDomains Disposable);

    // One verdict per address, in order. Domains and mail hosts are looked up once for the
    // verifier's life, whatever the case they are written in. A stop answers what is left
    // "unknown".
    std::vector<RVerdict> Verify(const std::vector<std::string>& Addresses,
                                 const std::stop_token& Stop = {});

    // Called after each address is judged, with the count judged and the count in all.
    std::function<void(size_t Done, size_t Total)> Progress;

    [[nodiscard]] int64_t DnsQueries() const { return dnsQueries_; }

    // Answers learnt before (by another verifier) that are younger than CacheLife serve as if
    // this verifier had looked them up; older or unreadable ones are asked again.
    void Recall(const std::vector<RKnownDnsAnswer>& Known);
    // The answers this verifier looked up itself, failures included.
    [[nodiscard]] std::vector<RKnownDnsAnswer> Learnt() const;

private:
    enum class TDomainState { Mail, NoDomain, NullMx, NoMailServer, DnsFailure };
    struct RDomain {
        TDomainState State = TDomainState::DnsFailure;
        std::vector<RMxRecord> Hosts;  // by preference
        std::string Detail;
    };

    void LookUpDomains(const std::vector<std::string>& Domains, const std::stop_token& Stop);
    void LookUpMailHosts(const std::set<std::string>& Domains, const std::stop_token& Stop);
    [[nodiscard]] std::optional<RVerdict> Judge(const std::string& Address,
                                                const std::string& Domain) const;
    void ProbeAll(const std::vector<std::string>& Addresses, std::vector<RVerdict>& Verdicts,
                  const std::vector<size_t>& ToProbe, const std::stop_token& Stop);
    [[nodiscard]] std::vector<RMailHost> MailHostsOf(const RDomain& Domain) const;

    RVerifySettings settings_;
    TDisposableDomains disposable_;
    std::map<std::string, RDomain, std::less<>> domains_;
    std::map<std::string, RAddressAnswer, std::less<>> mailHosts_;
    // The names Recall gave, which Learnt leaves out.
    std::set<std::string, std::less<>> recalledDomains_;
    std::set<std::string, std::less<>> recalledHosts_;
    int64_t dnsQueries_ = 0;
};

}  // namespace mercaro

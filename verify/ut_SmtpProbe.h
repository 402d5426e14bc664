// Asks a domain's mail servers whether a mailbox exists, without sending mail (RFC 5321):
// greeting, EHLO (HELO when EHLO is refused), MAIL FROM, RCPT TO the address, RCPT TO a
// random mailbox at the same domain to tell a catch-all server, QUIT. DATA is never sent.
// The mail hosts are tried in the order given; a host that refuses the connection, greets
// with 554, does not greet in time or drops the line is passed over for the next. One
// connection per mail host at a time, spaced by the gate the caller shares between probes.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "harvest/ut_HostGate.h"

namespace mercaro {

struct RSmtpSettings {
    uint16_t Port = 25;
    std::string Helo;      // the EHLO name
    std::string MailFrom;  // the reverse-path
    // Connecting and the greeting; a host past it is passed over.
    std::chrono::milliseconds GreetingTimeOut{5000};
    // Each later command's reply.
    std::chrono::milliseconds CommandTimeOut{10000};
};

struct RMailHost {
    std::string Name;                    // lower case, no trailing dot
    std::vector<std::string> Addresses;  // IPv4 or IPv6 literals, tried in order
};

enum class TProbeOutcome {
    Accepted,     // 250 for the address, 5xx for the random mailbox
    CatchAll,     // 250 for both
    Refused,      // 5xx for the address
    Temporary,    // 4xx (greylisting, a busy server) at MAIL FROM or RCPT
    Unreachable,  // no host gave an answer
};

struct RProbeResult {
    TProbeOutcome Outcome = TProbeOutcome::Unreachable;
    std::string Host;    // the host that answered; empty when none did
    std::string Detail;  // the reply that decided, or why the last host failed
};

// Probes Address on the hosts in order. RandomAddress is the made-up mailbox at the same
// domain. Waits at Gate before each host (one entry per host name). A stop ends the probe
// as Unreachable.
RProbeResult ProbeMailbox(const std::vector<RMailHost>& Hosts, std::string_view Address,
                          std::string_view RandomAddress, const RSmtpSettings& Settings,
                          THostGate& Gate, const std::stop_token& Stop);

}  // namespace mercaro

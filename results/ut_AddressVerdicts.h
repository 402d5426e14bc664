// The verification verdicts of a harvest's addresses as the front ends keep them: by address
// (letter case does not count), in the words `mercaro verify` prints and a project stores; the
// state a grid row shows from its addresses; and the exports' choice of addresses by verdict.
// The screen, `harvest --verify` and `export` share these, so that a row and an export read
// alike wherever they are made.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ut_ExportFormats.h"
#include "results/ut_EmailGrid.h"
#include "store/ut_ProjectStore.h"
#include "verify/ut_EmailVerify.h"
#include "verify/ut_VerifySetup.h"

namespace mercaro {

// Verdicts by address (VerdictKey).
using TAddressVerdicts = std::map<std::string, store::RStoredVerdict, std::less<>>;
// The address in ASCII lower case, as a project keys its verdicts.
std::string VerdictKey(std::string_view Address);
store::RStoredVerdict StoredVerdict(std::string_view Address, const RVerdict& Verdict);
// A project's verdicts by address.
TAddressVerdicts VerdictsByAddress(const std::vector<store::RStoredVerdict>& Verdicts);
// The verdict of an address as a cell holds it (trimmed); nothing when it was never judged.
const store::RStoredVerdict* FindVerdict(const TAddressVerdicts& Verdicts,
                                         std::u16string_view Address);

// The state and reason of Address; one not judged reads as a verdict not come to, "unknown"
// and "not-probed".
std::pair<std::u16string, std::u16string> VerdictWords(const TAddressVerdicts& Verdicts,
                                                       std::u16string_view Address);

// The distinct e-mail addresses of the grid's rows, each once whatever its letter case, in
// the order the rows hold them: what a verification of the grid judges.
std::vector<std::string> DistinctGridAddresses(const TEmailGrid& Grid);

// The state a row shows: the best of its addresses' verdicts (deliverable, then risky, then
// unknown, then undeliverable), since a site is worth writing to when one of its addresses
// reaches a person. Nothing when none of its addresses was judged.
std::optional<store::RStoredVerdict> RowVerdict(const TEmailGrid& Grid, int32_t Row,
                                                const TAddressVerdicts& Verdicts);

// A verification that first recalls the DNS answers Known (a project's, those younger than
// [Verify] CacheHours) and gives back what it learnt besides, for the project to keep.
struct RVerification {
    std::vector<RVerdict> Verdicts;  // one per address, in order
    std::vector<store::RStoredDnsAnswer> Learnt;
};
// Throws EDnsError when the resolver cannot start.
RVerification VerifyRecalling(RVerifySetup Setup, const std::vector<std::string>& Addresses,
                              const std::vector<store::RStoredDnsAnswer>& Known,
                              const std::stop_token& Stop,
                              std::function<void(size_t Done, size_t Total)> Progress = {});
// Queues the verdicts of Addresses (one per address, in order) and the answers learnt into
// Writer. Throws EProjectError.
void KeepVerification(store::TProjectWriter& Writer, const std::vector<std::string>& Addresses,
                      const RVerification& Verification);

// The per-address table (TEmailGrid::PerAddressTable) with each address's verdict in two more
// fields, "EmailState" and "EmailReason" (VerdictWords).
void AddVerdictFields(TExportTable& PerAddress, const TAddressVerdicts& Verdicts);
// The two columns of those fields, email_state and email_reason.
std::span<const RExportColumn> VerdictColumns();

// Which addresses an export writes.
enum class TVerdictFilter {
    All,                // every address, judged or not: the exports as they always were
    DeliverableOnly,    // only those judged deliverable
    HideUndeliverable,  // all but those judged undeliverable
};
[[nodiscard]] bool PassesVerdictFilter(TVerdictFilter Filter, const store::RStoredVerdict* Verdict);
// The grid with only the addresses the filter passes. A row that loses every address to the
// filter goes, and with DeliverableOnly so does a row without any address; the rows kept keep
// their outcomes. All gives the grid as it is.
[[nodiscard]] TEmailGrid FilterGridByVerdict(const TEmailGrid& Grid, TVerdictFilter Filter,
                                             const TAddressVerdicts& Verdicts);

}  // namespace mercaro

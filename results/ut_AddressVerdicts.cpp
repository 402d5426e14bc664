#include "results/ut_AddressVerdicts.h"

#include <array>
#include <set>
#include <utility>

#include "core/ut_DoNotContact.h"
#include "core/ut_ExportText.h"
#include "core/ut_Text.h"

namespace mercaro {

namespace {

// The order RowVerdict prefers the states in; a word it does not know comes last.
int32_t StateRank(std::u16string_view State) {
    static constexpr std::array<std::u16string_view, 4> kBestFirst = {u"deliverable", u"risky",
                                                                      u"unknown", u"undeliverable"};
    for (size_t i = 0; i < kBestFirst.size(); ++i) {
        if (State == kBestFirst[i]) {
            return static_cast<int32_t>(i);
        }
    }
    return static_cast<int32_t>(kBestFirst.size());
}

const RExportColumn kVerdictColumns[] = {
    {u"EmailState", u"email_state", "email_state"},
    {u"EmailReason", u"email_reason", "email_reason"},
};

}  // namespace

std::string VerdictKey(std::string_view Address) {
    return AsciiLowerCase(Address);
}

store::RStoredVerdict StoredVerdict(std::string_view Address, const RVerdict& Verdict) {
    return {.Address = Utf8ToText(Address),
            .State = Utf8ToText(VerifyStateName(Verdict.State)),
            .Reason = Utf8ToText(VerifyReasonName(Verdict.Reason)),
            .MailHost = Utf8ToText(Verdict.MailHost)};
}

TAddressVerdicts VerdictsByAddress(const std::vector<store::RStoredVerdict>& Verdicts) {
    TAddressVerdicts byAddress;
    for (const store::RStoredVerdict& verdict : Verdicts) {
        byAddress[VerdictKey(TextToUtf8(verdict.Address))] = verdict;
    }
    return byAddress;
}

const store::RStoredVerdict* FindVerdict(const TAddressVerdicts& Verdicts,
                                         std::u16string_view Address) {
    const auto found = Verdicts.find(VerdictKey(TextToUtf8(TrimText(Address))));
    return found == Verdicts.end() ? nullptr : &found->second;
}

std::pair<std::u16string, std::u16string> VerdictWords(const TAddressVerdicts& Verdicts,
                                                       std::u16string_view Address) {
    const store::RStoredVerdict* verdict = FindVerdict(Verdicts, Address);
    if (verdict == nullptr) {
        return {Utf8ToText(VerifyStateName(TVerifyState::Unknown)),
                Utf8ToText(VerifyReasonName(TVerifyReason::NotProbed))};
    }
    return {verdict->State, verdict->Reason};
}

std::vector<std::string> DistinctGridAddresses(const TEmailGrid& Grid) {
    std::vector<std::string> addresses;
    std::set<std::string, std::less<>> seen;
    for (const std::u16string& found : Grid.GetEmailList()) {
        std::string address = TextToUtf8(TrimText(found));
        if (!address.empty() && seen.insert(VerdictKey(address)).second) {
            addresses.push_back(std::move(address));
        }
    }
    return addresses;
}

std::optional<store::RStoredVerdict> RowVerdict(const TEmailGrid& Grid, int32_t Row,
                                                const TAddressVerdicts& Verdicts) {
    std::optional<store::RStoredVerdict> best;
    for (const RFind& find : Grid.RowFinds(Row)) {
        if (find.Kind != TFindKind::Email) {
            continue;
        }
        const store::RStoredVerdict* verdict = FindVerdict(Verdicts, find.Value);
        if (verdict != nullptr && (!best || StateRank(verdict->State) < StateRank(best->State))) {
            best = *verdict;
        }
    }
    return best;
}

RVerification VerifyRecalling(RVerifySetup Setup, const std::vector<std::string>& Addresses,
                              const std::vector<store::RStoredDnsAnswer>& Known,
                              const std::stop_token& Stop,
                              std::function<void(size_t Done, size_t Total)> Progress) {
    TEmailVerifier verifier(std::move(Setup.Settings), std::move(Setup.Disposable));
    std::vector<RKnownDnsAnswer> known;
    known.reserve(Known.size());
    for (const store::RStoredDnsAnswer& answer : Known) {
        known.push_back({answer.Name, answer.Kind, answer.Answer, answer.LookedUpAt});
    }
    verifier.Recall(known);
    verifier.Progress = std::move(Progress);
    RVerification verification{verifier.Verify(Addresses, Stop), {}};
    for (RKnownDnsAnswer& answer : verifier.Learnt()) {
        verification.Learnt.push_back({std::move(answer.Name), std::move(answer.Kind),
                                       std::move(answer.Answer), answer.LookedUpAt});
    }
    return verification;
}

void KeepVerification(store::TProjectWriter& Writer, const std::vector<std::string>& Addresses,
                      const RVerification& Verification) {
    for (size_t i = 0; i < Addresses.size() && i < Verification.Verdicts.size(); ++i) {
        Writer.SetVerdict(StoredVerdict(Addresses[i], Verification.Verdicts[i]));
    }
    for (const store::RStoredDnsAnswer& answer : Verification.Learnt) {
        Writer.SetDnsAnswer(answer);
    }
}

void AddVerdictFields(TExportTable& PerAddress, const TAddressVerdicts& Verdicts) {
    const std::optional<size_t> email = PerAddress.ExportFieldIndex(u"EMail");
    PerAddress.FieldNames.insert(PerAddress.FieldNames.end(), {u"EmailState", u"EmailReason"});
    for (TStringList& row : PerAddress.Rows) {
        auto [state, reason] =
            VerdictWords(Verdicts, email && *email < row.size() ? row[*email] : u"");
        row.push_back(std::move(state));
        row.push_back(std::move(reason));
    }
}

std::span<const RExportColumn> VerdictColumns() {
    return kVerdictColumns;
}

bool PassesVerdictFilter(TVerdictFilter Filter, const store::RStoredVerdict* Verdict) {
    switch (Filter) {
        case TVerdictFilter::DeliverableOnly:
            return Verdict != nullptr && Verdict->State == u"deliverable";
        case TVerdictFilter::HideUndeliverable:
            return Verdict == nullptr || Verdict->State != u"undeliverable";
        case TVerdictFilter::All:
            break;
    }
    return true;
}

TEmailGrid FilterGridByVerdict(const TEmailGrid& Grid, TVerdictFilter Filter,
                               const TAddressVerdicts& Verdicts) {
    if (Filter == TVerdictFilter::All) {
        return Grid;
    }
    // The grid's own drop of listed addresses takes out those the filter refuses, so that a
    // cell and its count change as they do for the do-not-contact list.
    std::string refused;
    for (const std::u16string& found : Grid.GetEmailList()) {
        if (!PassesVerdictFilter(Filter, FindVerdict(Verdicts, found))) {
            refused += TextToUtf8(TrimText(found)) + "\n";
        }
    }
    TEmailGrid kept = Grid;
    kept.SetDoNotContact(TDoNotContactList::Parse(refused));
    kept.DropListedEmails();
    TEmailGrid filtered;
    filtered.SetFreemailList(Grid.FreemailList());
    for (int32_t row = 1; row <= kept.DataRowCount(); ++row) {
        const bool hadAddresses = Grid.RowEmailCount(row) > 0;
        const bool keepsAddresses = kept.RowEmailCount(row) > 0;
        const bool lostAll = hadAddresses && !keepsAddresses;
        if (!lostAll && (keepsAddresses || Filter != TVerdictFilter::DeliverableOnly)) {
            filtered.AddRowFrom(kept, row);
        }
    }
    return filtered;
}

}  // namespace mercaro

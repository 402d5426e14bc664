// The team's results store on a database server: every worker writes each site it finished, with
// its state and its addresses, in one transaction keyed by the harvest's name and the site, so
// that a site written twice (two workers, or one that lost its acknowledgement) adds nothing
// twice. The tables are those of the results store, created when missing; beside them each
// site's key is indexed by its SHA-256 (schema version 3), so that a key of any length fits;
// the addresses' verification verdicts are kept per harvest (version 4).
//
// A store object is one connection, used from one thread. Passwords never come from the
// command line: the connection URI may not carry one, and the client library reads its own
// PGPASSWORD and PGPASSFILE.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_AddressLabels.h"
#include "store/ut_StoredResults.h"
#include "team/ut_TeamQueue.h"

struct pg_conn;

namespace mercaro::team {

// The server cannot be reached or the connection broke: worth trying again later.
class EStoreUnreachable : public ETeamError {
public:
    using ETeamError::ETeamError;
};

// The schema version this program writes and reads.
inline constexpr int kStoreSchemaVersion = 4;

// Throws ETeamError unless Uri is a "postgresql://" or "postgres://" connection URI the client
// library accepts, without a password in it (in the user part or as "?password=").
void CheckStoreUri(const std::string& Uri);

// The site as stored when it failed for Reason: without addresses, its texts cut to
// kMaxSiteKeyBytes and NULs replaced, so that the store takes it whatever the site held.
store::RStoredSite FailedSite(const store::RStoredSite& Site, std::u16string_view Reason);
// The failed site for a queue entry read with a Refusal.
store::RStoredSite RefusedEntrySite(const RQueueSite& Entry);

// One answer of the store as text, row by row, a NULL as the empty text (as the client
// library gives both).
using TStoreRows = std::vector<std::vector<std::string>>;

// The harvest from the store's answers to ReadHarvest's three reads: the harvest's row (id,
// name, finished "t" or "f"), its sites in position order (site, website, company, state,
// reason, position) and its addresses in found order (site, address, page, then the role,
// freemail and same-domain flags, "0" for no). An address of no site listed is left out.
// Throws ETeamError for a row of too few cells and for a number that is none: the store may
// be shared with other programs.
// Finds holds the other kinds' finds (site, kind, value, page) in found_order; a kind this
// program does not name is left out.
store::RStoredHarvest HarvestFromAnswers(const TStoreRows& Harvest, const TStoreRows& Sites,
                                         const TStoreRows& Addresses, const TStoreRows& Finds = {});

class TTeamStore {
public:
    // Connects and creates the schema when it is missing (a store of version 1, 2 or 3 is
    // brought to version 4, a store of version 1 labelling its addresses with Freemail). Throws
    // EStoreUnreachable when the server cannot be reached, ETeamError for anything else.
    TTeamStore(const std::string& Uri, TFreemailList Freemail = {});
    ~TTeamStore();
    TTeamStore(const TTeamStore&) = delete;
    TTeamStore& operator=(const TTeamStore&) = delete;

    // Writes the site of the harvest named Harvest with its state and addresses, the harvest
    // made when it is new and marked unfinished. Addresses already stored for the site stay as
    // they are; state and reason are replaced. Data the server refuses for good (SQLSTATE
    // class 22 or 54, or a NUL in a text) cannot stop a harvest: the site is then stored as
    // FailedSite with the server's reason, which is returned (and says so when even that was
    // refused); nothing when the site was stored as given.
    std::optional<std::string> CommitSite(std::string_view Harvest, const store::RStoredSite& Site);
    // The verdicts of addresses of the harvest named Harvest (made when new), each replacing
    // the earlier one of its address, letter case aside; one transaction.
    void SetVerdicts(std::string_view Harvest, std::span<const store::RStoredVerdict> Verdicts);
    // The harvest's verdicts by address (lower case); none for a harvest of no verdicts or
    // none of that name.
    std::vector<store::RStoredVerdict> ReadVerdicts(std::string_view Harvest);
    // Marks the harvest ended by itself: every site of its queue was stored.
    void MarkFinished(std::string_view Harvest);
    // The harvest as stored; throws ETeamError when there is none of that name.
    store::RStoredHarvest ReadHarvest(std::string_view Harvest);

private:
    struct TConnectionFree {
        void operator()(pg_conn* Connection) const;
    };

    void PrepareSchema();
    void WriteSite(std::string_view Harvest, const store::RStoredSite& Site);

    TFreemailList freemail_;
    std::unique_ptr<pg_conn, TConnectionFree> connection_;
    // The ids of the harvests written, by name.
    std::map<std::string, std::string, std::less<>> harvestIds_;
};

}  // namespace mercaro::team

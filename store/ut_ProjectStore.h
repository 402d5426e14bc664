// A project: one SQLite file that keeps what searches and harvests found, so that a crash or
// a stop loses at most the last second of them and a harvest can be resumed. The tables are
// those of the shared results schema (search_run, engine_end, website, harvest, harvest_site,
// address, do_not_contact, schema_version), address_verdict, dns_answer and site_find; every
// write is an upsert on their keys, so that writing a row twice adds nothing twice.
//
// Opening: a missing or empty file becomes a new project (current schema); a project of an
// older schema version is migrated to the current one in one transaction; a project of a
// newer version, or a file that is no project, is refused with EProjectError and left as it
// is. The file is in WAL mode (synchronous=NORMAL), so readers see the last commit while a
// writer writes, and a process that dies (kill -9) loses only what was not committed yet; a
// power cut may also lose the last commits, never the file.
//
// Threads: TProjectWriter owns one writer thread and the one connection it writes through.
// Its functions may be called from any thread, also from several at once; the writes of one
// calling thread are committed in the order it made them. A queued write costs the caller a
// lock and a copy of the row, never a disk write: the writer thread commits everything queued
// in one transaction at the latest kCommitInterval after it was queued, sooner once
// kBatchLimit writes are waiting, and on Flush and destruction. What a crash of the process
// can lose is therefore the writes of the last kCommitInterval (plus the commit under way).
// A commit that fails (a full disk, a write against the schema's keys) loses its whole batch;
// from then on every call of the writer throws EProjectError with that failure, so that a
// caller learns of it at its next write or at Flush and can go on without the project.
// TProjectReader is a connection of its own, for one thread at a time; it may read while a
// writer, also of another process, writes (it sees the last commit).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_AddressLabels.h"
#include "store/ut_StoredResults.h"

namespace mercaro::store {

// The schema version this program writes; older ones are migrated when opened.
inline constexpr int kProjectSchemaVersion = 4;

// A file that cannot be opened as a project, or a write that failed; the message is a
// sentence for the user that names the file.
class EProjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a search run searched for.
struct RSearchRunStart {
    std::u16string Keywords;                  // the keyword as the run used it
    std::vector<std::u16string> EngineCodes;  // kept comma-separated
    int32_t RangeStart = 0;
    int32_t RangeEnd = 0;
};

// A DNS answer a verification learnt (RKnownDnsAnswer in the verifier's words), one per name
// and kind, so that a later verification of the project asks no name again while it is young.
struct RStoredDnsAnswer {
    std::string Name;
    std::string Kind;
    std::string Answer;
    int64_t LookedUpAt = 0;  // seconds since the epoch

    bool operator==(const RStoredDnsAnswer&) const = default;
};

// Whether BeginHarvest starts a new harvest or goes on with the project's last one.
enum class THarvestStart {
    New,
    // The last harvest when it has not finished (a crash or a stop ended it): its sites stay
    // as they are and the sites given are added where missing. A new one when there is none.
    ContinueLast,
};

// The site states a harvest has not finished with; resuming crawls these again.
inline constexpr std::u16string_view kSitePending = u"pending";
inline constexpr std::u16string_view kSiteStopped = u"stopped";

class TProjectWriter {
public:
    static constexpr std::chrono::milliseconds kCommitInterval{1000};
    static constexpr size_t kBatchLimit = 256;

    // Opens (creating or migrating) the project. Freemail judges the addresses' labels when
    // an older project is migrated. Throws EProjectError.
    explicit TProjectWriter(const std::filesystem::path& File, const TFreemailList& Freemail = {});
    // Commits what is queued and closes the file; a failure then is lost (call Flush first to
    // hear of it).
    ~TProjectWriter();
    TProjectWriter(const TProjectWriter&) = delete;
    TProjectWriter& operator=(const TProjectWriter&) = delete;

    // Each function below throws EProjectError once a commit has failed (see above).

    // A new search run, committed before it returns (with everything queued before); its id.
    int64_t BeginSearchRun(const RSearchRunStart& Run);
    // A row of the run's grid (upsert on the run and the Url). Queued.
    void AddWebsite(int64_t RunId, const RStoredWebsite& Website);
    // How one engine's search ended (upsert on the run and the engine code). Queued.
    void EndEngine(int64_t RunId, const RStoredEngineEnd& End);
    // The run is over: its finished_at is set. Queued.
    void FinishSearchRun(int64_t RunId);

    // A harvest of these sites (Site, Website, Company and Position of each are kept; a site
    // starts as pending), committed before it returns; its id. See THarvestStart.
    int64_t BeginHarvest(std::span<const RStoredSite> Sites,
                         THarvestStart Start = THarvestStart::New);
    // A site's crawl starts (again): the finds an earlier crawl of it stored go, so that a
    // crawl cut short and resumed ends with what one whole crawl finds. Queued.
    void BeginSite(int64_t HarvestId, std::u16string_view Site);
    // A site's crawl ended with the command line's state word ("done", "no address",
    // "refused", ..., "stopped") and its reason. Queued.
    void EndSite(int64_t HarvestId, std::u16string_view Site, std::u16string_view State,
                 std::u16string_view Reason);
    // An address found on a site (the site must be one of the harvest's), after the site's
    // addresses stored so far; a second sighting keeps the first (page and order). Queued.
    void AddAddress(int64_t HarvestId, std::u16string_view Site, const RStoredAddress& Address);
    // A find of another kind than the e-mail on a site, as AddAddress adds an address (a
    // second sighting of the kind's value keeps the first). An e-mail is AddAddress's: given
    // here it is not stored. Queued.
    void AddFind(int64_t HarvestId, std::u16string_view Site, const RStoredFind& Find);
    // The user took a site out of the harvest: the site and its finds go. Queued.
    void RemoveSite(int64_t HarvestId, std::u16string_view Site);
    // The harvest ended by itself (not stopped): its finished_at is set. Queued.
    void FinishHarvest(int64_t HarvestId);

    // An entry of the do-not-contact list (address or domain). Queued.
    void AddDoNotContact(std::u16string_view Entry);

    // An address's verdict, replacing an earlier one of the same address (letter case does not
    // count). Queued.
    void SetVerdict(const RStoredVerdict& Verdict);
    // A name's DNS answer, replacing the earlier one of the name and kind. Queued.
    void SetDnsAnswer(const RStoredDnsAnswer& Answer);
    // Commits everything queued so far and waits for it. Throws EProjectError when a commit
    // has failed.
    void Flush();

private:
    class TImpl;
    std::unique_ptr<TImpl> impl_;
};

// Reads a project; opening migrates an older one as the writer does. Throws EProjectError
// when the file is missing, no project or too new, and when a read fails.
class TProjectReader {
public:
    explicit TProjectReader(const std::filesystem::path& File, const TFreemailList& Freemail = {});
    ~TProjectReader();
    TProjectReader(const TProjectReader&) = delete;
    TProjectReader& operator=(const TProjectReader&) = delete;

    // The harvest with its sites in position order, each with its addresses and its other
    // finds in the order found (a find of a kind this program does not name is left out);
    // nothing for an id the project does not hold.
    [[nodiscard]] std::optional<RStoredHarvest> Harvest(int64_t Id) const;
    // The project's last harvest (highest id); nothing when it holds none.
    [[nodiscard]] std::optional<RStoredHarvest> LastHarvest() const;
    // The sites of a harvest not finished (pending or stopped), in position order, without
    // addresses: what a resumed harvest crawls.
    [[nodiscard]] std::vector<RStoredSite> UnfinishedSites(int64_t HarvestId) const;

    // The search run with its websites in position order and its engines' ends.
    [[nodiscard]] std::optional<RStoredSearchRun> SearchRun(int64_t Id) const;
    [[nodiscard]] std::optional<RStoredSearchRun> LastSearchRun() const;

    // The do-not-contact entries, sorted.
    [[nodiscard]] std::vector<std::u16string> DoNotContact() const;
    // The addresses' verdicts, by address (lower case).
    [[nodiscard]] std::vector<RStoredVerdict> Verdicts() const;
    // The DNS answers verifications learnt, by name and kind.
    [[nodiscard]] std::vector<RStoredDnsAnswer> DnsAnswers() const;

private:
    class TImpl;
    std::unique_ptr<TImpl> impl_;
};

}  // namespace mercaro::store

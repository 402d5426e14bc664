// enqueue and worker: a harvest spread over several machines. `enqueue` puts the sites of a
// list on the team's queue; each `worker` takes sites from it, crawls them as `harvest` does,
// stores every finished site and only then tells the queue the site is done, so that a worker
// that dies or loses its store leaves its sites to the others instead of losing them.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli_crawl.h"
#include "app/cli_interrupt.h"
#include "app/cli_io.h"
#include "app/cli_verify.h"
#include "app/commands.h"
#include "catalogue/ut_LocalCatalogue.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_AddressLabels.h"
#include "core/ut_DoNotContact.h"
#include "core/ut_Text.h"
#include "harvest/ut_SiteList.h"
#include "results/ut_EmailGrid.h"
#include "results/ut_HarvestSession.h"
#include "team/ut_TeamQueue.h"
#include "team/ut_TeamStore.h"

namespace mercaro::app {

namespace {

using namespace std::chrono_literals;

constexpr int32_t kDefaultClaimIdleMs = 60000;
// How long one read of the queue waits for a new site.
constexpr auto kQueueBlock = 1000ms;
// Pauses between attempts to reach the store: doubled from the first up to the last.
constexpr auto kStoreFirstRetry = 250ms;
constexpr auto kStoreMaxRetry = 8000ms;
// An enqueue gives up when the queue's server stays away this long.
constexpr auto kEnqueueGiveUp = 30s;

team::RQueueSettings QueueSettings(const TCliArgs& args) {
    const std::optional<std::string> url = args.Value("queue");
    if (!url) {
        throw ECliError("--queue redis://HOST:PORT/NAME is required");
    }
    team::RQueueSettings settings;
    try {
        settings.Address = team::ParseQueueUrl(*url);
    } catch (const team::ETeamError& e) {
        throw ECliError(e.what());
    }
    if (const std::optional<std::string> plain = team::PlainQueueWarning(settings.Address)) {
        WriteMessageLine("mercaro: warning: " + *plain);
    }
    try {
        settings.Password = team::QueuePassword(args.Value("redis-password-file"));
    } catch (const team::ETeamError& e) {
        throw ECommandError(e.what());
    }
    return settings;
}

int RunEnqueue(const TCliArgs& args) {
    team::RQueueSettings settings = QueueSettings(args);
    settings.GiveUpAfter = kEnqueueGiveUp;
    settings.Log = WriteMessageLine;
    const std::string input = args.Positionals().empty() ? "-" : args.Positionals().front();
    const RSiteList list = ReadSiteInput(input);
    std::vector<team::RQueueSite> sites;
    size_t withoutSite = 0;
    for (const RSiteEntry& entry : list.Sites) {
        const std::u16string key = SiteKey(TrimText(entry.Website));
        if (key.empty()) {
            ++withoutSite;
            continue;
        }
        sites.push_back({.Id = {},
                         .Site = key,
                         .Website = entry.Website,
                         .Company = entry.Company,
                         .Position = 0,
                         .Refusal = {}});
    }
    if (withoutSite != 0) {
        std::fprintf(stderr, "mercaro: %zu line%s without a site left out\n", withoutSite,
                     withoutSite == 1 ? "" : "s");
    }
    if (sites.empty()) {
        throw ECommandError("enqueue: no sites in the input");
    }
    try {
        team::TSiteQueue queue(std::move(settings));
        const size_t added = queue.Add(std::move(sites));
        std::printf("%zu site%s queued\n", added, added == 1 ? "" : "s");
    } catch (const team::ETeamError& e) {
        throw ECommandError(e.what());
    }
    return 0;
}

std::string DefaultConsumer() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') {
        std::snprintf(host, sizeof host, "worker");
    }
    return std::string(host) + "-" + std::to_string(::getpid());
}

struct TWorkerOptions {
    RHarvestSettings Crawl;
    std::string StoreUri;
    std::string Consumer;
    std::chrono::milliseconds ClaimIdle{kDefaultClaimIdleMs};
    std::optional<std::chrono::seconds> ExitWhenIdle;
    std::optional<std::string> ExcludeList;
    // --verify: each batch's addresses judged once its sites are stored.
    std::optional<RVerifySetup> Verify;
};

TWorkerOptions ReadWorkerOptions(const TCliArgs& args) {
    TWorkerOptions options;
    options.Crawl = ReadCrawlOptions(args);
    const std::optional<std::string> store = args.Value("store");
    if (!store) {
        throw ECliError("--store postgresql://... is required");
    }
    try {
        team::CheckStoreUri(*store);
    } catch (const team::ETeamError& e) {
        throw ECliError(e.what());
    }
    options.StoreUri = *store;
    options.Consumer = args.Value("consumer").value_or(DefaultConsumer());
    if (options.Consumer.empty()) {
        throw ECliError("--consumer must not be empty");
    }
    options.ClaimIdle = std::chrono::milliseconds(
        args.Int("claim-idle", kDefaultClaimIdleMs, 100, std::numeric_limits<int32_t>::max()));
    if (args.Value("exit-when-idle")) {
        options.ExitWhenIdle = std::chrono::seconds(
            args.Int("exit-when-idle", 0, 0, std::numeric_limits<int32_t>::max()));
    }
    options.ExcludeList = args.Value("exclude-list");
    options.Verify = ReadVerifyOption(args);
    return options;
}

// One worker: a queue connection, a store connection made (and made again) when needed, and
// the crawl of one batch of sites at a time, as many as --threads.
class TWorker {
public:
    TWorker(TWorkerOptions Options, team::RQueueSettings Queue)
        : options_(std::move(Options)),
          name_(Queue.Address.Name),
          queue_(std::move(Queue)),
          freemail_(TFreemailList::Load(ShippedDataFolder(ProgramFolder()) / kFreemailFileName)) {
        if (options_.ExcludeList) {
            std::string error;
            doNotContact_ = TDoNotContactList::Load(*options_.ExcludeList, &error);
            if (!doNotContact_) {
                throw ECommandError(error);
            }
        }
        if (options_.Verify) {
            // One verifier for the worker's life: a domain is looked up once however many
            // batches its addresses come in.
            try {
                verifier_ = std::make_unique<TEmailVerifier>(
                    std::move(options_.Verify->Settings), std::move(options_.Verify->Disposable));
            } catch (const EDnsError& e) {
                throw ECommandError(std::string("verify: ") + e.what());
            }
        }
    }

    int Run() {
        try {
            return Work();
        } catch (const TStopped&) {
            return kInterruptedExitCode;
        }
    }

private:
    struct TStopped {};

    int Work() {
        queue_.JoinGroup();
        // Before the first crawl: a store that cannot be written is found out at once.
        Store();
        WriteMessageLine("worker: " + options_.Consumer + ": waiting for sites on " + name_);
        const TInterruptWatch interrupt([this] {
            interrupted_ = true;
            verifyStop_.request_stop();
            const std::lock_guard lock(sessionMutex_);
            if (session_ != nullptr) {
                session_->Stop();
            }
        });
        auto idleSince = std::chrono::steady_clock::now();
        while (!interrupted_) {
            std::vector<team::RQueueSite> sites =
                queue_.Take(options_.Consumer, static_cast<size_t>(options_.Crawl.Threads),
                            options_.ClaimIdle, kQueueBlock);
            if (!sites.empty()) {
                SettleRefused(sites);
                Crawl(std::move(sites));
                idleSince = std::chrono::steady_clock::now();
                continue;
            }
            if (options_.ExitWhenIdle &&
                std::chrono::steady_clock::now() - idleSince >= *options_.ExitWhenIdle) {
                // Nothing new and nothing pending anywhere: every site of the queue is stored.
                if (queue_.PendingCount() == 0) {
                    WithStore([this](team::TTeamStore& Store) { Store.MarkFinished(name_); });
                }
                WriteMessageLine("worker: " + options_.Consumer + ": " + std::to_string(stored_) +
                                 " site" + (stored_ == 1 ? "" : "s") + " stored, idle for " +
                                 std::to_string(options_.ExitWhenIdle->count()) + " s; ending");
                return 0;
            }
        }
        return kInterruptedExitCode;
    }

    // The store, connected when there is none; waits and tries again while it cannot be
    // reached, telling the queue meanwhile that the sites in hand are still being worked on.
    team::TTeamStore& Store() {
        auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(kStoreFirstRetry);
        while (!store_) {
            if (interrupted_) {
                // The sites in hand stay pending on the queue for the other workers.
                throw TStopped{};
            }
            try {
                store_ = std::make_unique<team::TTeamStore>(options_.StoreUri, freemail_);
            } catch (const team::EStoreUnreachable& e) {
                WriteMessageLine("worker: " + std::string(e.what()) + "; trying again in " +
                                 std::to_string(pause.count()) + " ms");
                Wait(pause);
                pause =
                    std::min(pause * 2,
                             std::chrono::duration_cast<std::chrono::milliseconds>(kStoreMaxRetry));
            }
        }
        return *store_;
    }

    template <class TWrite>
    void WithStore(const TWrite& Write) {
        for (;;) {
            try {
                Write(Store());
                return;
            } catch (const team::EStoreUnreachable& e) {
                WriteMessageLine("worker: " + std::string(e.what()));
                store_.reset();
            }
        }
    }

    // Sleeps in steps, holding the sites in hand.
    void Wait(std::chrono::milliseconds Pause) {
        const auto end = std::chrono::steady_clock::now() + Pause;
        while (std::chrono::steady_clock::now() < end) {
            HoldSites(true);
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                HoldInterval(), end - std::chrono::steady_clock::now()));
        }
    }

    std::chrono::milliseconds HoldInterval() const {
        return std::max(options_.ClaimIdle / 3, std::chrono::milliseconds(50));
    }

    void HoldSites(bool Now) {
        const auto now = std::chrono::steady_clock::now();
        if (!Now && now - lastHold_ < HoldInterval()) {
            return;
        }
        lastHold_ = now;
        std::vector<std::string> ids;
        for (const auto& [row, site] : inHand_) {
            ids.push_back(site.Id);
        }
        queue_.Hold(options_.Consumer, ids);
    }

    // The session an interrupt stops; set before it crawls and cleared before it is destroyed.
    void SetSession(THarvestSession* Session) {
        const std::lock_guard lock(sessionMutex_);
        session_ = Session;
    }

    // Entries no crawl can take are stored failed and done on the queue, so that no worker
    // meets them again.
    void SettleRefused(std::vector<team::RQueueSite>& Sites) {
        std::erase_if(Sites, [this](const team::RQueueSite& Site) {
            if (Site.Refusal.empty()) {
                return false;
            }
            WithStore([&](team::TTeamStore& Store) {
                Store.CommitSite(name_, team::RefusedEntrySite(Site));
            });
            queue_.Ack(Site.Id);
            WriteMessageLine("worker: " + options_.Consumer + ": entry " + Site.Id +
                             " failed: " + Site.Refusal);
            return true;
        });
    }

    void Crawl(std::vector<team::RQueueSite> Sites) {
        if (interrupted_ || Sites.empty()) {
            return;
        }
        THarvestSession session;
        TEmailGrid& grid = session.Rows();
        if (doNotContact_) {
            grid.SetDoNotContact(*doNotContact_);
        }
        grid.SetFreemailList(freemail_);
        inHand_.clear();
        for (team::RQueueSite& site : Sites) {
            const int32_t row = grid.AddRow(IntToText(site.Position), site.Company, site.Website);
            inHand_.emplace_back(row, std::move(site));
        }
        lastHold_ = std::chrono::steady_clock::now();
        session.Events.RowState = [&](int32_t Row, bool Ended) {
            if (Ended && !interrupted_) {
                SiteEnded(grid, Row);
            }
        };
        SetSession(&session);
        try {
            session.Run(options_.Crawl, HoldInterval(), [this] { HoldSites(false); });
        } catch (...) {
            SetSession(nullptr);
            throw;
        }
        SetSession(nullptr);
        // Sites a stop left unfinished stay pending: another worker takes them over.
        inHand_.clear();
        VerifyBatch(grid);
    }

    // The batch's sites are stored and done: their addresses are judged after them, so that a
    // slow probe never holds a site from the other workers. A verification a stop cut short
    // stores nothing, which would put "unknown" over what an earlier one learnt.
    void VerifyBatch(const TEmailGrid& Grid) {
        if (!verifier_ || interrupted_) {
            return;
        }
        const std::vector<std::string> addresses = DistinctGridAddresses(Grid);
        if (addresses.empty()) {
            return;
        }
        const std::vector<RVerdict> judged = verifier_->Verify(addresses, verifyStop_.get_token());
        if (interrupted_) {
            return;
        }
        std::vector<store::RStoredVerdict> verdicts;
        verdicts.reserve(addresses.size());
        for (size_t i = 0; i < addresses.size(); ++i) {
            verdicts.push_back(StoredVerdict(addresses[i], judged[i]));
        }
        WithStore([&](team::TTeamStore& Store) { Store.SetVerdicts(name_, verdicts); });
        WriteMessageLine("worker: " + options_.Consumer + ": verified " +
                         std::to_string(verdicts.size()) + " address" +
                         (verdicts.size() == 1 ? "" : "es"));
    }

    // The row's site is stored, then done on the queue: a worker that dies in between leaves
    // a stored site pending, which another worker stores once more without adding anything.
    void SiteEnded(const TEmailGrid& Grid, int32_t Row) {
        const auto found = std::find_if(inHand_.begin(), inHand_.end(),
                                        [Row](const auto& Entry) { return Entry.first == Row; });
        if (found == inHand_.end()) {
            return;
        }
        const team::RQueueSite& queued = found->second;
        const TEmailGrid::ROutcome outcome = Grid.RowOutcome(Row);
        store::RStoredSite site{.Site = queued.Site,
                                .Website = queued.Website,
                                .Company = queued.Company,
                                .State = outcome.State,
                                .Reason = outcome.Reason,
                                .Position = queued.Position,
                                .Addresses = {},
                                .Finds = {}};
        for (const RFind& find : Grid.RowFinds(Row)) {
            if (find.Kind != TFindKind::Email) {
                site.Finds.push_back({.Kind = find.Kind, .Value = find.Value, .Page = find.Page});
                continue;
            }
            site.Addresses.push_back({.Address = find.Value,
                                      .Page = find.Page,
                                      .Role = find.Labels.Role,
                                      .Freemail = find.Labels.Freemail,
                                      .SameDomain = find.Labels.SameDomain});
        }
        std::optional<std::string> refused;
        WithStore([&](team::TTeamStore& Store) { refused = Store.CommitSite(name_, site); });
        queue_.Ack(queued.Id);
        ++stored_;
        WriteMessageLine(
            "worker: " + options_.Consumer + ": stored " + TextToUtf8(queued.Website) + " " +
            (refused ? "failed (" + *refused + ")"
                     : TextToUtf8(outcome.State) + ", " + std::to_string(site.Addresses.size()) +
                           " address" + (site.Addresses.size() == 1 ? "" : "es")));
        inHand_.erase(found);
    }

    TWorkerOptions options_;
    std::string name_;
    team::TSiteQueue queue_;
    TFreemailList freemail_;
    std::optional<TDoNotContactList> doNotContact_;
    std::unique_ptr<team::TTeamStore> store_;
    // The sites of the batch not stored yet, by grid row.
    std::vector<std::pair<int32_t, team::RQueueSite>> inHand_;
    std::chrono::steady_clock::time_point lastHold_{};
    std::mutex sessionMutex_;
    THarvestSession* session_ = nullptr;  // guarded by sessionMutex_
    std::atomic<bool> interrupted_{false};
    std::unique_ptr<TEmailVerifier> verifier_;
    std::stop_source verifyStop_;
    int64_t stored_ = 0;
};

int RunWorker(const TCliArgs& args) {
    team::RQueueSettings queue = QueueSettings(args);
    TWorkerOptions options = ReadWorkerOptions(args);
    WarnOfOpenFileLimit(options.Crawl.Threads);
    SettleRenderMode(options.Crawl);
    queue.Log = WriteMessageLine;
    try {
        TWorker worker(std::move(options), std::move(queue));
        return worker.Run();
    } catch (const team::ETeamError& e) {
        throw ECommandError(e.what());
    }
}

std::vector<std::string> WorkerFlagNames() {
    std::vector<std::string> flags = CrawlFlagNames();
    flags.insert(flags.end(), {"verify", "smtp"});
    return flags;
}

const std::string_view kQueueUsage =
    "  --queue redis://HOST:PORT/NAME\n"
    "                   the team's queue: a stream NAME on that server (port 6379 when\n"
    "                   left out); NAME also names the harvest in the store. The URL\n"
    "                   carries no user or password: the password comes from the\n"
    "                   environment variable REDISCLI_AUTH or --redis-password-file\n"
    "  --redis-password-file FILE\n"
    "                   the queue server's password, the file's first line\n";

}  // namespace

TCommand EnqueueCommand() {
    return {
        .Name = "enqueue",
        .Summary = "put sites on a team's queue for its workers",
        .Usage =
            "usage: mercaro enqueue --queue redis://HOST:PORT/NAME\n"
            "                       [--redis-password-file FILE] [INPUT|-]\n" +
            std::string(kQueueUsage) +
            "  INPUT            the sites, in any form 'mercaro harvest' reads; a site\n"
            "                   written several ways is queued once, lines without a\n"
            "                   site are left out. Standard input when '-' or absent\n"
            "Prints 'N sites queued'. Sites queued again are crawled again; the store\n"
            "keeps each site once.\n",
        .Syntax = {.Options = {"queue", "redis-password-file"}, .MaxPositionals = 1},
        .Run = RunEnqueue,
    };
}

TCommand WorkerCommand() {
    std::vector<std::string> options = CrawlOptionNames();
    options.insert(options.end(), {"queue", "redis-password-file", "store", "exit-when-idle",
                                   "claim-idle", "consumer", "exclude-list"});
    options.insert(options.end(), std::begin(kVerifyValueOptions), std::end(kVerifyValueOptions));
    return {
        .Name = "worker",
        .Summary = "crawl the sites of a team's queue into the team's store",
        .Usage =
            "usage: mercaro worker --queue redis://HOST:PORT/NAME --store postgresql://...\n"
            "                      [--exit-when-idle S] [--claim-idle MS] [--consumer NAME]\n"
            "                      [--redis-password-file FILE] [--exclude-list FILE]\n"
            "                      [--verify [--smtp] [--dns-server HOST:PORT] ...]\n"
            "                      [the crawl options of 'mercaro harvest']\n" +
            std::string(kQueueUsage) +
            "  --store postgresql://[USER@]HOST[:PORT]/DATABASE[?...]\n"
            "                   the team's results store, a connection URI without a\n"
            "                   password: give it in PGPASSWORD or a password file\n"
            "                   (~/.pgpass or PGPASSFILE). The tables are made when missing\n"
            "  --exit-when-idle S\n"
            "                   end (exit 0) once no site came for S seconds; when nothing\n"
            "                   is pending on the queue, the harvest is marked finished.\n"
            "                   By default the worker waits for sites until stopped\n"
            "  --claim-idle MS  take over sites another worker has held this many\n"
            "                   milliseconds without a sign of life (default 60000, at\n"
            "                   least 100); a live worker renews its sites every MS/3\n"
            "  --consumer NAME  the worker's name on the queue (default HOST-PID)\n"
            "  --exclude-list FILE\n"
            "                   a do-not-contact list, as for 'mercaro harvest'\n"
            "  --verify         once a batch of sites is stored, judge each distinct\n"
            "                   address found as 'mercaro verify' does and store the\n"
            "                   verdicts with the harvest ('mercaro export --store' writes\n"
            "                   them). The options below go with --verify only:\n" +
            std::string(kVerifyOptionsUsage) + CrawlOptionsUsage() +
            "Each site is crawled, then stored with its state and addresses in one\n"
            "transaction, then marked done on the queue; when the store cannot be reached\n"
            "the worker keeps the site, says so on standard error and tries again, waiting\n"
            "longer each time (at most 8 s). A lost queue server is reconnected the same\n"
            "way. One line per stored site on standard error. Ctrl-C stops; the sites not\n"
            "stored stay on the queue for the other workers (exit 130).\n",
        .Syntax = {.Options = std::move(options), .Flags = WorkerFlagNames(), .MaxPositionals = 0},
        .Run = RunWorker,
    };
}

}  // namespace mercaro::app

/*
 * Stores search runs, harvests, verdicts and DNS answers in a project file and reads them back. On
 * the writing side, each call packs copies of its arguments into a closure and queues it; one
 * thread takes the queue in batches and runs each batch as one transaction, so callers of the
 * queued writes don't wait for the disk. Calls that must return a new id wait for their commit
 * instead. A failed batch is remembered and thrown to a later caller, and a flush is how a caller
 * learns that its writes are in the file. The reading side has its own connection and works
 * directly on the calling thread.
 */
#include "store/ut_ProjectStore.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/ut_Text.h"
#include "store/ut_ProjectDatabase.h"

namespace mercaro::store {

namespace {

// Makes the one text kept in search_run.engines: the codes "a" and "b" give "a,b", and no codes
// give an empty text. The comma depends on what is already joined, so none comes first.
std::u16string JoinCodes(const std::vector<std::u16string>& Codes) {
    std::u16string joined;
    for (const std::u16string& code : Codes) {
        if (!joined.empty()) {
            joined += u',';
        }
        joined += code;
    }
    return joined;
}

// The statements the writer runs, prepared once.
struct RWriteStatements {
    // The statements are compiled against tables of the current schema, such as site_find and
    // dns_answer, so Db must have been opened as a project, which migrates older files first. An
    // INSERT that takes its row from a SELECT carries WHERE true because SQLite would otherwise
    // read the following ON CONFLICT as the ON of a join.
    explicit RWriteStatements(TDatabase& Db)
        : website(Db.Prepare(
              "INSERT INTO website(run_id, url, title, company_name, company_remark, "
              "search_engine, search_engine_code, keyword_code, position) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(run_id, url) DO UPDATE SET "
              "title = excluded.title, company_name = excluded.company_name, "
              "company_remark = excluded.company_remark, search_engine = excluded.search_engine, "
              "search_engine_code = excluded.search_engine_code, "
              "keyword_code = excluded.keyword_code, position = excluded.position")),
          engineEnd(Db.Prepare(
              "INSERT INTO engine_end(run_id, engine_code, engine_name, state, reason, found) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(run_id, engine_code) DO UPDATE SET "
              "engine_name = excluded.engine_name, state = excluded.state, "
              "reason = excluded.reason, found = excluded.found")),
          finishRun(Db.Prepare("UPDATE search_run SET finished_at = ?2 WHERE id = ?1")),
          site(Db.Prepare("INSERT INTO harvest_site(harvest_id, site, website, company, position) "
                          "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(harvest_id, site) DO NOTHING")),
          beginSite(Db.Prepare("DELETE FROM address WHERE harvest_id = ?1 AND site = ?2")),
          beginSiteFinds(Db.Prepare("DELETE FROM site_find WHERE harvest_id = ?1 AND site = ?2")),
          endSite(Db.Prepare("UPDATE harvest_site SET state = ?3, reason = ?4, finished_at = ?5 "
                             "WHERE harvest_id = ?1 AND site = ?2")),
          address(
              Db.Prepare("INSERT INTO address(harvest_id, site, address, page, found_order, role, "
                         "freemail, same_domain) SELECT ?1, ?2, ?3, ?4, "
                         "(SELECT COALESCE(MAX(found_order), 0) + 1 FROM address "
                         "WHERE harvest_id = ?1 AND site = ?2), ?5, ?6, ?7 WHERE true "
                         "ON CONFLICT(harvest_id, site, address) DO NOTHING")),
          find(Db.Prepare("INSERT INTO site_find(harvest_id, site, kind, value, page, found_order) "
                          "SELECT ?1, ?2, ?3, ?4, ?5, "
                          "(SELECT COALESCE(MAX(found_order), 0) + 1 FROM site_find "
                          "WHERE harvest_id = ?1 AND site = ?2) WHERE true "
                          "ON CONFLICT(harvest_id, site, kind, value) DO NOTHING")),
          removeSite(Db.Prepare("DELETE FROM harvest_site WHERE harvest_id = ?1 AND site = ?2")),
          finishHarvest(Db.Prepare("UPDATE harvest SET finished_at = ?2 WHERE id = ?1")),
          doNotContact(Db.Prepare(
              "INSERT INTO do_not_contact(entry) VALUES(?1) ON CONFLICT(entry) DO NOTHING")),
          verdict(Db.Prepare(
              "INSERT INTO address_verdict(address, state, reason, mail_host, checked_at) "
              "VALUES(lower(?1), ?2, ?3, ?4, ?5) ON CONFLICT(address) DO UPDATE SET "
              "state = excluded.state, reason = excluded.reason, "
              "mail_host = excluded.mail_host, checked_at = excluded.checked_at")),
          dnsAnswer(Db.Prepare(
              "INSERT INTO dns_answer(name, kind, answer, looked_up_at) VALUES(?1, ?2, ?3, ?4) "
              "ON CONFLICT(name, kind) DO UPDATE SET answer = excluded.answer, "
              "looked_up_at = excluded.looked_up_at")) {}

    // One row per run and URL: a URL stored again in the same run overwrites the title, company,
    // engine, keyword and position of the earlier row.
    TStatement website;
    TStatement engineEnd;
    TStatement finishRun;
    // A site already in the harvest keeps its row untouched, state included. A new one starts as
    // 'pending' by the table's default, which makes it one of the unfinished sites.
    TStatement site;
    // Deletes the site's addresses only; the harvest_site row stays. Removing a site runs this
    // statement too.
    TStatement beginSite;
    TStatement beginSiteFinds;
    TStatement endSite;
    // Numbers the address within its site: the first gets found_order 1, and after a highest value
    // of 4 the next gets 5. An address the site already has is skipped, so the page and order of
    // its first sighting stay.
    TStatement address;
    // Numbered like the addresses, but with a count of its own that runs through all kinds of a
    // site. The same value under two kinds makes two rows, since the kind is part of the key.
    TStatement find;
    TStatement removeSite;
    TStatement finishHarvest;
    TStatement doNotContact;
    TStatement verdict;
    TStatement dnsAnswer;
};

}  // namespace

// The writer thread owns the connection; callers hand it work through the queue.
class TProjectWriter::TImpl {
public:
    using TWrite = std::function<void(TDatabase&, RWriteStatements&)>;

    // The project is opened, and if need be created or migrated, on the caller's thread, so an
    // unusable file throws from here before the writer thread exists.
    TImpl(const std::filesystem::path& File, const TFreemailList& Freemail)
        : db_(TDatabase::OpenProject(File, true, Freemail)),
          statements_(db_),
          thread_([this](std::stop_token Stop) { Run(Stop); }) {}

    // Whatever is still queued is written before join returns. A failure in these last writes
    // reaches no caller, so a caller who needs to know their outcome flushes before destroying the
    // writer.
    ~TImpl() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Returns before the write has run. What it throws is the failure of an earlier batch, in
    // which case Write is not queued at all.
    void Queue(TWrite Write) {
        bool full = false;
        {
            const std::lock_guard lock(mutex_);
            ThrowFailure();
            queue_.push_back(std::move(Write));
            ++queued_;
            // Only a full batch wakes the thread early; a smaller one waits for a flush or until
            // kCommitInterval has passed, so that many small writes share one transaction.
            full = queue_.size() >= kBatchLimit;
        }
        if (full) {
            wake_.notify_all();
        }
    }

    void Flush() {
        std::unique_lock lock(mutex_);
        // Fixes the goal at the writes queued so far. With queued_ at 7 and committed_ at 4 the
        // wait ends once committed_ reaches 7, and an eighth write queued meanwhile by another
        // thread does not prolong it.
        const uint64_t target = queued_;
        flushWanted_ = true;
        wake_.notify_all();
        // The failure is part of the condition and is checked again afterwards because committed_
        // also moves past a batch that was rolled back: reaching the target alone does not mean
        // the writes are stored.
        done_.wait(lock, [&] { return committed_ >= target || !failure_.empty(); });
        ThrowFailure();
    }

    // Runs Write on the writer thread after everything queued and returns its result once
    // committed.
    int64_t Call(std::function<int64_t(TDatabase&, RWriteStatements&)> Write) {
        // Shared for two reasons: std::function needs a copyable closure, which a promise held by
        // value would prevent, and the closure may outlive this call when Flush throws for an
        // earlier failure while the write still waits in the queue.
        auto result = std::make_shared<std::promise<int64_t>>();
        std::future<int64_t> future = result->get_future();
        Queue([Write = std::move(Write), result](TDatabase& Db, RWriteStatements& Statements) {
            result->set_value(Write(Db, Statements));
        });
        // Must come before the result is taken. The promise is set while the transaction is still
        // open, so an id from a batch whose COMMIT then fails would name a row that does not
        // exist; Flush throws in that case.
        Flush();
        return future.get();
    }

    const std::filesystem::path& File() const { return db_.File(); }

private:
    // Expects mutex_ to be held. The failure is never cleared, so after the first one each further
    // Queue, Flush and Call throws the same sentence.
    void ThrowFailure() const {
        if (!failure_.empty()) {
            throw EProjectError(failure_);
        }
    }

    void Run(const std::stop_token&) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Waking by timeout is normal and commits whatever has gathered. Since the condition
            // is tested before sleeping, a request made during the previous commit is not lost.
            wake_.wait_for(lock, kCommitInterval, [&] {
                return stopping_ || flushWanted_ || queue_.size() >= kBatchLimit;
            });
            // Read before the lock is released. If the destructor sets stopping_ during the
            // commit, last is still false and the loop makes another round for the writes queued
            // in between.
            const bool last = stopping_;
            std::vector<TWrite> batch;
            batch.swap(queue_);
            // Taken under the same lock as the swap, so it counts exactly the writes up to the end
            // of this batch. Read after the commit, it would include writes that are still in the
            // queue.
            const uint64_t upTo = queued_;
            flushWanted_ = false;
            // Callers can go on queueing while the transaction runs. The connection and its
            // statements need no lock, since after construction this thread alone runs SQL on
            // them.
            lock.unlock();
            std::string failure = Commit(batch);
            lock.lock();
            committed_ = upTo;
            // The first failure is kept, as later ones may be mere consequences of it.
            if (!failure.empty() && failure_.empty()) {
                failure_ = std::move(failure);
            }
            done_.notify_all();
            if (last && queue_.empty()) {
                return;
            }
        }
    }

    // One transaction for the whole batch; the failure's sentence, or empty.
    std::string Commit(std::vector<TWrite>& Batch) {
        if (Batch.empty()) {
            return {};
        }
        // Nothing may escape from here, since an exception leaving the thread's function would end
        // the program. So it becomes a text that Run stores for the callers.
        try {
            // Takes the write lock at the start, waiting for another connection up to the busy
            // timeout, rather than meeting a conflict halfway through the batch.
            db_.Execute("BEGIN IMMEDIATE");
            try {
                for (TWrite& write : Batch) {
                    write(db_, statements_);
                }
                db_.Execute("COMMIT");
            } catch (...) {
                // Undoes the whole batch, not just the write that threw: if the second of three
                // fails, none is stored. It also ends the transaction, without which the next
                // BEGIN would be refused.
                db_.Execute("ROLLBACK");
                throw;
            }
        } catch (const std::exception& e) {
            return "project '" + db_.File().string() + "': cannot write: " + e.what();
        }
        return {};
    }

    // Declared before the statements, which hold plain pointers to its connection and step budget:
    // it is built before them and destroyed after them.
    TDatabase db_;
    RWriteStatements statements_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<TWrite> queue_;
    // Counts the writes ever queued, while committed_ counts those whose batch has been dealt
    // with; the difference is what still waits or is being written. Both, like the queue, flags
    // and failure, are guarded by mutex_.
    uint64_t queued_ = 0;
    uint64_t committed_ = 0;
    bool flushWanted_ = false;
    bool stopping_ = false;
    std::string failure_;
    // Last: started once everything it reads is there.
    std::jthread thread_;
};

TProjectWriter::TProjectWriter(const std::filesystem::path& File, const TFreemailList& Freemail)
    : impl_(std::make_unique<TImpl>(File, Freemail)) {}

TProjectWriter::~TProjectWriter() = default;

int64_t TProjectWriter::BeginSearchRun(const RSearchRunStart& Run) {
    return impl_->Call([Run](TDatabase& Db, RWriteStatements&) {
        Db.Prepare(
              "INSERT INTO search_run(started_at, keywords, engines, range_start, range_end) "
              "VALUES(?1, ?2, ?3, ?4, ?5)")
            .BindUtf8(1, UtcNowText())
            .Bind(2, Run.Keywords)
            .Bind(3, JoinCodes(Run.EngineCodes))
            .Bind(4, int64_t{Run.RangeStart})
            .Bind(5, int64_t{Run.RangeEnd})
            .Run();
        // Read in the same task as the INSERT, so no other write of this connection can come
        // between them and change the id.
        return Db.LastInsertId();
    });
}

void TProjectWriter::AddWebsite(int64_t RunId, const RStoredWebsite& Website) {
    impl_->Queue([RunId, Website](TDatabase&, RWriteStatements& Statements) {
        Statements.website.Bind(1, RunId)
            .Bind(2, Website.Url)
            .Bind(3, Website.Title)
            .Bind(4, Website.CompanyName)
            .Bind(5, Website.CompanyRemark)
            .Bind(6, Website.SearchEngine)
            .Bind(7, Website.SearchEngineCode)
            .Bind(8, Website.KeywordCode)
            .Bind(9, int64_t{Website.Position})
            .Run();
    });
}

void TProjectWriter::EndEngine(int64_t RunId, const RStoredEngineEnd& End) {
    impl_->Queue([RunId, End](TDatabase&, RWriteStatements& Statements) {
        Statements.engineEnd.Bind(1, RunId)
            .Bind(2, End.EngineCode)
            .Bind(3, End.EngineName)
            .Bind(4, End.State)
            .Bind(5, End.Reason)
            .Bind(6, End.Found)
            .Run();
    });
}

void TProjectWriter::FinishSearchRun(int64_t RunId) {
    // The time is taken when the call is made, not when the batch runs, so waiting in the queue
    // does not shift it.
    impl_->Queue([RunId, now = UtcNowText()](TDatabase&, RWriteStatements& Statements) {
        Statements.finishRun.Bind(1, RunId).BindUtf8(2, now).Run();
    });
}

int64_t TProjectWriter::BeginHarvest(std::span<const RStoredSite> Sites, THarvestStart Start) {
    std::vector<RStoredSite> sites(Sites.begin(), Sites.end());
    return impl_->Call([sites = std::move(sites), Start](TDatabase& Db,
                                                         RWriteStatements& Statements) {
        int64_t id = 0;
        // Only the newest harvest is looked at, and it is continued only while it has no finish
        // time. If it is finished, or there is none, id stays 0 and a new harvest is begun, as for
        // any other Start.
        if (Start == THarvestStart::ContinueLast) {
            TStatement last = Db.Prepare("SELECT id, finished_at FROM harvest ORDER BY id DESC");
            if (last.Step() && last.IsNull(1)) {
                id = last.Int(0);
            }
        }
        if (id == 0) {
            Db.Prepare("INSERT INTO harvest(started_at) VALUES(?1)")
                .BindUtf8(1, UtcNowText())
                .Run();
            id = Db.LastInsertId();
        }
        // In a continued harvest this adds the sites it lacks and leaves the known ones with their
        // state and finds, so finished sites stay finished.
        for (const RStoredSite& site : sites) {
            Statements.site.Bind(1, id)
                .Bind(2, site.Site)
                .Bind(3, site.Website)
                .Bind(4, site.Company)
                .Bind(5, int64_t{site.Position})
                .Run();
        }
        return id;
    });
}

// Empties the site before it is harvested again, so finds of an interrupted attempt do not mix
// with the new ones and found_order starts at 1 again. Must be queued before the site's first
// AddAddress or AddFind.
void TProjectWriter::BeginSite(int64_t HarvestId, std::u16string_view Site) {
    impl_->Queue(
        [HarvestId, site = std::u16string(Site)](TDatabase&, RWriteStatements& Statements) {
            Statements.beginSite.Bind(1, HarvestId).Bind(2, site).Run();
            Statements.beginSiteFinds.Bind(1, HarvestId).Bind(2, site).Run();
        });
}

// Updates an existing row only: for a site the harvest does not have, nothing is stored and no
// error is raised. A site ended as 'stopped' still counts as unfinished for the reader.
void TProjectWriter::EndSite(int64_t HarvestId, std::u16string_view Site, std::u16string_view State,
                             std::u16string_view Reason) {
    impl_->Queue([HarvestId, site = std::u16string(Site), state = std::u16string(State),
                  reason = std::u16string(Reason),
                  now = UtcNowText()](TDatabase&, RWriteStatements& Statements) {
        Statements.endSite.Bind(1, HarvestId)
            .Bind(2, site)
            .Bind(3, state)
            .Bind(4, reason)
            .BindUtf8(5, now)
            .Run();
    });
}

void TProjectWriter::AddAddress(int64_t HarvestId, std::u16string_view Site,
                                const RStoredAddress& Address) {
    impl_->Queue([HarvestId, site = std::u16string(Site), Address](TDatabase&,
                                                                   RWriteStatements& Statements) {
        Statements.address.Bind(1, HarvestId)
            .Bind(2, site)
            .Bind(3, Address.Address)
            .Bind(4, Address.Page)
            .Bind(5, int64_t{Address.Role})
            .Bind(6, int64_t{Address.Freemail})
            .Bind(7, int64_t{Address.SameDomain})
            .Run();
    });
}

void TProjectWriter::AddFind(int64_t HarvestId, std::u16string_view Site, const RStoredFind& Find) {
    // E-mail finds are passed over silently; they are stored through AddAddress, with their
    // labels.
    if (Find.Kind == TFindKind::Email) {
        return;
    }
    impl_->Queue(
        [HarvestId, site = std::u16string(Site), Find](TDatabase&, RWriteStatements& Statements) {
            Statements.find.Bind(1, HarvestId)
                .Bind(2, site)
                .BindUtf8(3, FindKindName(Find.Kind))
                .Bind(4, Find.Value)
                .Bind(5, Find.Page)
                .Run();
        });
}

void TProjectWriter::RemoveSite(int64_t HarvestId, std::u16string_view Site) {
    impl_->Queue(
        [HarvestId, site = std::u16string(Site)](TDatabase&, RWriteStatements& Statements) {
            // The finds first: they refer to the site.
            Statements.beginSite.Bind(1, HarvestId).Bind(2, site).Run();
            Statements.beginSiteFinds.Bind(1, HarvestId).Bind(2, site).Run();
            // All three deletions are one queued write and so share a transaction: the site goes
            // together with its finds or stays with them.
            Statements.removeSite.Bind(1, HarvestId).Bind(2, site).Run();
        });
}

void TProjectWriter::FinishHarvest(int64_t HarvestId) {
    impl_->Queue([HarvestId, now = UtcNowText()](TDatabase&, RWriteStatements& Statements) {
        Statements.finishHarvest.Bind(1, HarvestId).BindUtf8(2, now).Run();
    });
}

void TProjectWriter::AddDoNotContact(std::u16string_view Entry) {
    impl_->Queue([entry = std::u16string(Entry)](TDatabase&, RWriteStatements& Statements) {
        Statements.doNotContact.Bind(1, entry).Run();
    });
}

void TProjectWriter::SetVerdict(const RStoredVerdict& Verdict) {
    impl_->Queue([verdict = Verdict, at = UtcNowText()](TDatabase&, RWriteStatements& Statements) {
        Statements.verdict.Bind(1, verdict.Address)
            .Bind(2, verdict.State)
            .Bind(3, verdict.Reason)
            .Bind(4, verdict.MailHost)
            .BindUtf8(5, at)
            .Run();
    });
}

void TProjectWriter::SetDnsAnswer(const RStoredDnsAnswer& Answer) {
    impl_->Queue([answer = Answer](TDatabase&, RWriteStatements& Statements) {
        Statements.dnsAnswer.BindUtf8(1, answer.Name)
            .BindUtf8(2, answer.Kind)
            .BindUtf8(3, answer.Answer)
            .Bind(4, answer.LookedUpAt)
            .Run();
    });
}

void TProjectWriter::Flush() {
    impl_->Flush();
}

// The reader: one connection, statements prepared per call (reads are rare).
class TProjectReader::TImpl {
public:
    // A missing file is refused rather than created. Opening for reading still checks the schema
    // and migrates an older project, so it can change the file.
    TImpl(const std::filesystem::path& File, const TFreemailList& Freemail)
        : db_(TDatabase::OpenProject(File, false, Freemail)) {}

    template <typename TRead>
    auto Read(TRead&& Do) {
        try {
            return Do(db_);
        } catch (const EProjectError& e) {
            // Messages from a statement say what went wrong but not in which file, so the path is
            // added here.
            throw EProjectError("project '" + db_.File().string() + "': cannot read: " + e.what());
        }
    }

private:
    TDatabase db_;
};

namespace {

// A position as a row keeps it. A file may hold any value there: it is ordered by the integer
// it reads as (CAST AS INTEGER, which is also what reading it as a number gives) and cut to
// the row's range without changing that order.
int32_t StoredPosition(int64_t Value) {
    // For example, 3000000000 becomes 2147483647, where a plain cast would turn it negative and
    // put it before the small positions.
    return static_cast<int32_t>(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::vector<RStoredSite> ReadSites(TDatabase& Db, int64_t HarvestId, bool UnfinishedOnly) {
    // A text such as 'abc' in the position column sorts as 0 and is also read as 0, so the order
    // of the rows agrees with the positions they carry. Equal positions are ordered by site, which
    // keeps the result repeatable.
    TStatement query = Db.Prepare(
        std::string("SELECT site, website, company, state, reason, position FROM harvest_site "
                    "WHERE harvest_id = ?1") +
        (UnfinishedOnly ? " AND state IN ('pending', 'stopped')" : "") +
        " ORDER BY CAST(position AS INTEGER), site");
    query.Bind(1, HarvestId);
    std::vector<RStoredSite> sites;
    while (query.Step()) {
        RStoredSite site;
        site.Site = query.Text(0);
        site.Website = query.Text(1);
        site.Company = query.Text(2);
        site.State = query.Text(3);
        site.Reason = query.Text(4);
        site.Position = StoredPosition(query.Int(5));
        sites.push_back(std::move(site));
    }
    return sites;
}

std::optional<RStoredHarvest> ReadHarvest(TDatabase& Db, int64_t Id) {
    TStatement head = Db.Prepare("SELECT name, finished_at FROM harvest WHERE id = ?1");
    head.Bind(1, Id);
    if (!head.Step()) {
        return std::nullopt;
    }
    RStoredHarvest harvest;
    harvest.Id = Id;
    harvest.Name = head.Text(0);
    harvest.Finished = !head.IsNull(1);
    harvest.Sites = ReadSites(Db, Id, false);
    // Both queries are prepared once and run again for each site. The Reset after each loop is
    // required, because SQLite refuses to bind a statement that has been stepped and not reset.
    TStatement addresses = Db.Prepare(
        "SELECT address, page, role, freemail, same_domain FROM address "
        "WHERE harvest_id = ?1 AND site = ?2 ORDER BY found_order");
    TStatement finds = Db.Prepare(
        "SELECT kind, value, page FROM site_find WHERE harvest_id = ?1 AND site = ?2 "
        "ORDER BY found_order");
    for (RStoredSite& site : harvest.Sites) {
        addresses.Bind(1, Id).Bind(2, site.Site);
        while (addresses.Step()) {
            site.Addresses.push_back({.Address = addresses.Text(0),
                                      .Page = addresses.Text(1),
                                      .Role = addresses.Int(2) != 0,
                                      .Freemail = addresses.Int(3) != 0,
                                      .SameDomain = addresses.Int(4) != 0});
        }
        addresses.Reset();
        finds.Bind(1, Id).Bind(2, site.Site);
        while (finds.Step()) {
            // A row whose kind name is not recognised is left out, and the rest of the harvest is
            // still read.
            if (const std::optional<TFindKind> kind = FindKindFromName(TextToUtf8(finds.Text(0)))) {
                site.Finds.push_back(
                    {.Kind = *kind, .Value = finds.Text(1), .Page = finds.Text(2)});
            }
        }
        finds.Reset();
    }
    return harvest;
}

std::optional<int64_t> LastId(TDatabase& Db, std::string_view Table) {
    // A table name cannot be a bound parameter, so Table goes into the SQL as it is and must be a
    // fixed name from the code, never text from outside.
    TStatement query = Db.Prepare("SELECT max(id) FROM " + std::string(Table));
    // max() returns one row even for an empty table, with NULL in it, so the NULL test is what
    // detects that there is no id.
    if (!query.Step() || query.IsNull(0)) {
        return std::nullopt;
    }
    return query.Int(0);
}

std::optional<RStoredSearchRun> ReadSearchRun(TDatabase& Db, int64_t Id) {
    TStatement head = Db.Prepare(
        "SELECT keywords, engines, range_start, range_end, finished_at FROM search_run "
        "WHERE id = ?1");
    head.Bind(1, Id);
    if (!head.Step()) {
        return std::nullopt;
    }
    RStoredSearchRun run;
    run.Id = Id;
    run.Keywords = head.Text(0);
    run.Engines = head.Text(1);
    run.RangeStart = static_cast<int32_t>(head.Int(2));
    run.RangeEnd = static_cast<int32_t>(head.Int(3));
    run.Finished = !head.IsNull(4);
    TStatement websites = Db.Prepare(
        "SELECT url, title, company_name, company_remark, search_engine, search_engine_code, "
        "keyword_code, position FROM website WHERE run_id = ?1 ORDER BY CAST(position AS INTEGER), "
        "url");
    websites.Bind(1, Id);
    while (websites.Step()) {
        run.Websites.push_back({.Url = websites.Text(0),
                                .Title = websites.Text(1),
                                .CompanyName = websites.Text(2),
                                .CompanyRemark = websites.Text(3),
                                .SearchEngine = websites.Text(4),
                                .SearchEngineCode = websites.Text(5),
                                .KeywordCode = websites.Text(6),
                                .Position = StoredPosition(websites.Int(7))});
    }
    // Ordered by first storage: an engine end stored again updates its row in place and keeps its
    // rowid, hence its place in the list.
    TStatement ends = Db.Prepare(
        "SELECT engine_code, engine_name, state, reason, found FROM engine_end "
        "WHERE run_id = ?1 ORDER BY rowid");
    ends.Bind(1, Id);
    while (ends.Step()) {
        run.EngineEnds.push_back({.EngineCode = ends.Text(0),
                                  .EngineName = ends.Text(1),
                                  .State = ends.Text(2),
                                  .Reason = ends.Text(3),
                                  .Found = ends.Int(4)});
    }
    return run;
}

}  // namespace

TProjectReader::TProjectReader(const std::filesystem::path& File, const TFreemailList& Freemail)
    : impl_(std::make_unique<TImpl>(File, Freemail)) {}

TProjectReader::~TProjectReader() = default;

std::optional<RStoredHarvest> TProjectReader::Harvest(int64_t Id) const {
    return impl_->Read([Id](TDatabase& Db) { return ReadHarvest(Db, Id); });
}

// The last harvest is the one with the highest id, finished or not; empty when the project has
// none.
std::optional<RStoredHarvest> TProjectReader::LastHarvest() const {
    return impl_->Read([](TDatabase& Db) -> std::optional<RStoredHarvest> {
        const std::optional<int64_t> id = LastId(Db, "harvest");
        return id ? ReadHarvest(Db, *id) : std::nullopt;
    });
}

std::vector<RStoredSite> TProjectReader::UnfinishedSites(int64_t HarvestId) const {
    return impl_->Read([HarvestId](TDatabase& Db) { return ReadSites(Db, HarvestId, true); });
}

std::optional<RStoredSearchRun> TProjectReader::SearchRun(int64_t Id) const {
    return impl_->Read([Id](TDatabase& Db) { return ReadSearchRun(Db, Id); });
}

std::optional<RStoredSearchRun> TProjectReader::LastSearchRun() const {
    return impl_->Read([](TDatabase& Db) -> std::optional<RStoredSearchRun> {
        const std::optional<int64_t> id = LastId(Db, "search_run");
        return id ? ReadSearchRun(Db, *id) : std::nullopt;
    });
}

std::vector<std::u16string> TProjectReader::DoNotContact() const {
    return impl_->Read([](TDatabase& Db) {
        TStatement query = Db.Prepare("SELECT entry FROM do_not_contact ORDER BY entry");
        std::vector<std::u16string> entries;
        while (query.Step()) {
            entries.push_back(query.Text(0));
        }
        return entries;
    });
}

std::vector<RStoredVerdict> TProjectReader::Verdicts() const {
    return impl_->Read([](TDatabase& Db) {
        TStatement query = Db.Prepare(
            "SELECT address, state, reason, mail_host FROM address_verdict ORDER BY address");
        std::vector<RStoredVerdict> verdicts;
        while (query.Step()) {
            verdicts.push_back({.Address = query.Text(0),
                                .State = query.Text(1),
                                .Reason = query.Text(2),
                                .MailHost = query.Text(3)});
        }
        return verdicts;
    });
}

// Returns the stored answers whatever their age; LookedUpAt lets the caller decide which are still
// young enough to use.
std::vector<RStoredDnsAnswer> TProjectReader::DnsAnswers() const {
    return impl_->Read([](TDatabase& Db) {
        TStatement query = Db.Prepare(
            "SELECT name, kind, answer, looked_up_at FROM dns_answer ORDER BY name, kind");
        std::vector<RStoredDnsAnswer> answers;
        while (query.Step()) {
            answers.push_back({.Name = TextToUtf8(query.Text(0)),
                               .Kind = TextToUtf8(query.Text(1)),
                               .Answer = TextToUtf8(query.Text(2)),
                               .LookedUpAt = query.Int(3)});
        }
        return answers;
    });
}

}  // namespace mercaro::store

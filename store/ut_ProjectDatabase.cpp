#include "store/ut_ProjectDatabase.h"

#include <algorithm>
#include <compare>
#include <ctime>
#include <initializer_list>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ut_Text.h"
#include "store/ut_ProjectStore.h"

namespace mercaro::store {

namespace {

// The tables of every schema version, as the shared results schema names them, so that an
// export reads a project and a team store alike.
constexpr char kTablesOfEveryVersion[] = R"sql(
CREATE TABLE schema_version(version INTEGER NOT NULL);
CREATE TABLE search_run(id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, finished_at TEXT,
  keywords TEXT NOT NULL, engines TEXT NOT NULL,
  range_start INTEGER NOT NULL, range_end INTEGER NOT NULL);
CREATE TABLE engine_end(run_id INTEGER NOT NULL REFERENCES search_run(id),
  engine_code TEXT NOT NULL, engine_name TEXT NOT NULL DEFAULT '', state TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '', found INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(run_id, engine_code));
CREATE TABLE website(run_id INTEGER NOT NULL REFERENCES search_run(id), url TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '', company_name TEXT NOT NULL DEFAULT '',
  company_remark TEXT NOT NULL DEFAULT '', search_engine TEXT NOT NULL DEFAULT '',
  search_engine_code TEXT NOT NULL DEFAULT '', keyword_code TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL, PRIMARY KEY(run_id, url));
CREATE TABLE harvest(id INTEGER PRIMARY KEY, name TEXT UNIQUE, started_at TEXT NOT NULL,
  finished_at TEXT);
CREATE TABLE harvest_site(harvest_id INTEGER NOT NULL REFERENCES harvest(id),
  site TEXT NOT NULL, website TEXT NOT NULL, company TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL, state TEXT NOT NULL DEFAULT 'pending',
  reason TEXT NOT NULL DEFAULT '', finished_at TEXT, PRIMARY KEY(harvest_id, site));
)sql";

// The rest of the current schema, for a new project.
constexpr char kTablesOfVersion2[] =
    R"sql(
CREATE TABLE address(harvest_id INTEGER NOT NULL, site TEXT NOT NULL, address TEXT NOT NULL,
  page TEXT NOT NULL DEFAULT '', found_order INTEGER NOT NULL,
  role INTEGER NOT NULL DEFAULT 0, freemail INTEGER NOT NULL DEFAULT 0,
  same_domain INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(harvest_id, site, address),
  FOREIGN KEY(harvest_id, site) REFERENCES harvest_site(harvest_id, site));
CREATE TABLE do_not_contact(entry TEXT PRIMARY KEY);
)sql"
    // Beside the shared schema: a new address takes the site's next found_order, which this
    // finds without reading the site's addresses.
    R"sql(CREATE INDEX address_found_order ON address(harvest_id, site, found_order);)sql";

// The rest of version 1: the addresses without their labels.
constexpr char kTablesOfVersion1[] = R"sql(
CREATE TABLE address(harvest_id INTEGER NOT NULL, site TEXT NOT NULL, address TEXT NOT NULL,
  page TEXT NOT NULL DEFAULT '', found_order INTEGER NOT NULL,
  PRIMARY KEY(harvest_id, site, address),
  FOREIGN KEY(harvest_id, site) REFERENCES harvest_site(harvest_id, site));
)sql";

// Version 3 adds the addresses' verification verdicts, one per address (lower case) for the
// whole project, whichever harvest found it: a second verification replaces the first.
constexpr char kAddedInVersion3[] = R"sql(
CREATE TABLE address_verdict(address TEXT PRIMARY KEY, state TEXT NOT NULL,
  reason TEXT NOT NULL, mail_host TEXT NOT NULL DEFAULT '', checked_at TEXT NOT NULL);
)sql";

// Version 4 keeps the DNS answers of the verifications, one per name and kind, with the time
// they were looked up, so that a later verification reuses the young ones; and the finds of the
// other kinds (numbers, profiles), by the kind's stable name. The e-mail addresses stay in
// address, where their labels and verdicts refer to them.
constexpr char kAddedInVersion4[] = R"sql(
CREATE TABLE dns_answer(name TEXT NOT NULL, kind TEXT NOT NULL, answer TEXT NOT NULL,
  looked_up_at INTEGER NOT NULL, PRIMARY KEY(name, kind));
CREATE TABLE site_find(harvest_id INTEGER NOT NULL, site TEXT NOT NULL, kind TEXT NOT NULL,
  value TEXT NOT NULL, page TEXT NOT NULL DEFAULT '', found_order INTEGER NOT NULL,
  PRIMARY KEY(harvest_id, site, kind, value),
  FOREIGN KEY(harvest_id, site) REFERENCES harvest_site(harvest_id, site));
CREATE INDEX site_find_found_order ON site_find(harvest_id, site, found_order);
)sql";

// Version 1 lacked the address labels and the do-not-contact list.
constexpr char kMigrate1To2[] = R"sql(
ALTER TABLE address ADD COLUMN role INTEGER NOT NULL DEFAULT 0;
ALTER TABLE address ADD COLUMN freemail INTEGER NOT NULL DEFAULT 0;
ALTER TABLE address ADD COLUMN same_domain INTEGER NOT NULL DEFAULT 0;
CREATE TABLE do_not_contact(entry TEXT PRIMARY KEY);
CREATE INDEX address_found_order ON address(harvest_id, site, found_order);
)sql";

// How often SQLite calls the progress handler, in virtual-machine instructions.
constexpr int kProgressInterval = 1000;

int CountStep(void* Budget) {
    return --static_cast<RStepBudget*>(Budget)->Left < 0 ? 1 : 0;
}

// SQLite's message, or a sentence for the two ends a hostile file provokes on purpose.
std::string ErrorSentence(int Code, sqlite3* Db) {
    switch (Code & 0xff) {
        case SQLITE_INTERRUPT:
            return "a statement ran longer than any of a project takes and was ended";
        case SQLITE_TOOBIG:
            return "a value is too long for a project (more than " +
                   std::to_string(kMaxValueBytes / (1024 * 1024)) + " MB)";
        default:
            return sqlite3_errmsg(Db);
    }
}

std::string FileText(const std::filesystem::path& File) {
    return "'" + File.string() + "'";
}

// The text starts with "project '", which OpenProject looks for to tell a finished message from a
// bare SQLite one. Changing this wording means changing that test too.
[[noreturn]] void Fail(const std::filesystem::path& File, const std::string& What) {
    throw EProjectError("project " + FileText(File) + ": " + What);
}

bool HasTable(TDatabase& Db, std::string_view Name) {
    TStatement query = Db.Prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
    query.BindUtf8(1, Name);
    return query.Step();
}

// Fills the label columns for addresses stored before they existed, so it must run after the ALTER
// TABLE statements. The updated columns are in no index and not in the reading query's join, so
// writing while that query is still stepping does not move the rows it walks.
void ComputeLabels(TDatabase& Db, const TFreemailList& Freemail) {
    TStatement read = Db.Prepare(
        "SELECT a.rowid, a.address, s.website FROM address a JOIN harvest_site s "
        "ON s.harvest_id = a.harvest_id AND s.site = a.site");
    TStatement write = Db.Prepare(
        "UPDATE address SET role = ?1, freemail = ?2, same_domain = ?3 WHERE rowid = ?4");
    while (read.Step()) {
        const RAddressLabels labels = LabelAddress(read.Text(1), read.Text(2), Freemail);
        // Run resets the statement after each row, which lets the next pass bind it again.
        write.Bind(1, int64_t{labels.Role})
            .Bind(2, int64_t{labels.Freemail})
            .Bind(3, int64_t{labels.SameDomain})
            .Bind(4, read.Int(0))
            .Run();
    }
}

// One entry of sqlite_schema, its statement with each run of blanks as one space (files
// written from differently laid-out statements are alike).
struct RSchemaObject {
    std::string Type;
    std::string Name;
    std::string Table;
    std::string Sql;

    auto operator<=>(const RSchemaObject&) const = default;
};
using TSchema = std::vector<RSchemaObject>;

std::string OneLine(std::string_view Sql) {
    std::string text;
    for (const char c : Sql) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
        if (!blank) {
            text += c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    if (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

TSchema ReadSchema(TDatabase& Db) {
    TStatement query =
        Db.Prepare("SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema");
    TSchema schema;
    while (query.Step()) {
        schema.push_back({TextToUtf8(query.Text(0)), TextToUtf8(query.Text(1)),
                          TextToUtf8(query.Text(2)), OneLine(TextToUtf8(query.Text(3)))});
    }
    std::sort(schema.begin(), schema.end());
    return schema;
}

// The schema these statements make, as SQLite itself records it.
TSchema SchemaAfter(std::initializer_list<std::string_view> Statements) {
    TDatabase db = TDatabase::OpenPlain(":memory:");
    for (const std::string_view sql : Statements) {
        db.Execute(sql);
    }
    return ReadSchema(db);
}

// Every schema a genuine project of the version has: as this program created it and as it
// migrated each older version.
const std::vector<TSchema>& SchemasOfVersion(int64_t Version) {
    static const std::vector<TSchema> kVersion1 = {
        SchemaAfter({kTablesOfEveryVersion, kTablesOfVersion1})};
    static const std::vector<TSchema> kVersion2 = {
        SchemaAfter({kTablesOfEveryVersion, kTablesOfVersion2}),
        SchemaAfter({kTablesOfEveryVersion, kTablesOfVersion1, kMigrate1To2})};
    static const std::vector<TSchema> kVersion3 = {
        SchemaAfter({kTablesOfEveryVersion, kTablesOfVersion2, kAddedInVersion3}),
        SchemaAfter({kTablesOfEveryVersion, kTablesOfVersion1, kMigrate1To2, kAddedInVersion3})};
    static const std::vector<TSchema> kVersion4 = {
        SchemaAfter({kTablesOfEveryVersion, kTablesOfVersion2, kAddedInVersion3, kAddedInVersion4}),
        SchemaAfter({kTablesOfEveryVersion, kTablesOfVersion1, kMigrate1To2, kAddedInVersion3,
                     kAddedInVersion4})};
    switch (Version) {
        case 1:
            return kVersion1;
        case 2:
            return kVersion2;
        case 3:
            return kVersion3;
        default:
            return kVersion4;
    }
}

std::string Shown(const RSchemaObject& Object) {
    return Object.Type + " '" + Object.Name + "'";
}

// The first difference of Actual from Expected, as a phrase; empty when there is none.
std::string SchemaDifference(const TSchema& Actual, const TSchema& Expected) {
    const auto same = [](const RSchemaObject& A, const RSchemaObject& B) {
        return A.Type == B.Type && A.Name == B.Name;
    };
    for (const RSchemaObject& object : Actual) {
        const auto match = std::find_if(Expected.begin(), Expected.end(),
                                        [&](const auto& E) { return same(object, E); });
        if (match == Expected.end()) {
            return "holds a " + Shown(object) + " of its own";
        }
        if (*match != object) {
            return "its " + Shown(object) + " is not defined as a project's";
        }
    }
    for (const RSchemaObject& object : Expected) {
        if (std::find_if(Actual.begin(), Actual.end(),
                         [&](const auto& A) { return same(object, A); }) == Actual.end()) {
            return "lacks the " + Shown(object);
        }
    }
    return {};
}

// Refuses a file whose schema is not exactly one of its version's, naming the difference from
// the nearest one.
void CheckSchema(TDatabase& Db, int64_t Version) {
    const TSchema actual = ReadSchema(Db);
    std::string nearest;
    for (const TSchema& expected : SchemasOfVersion(Version)) {
        std::string difference = SchemaDifference(actual, expected);
        if (difference.empty()) {
            return;
        }
        if (nearest.empty() || difference.starts_with("its ")) {
            nearest = std::move(difference);
        }
    }
    Fail(Db.File(), nearest + "; this program opens only projects as it writes them");
}

// Reads every value once, so that a value longer than the connection's limit refuses the file
// when it is opened, not halfway through a harvest.
void CheckValues(TDatabase& Db) {
    for (const RSchemaObject& object : ReadSchema(Db)) {
        if (object.Type != "table") {
            continue;
        }
        TStatement rows = Db.Prepare("SELECT * FROM \"" + object.Name + "\"");
        try {
            while (rows.Step()) {
            }
        } catch (const EProjectError& e) {
            Fail(Db.File(), e.what());
        }
    }
}

// Brings the schema to the current version, or refuses. Runs inside the opening transaction.
void PrepareSchema(TDatabase& Db, const TFreemailList& Freemail) {
    if (!HasTable(Db, "schema_version")) {
        TStatement tables = Db.Prepare("SELECT count(*) FROM sqlite_schema");
        tables.Step();
        if (tables.Int(0) != 0) {
            Fail(Db.File(), "this SQLite file is not a Mercaro project");
        }
        Db.Execute(kTablesOfEveryVersion);
        Db.Execute(kTablesOfVersion2);
        Db.Execute(kAddedInVersion3);
        Db.Execute(kAddedInVersion4);
        Db.Execute("INSERT INTO schema_version(version) VALUES(" +
                   std::to_string(kProjectSchemaVersion) + ")");
        return;
    }
    TStatement versionQuery = Db.Prepare("SELECT version FROM schema_version");
    if (!versionQuery.Step()) {
        Fail(Db.File(), "the project names no schema version");
    }
    const int64_t version = versionQuery.Int(0);
    versionQuery.Reset();
    if (version > kProjectSchemaVersion) {
        Fail(Db.File(), "written by a newer Mercaro (schema version " + std::to_string(version) +
                            "; this program reads up to " + std::to_string(kProjectSchemaVersion) +
                            ")");
    }
    if (version < 1) {
        Fail(Db.File(), "unknown schema version " + std::to_string(version));
    }
    CheckSchema(Db, version);
    CheckValues(Db);
    if (version == 1) {
        Db.Execute(kMigrate1To2);
        ComputeLabels(Db, Freemail);
    }
    if (version <= 2) {
        Db.Execute(kAddedInVersion3);
    }
    if (version <= 3) {
        Db.Execute(kAddedInVersion4);
        Db.Execute("UPDATE schema_version SET version = " + std::to_string(kProjectSchemaVersion));
    }
}

}  // namespace

// Fixed width with the largest unit first, so comparing two of these texts as strings compares the
// times. The result has 20 characters and fits the buffer with its terminator. gmtime_r fills a
// local struct, which matters because both callers' threads and the writer thread come here.
std::string UtcNowText() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

TDatabase TDatabase::OpenPlain(const std::filesystem::path& File) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(File.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite can hand back a connection even when opening fails, so it is owned before the result
    // is tested and gets closed on the way out. The error text is copied into the exception before
    // that happens.
    std::unique_ptr<sqlite3, RClose> db(raw);
    if (opened != SQLITE_OK) {
        Fail(File, raw != nullptr ? sqlite3_errmsg(raw) : "cannot be opened");
    }
    // Waits for another connection's commit instead of failing at once.
    sqlite3_busy_timeout(raw, 5000);
    return TDatabase(std::move(db), File);
}

TDatabase TDatabase::OpenProject(const std::filesystem::path& File, bool Create,
                                 const TFreemailList& Freemail) {
    std::error_code error;
    if (!Create && !std::filesystem::exists(File, error)) {
        Fail(File, "no such file");
    }
    if (std::filesystem::is_directory(File, error)) {
        Fail(File, "is a folder");
    }
    TDatabase db = OpenPlain(File);
    try {
        // The file's schema is data, not code: no trigger or view of it runs, and none of its
        // definitions may call a function that acts outside the row.
        sqlite3* raw = db.db_.get();
        sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
        db.Execute("PRAGMA trusted_schema = OFF");
        sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
        db.LimitSteps(kStepBudget);
        db.Execute("PRAGMA foreign_keys = ON");
        // A setting of the connection, not of the file: a new project's schema is written
        // without waiting for the disk twice.
        db.Execute("PRAGMA synchronous = NORMAL");
        // The first read of the file: a file that is no database fails here. The journal mode
        // is switched only after the check, since switching rewrites the file's header.
        db.Execute("BEGIN IMMEDIATE");
        try {
            PrepareSchema(db, Freemail);
            db.Execute("COMMIT");
        } catch (...) {
            db.Execute("ROLLBACK");
            throw;
        }
        db.Execute("PRAGMA journal_mode = WAL");
    } catch (const EProjectError& e) {
        const std::string what = e.what();
        if (what.find("project '") == 0) {
            throw;
        }
        if (sqlite3_extended_errcode(db.db_.get()) == SQLITE_NOTADB) {
            Fail(File, "not a Mercaro project (not an SQLite file)");
        }
        Fail(File, what);
    }
    return db;
}

void TDatabase::Execute(std::string_view Sql) {
    const std::string sql(Sql);
    budget_->Left = budget_->Calls;
    const int result = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
        throw EProjectError(ErrorSentence(result, db_.get()));
    }
}

void TDatabase::LimitSteps(int64_t Instructions) {
    budget_->Calls = std::max<int64_t>(Instructions / kProgressInterval, 1);
    budget_->Left = budget_->Calls;
    sqlite3_progress_handler(db_.get(), kProgressInterval, CountStep, budget_.get());
}

TStatement TDatabase::Prepare(std::string_view Sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_.get(), Sql.data(), static_cast<int>(Sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        throw EProjectError(ErrorText());
    }
    return TStatement(statement, db_.get(), budget_.get());
}

// Read it directly after the insert: a later insert on this connection replaces it, and one
// skipped by ON CONFLICT DO NOTHING leaves the older id standing.
int64_t TDatabase::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_.get());
}

std::string TDatabase::ErrorText() const {
    return sqlite3_errmsg(db_.get());
}

TStatement& TStatement::Bind(int Index, std::u16string_view Text) {
    return BindUtf8(Index, TextToUtf8(Text));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because Bind passes a temporary
// string that is gone before Step. A view whose data pointer is null binds NULL rather than an
// empty text.
TStatement& TStatement::BindUtf8(int Index, std::string_view Text) {
    if (sqlite3_bind_text(stmt_.get(), Index, Text.data(), static_cast<int>(Text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        throw EProjectError(sqlite3_errmsg(db_));
    }
    return *this;
}

TStatement& TStatement::Bind(int Index, int64_t Value) {
    if (sqlite3_bind_int64(stmt_.get(), Index, Value) != SQLITE_OK) {
        throw EProjectError(sqlite3_errmsg(db_));
    }
    return *this;
}

TStatement& TStatement::BindNull(int Index) {
    if (sqlite3_bind_null(stmt_.get(), Index) != SQLITE_OK) {
        throw EProjectError(sqlite3_errmsg(db_));
    }
    return *this;
}

bool TStatement::Step() {
    budget_->Left = budget_->Calls;
    const int result = sqlite3_step(stmt_.get());
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    std::string text = ErrorSentence(result, db_);
    sqlite3_reset(stmt_.get());
    throw EProjectError(text);
}

void TStatement::Run() {
    while (Step()) {
    }
    Reset();
}

// Clearing the bindings makes a forgotten parameter NULL on the next use instead of the previous
// row's value.
void TStatement::Reset() {
    sqlite3_reset(stmt_.get());
    sqlite3_clear_bindings(stmt_.get());
}

// NULL reads as 0 here and as an empty text in Text, so a caller that must tell them apart asks
// IsNull.
int64_t TStatement::Int(int Column) const {
    return sqlite3_column_int64(stmt_.get(), Column);
}

std::u16string TStatement::Text(int Column) const {
    // The text is fetched before its byte count, since fetching may convert the value and change
    // the length. The pointer lasts until the next step or reset, hence the copy.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), Column));
    if (text == nullptr) {
        return {};
    }
    return Utf8ToText(
        std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), Column))));
}

bool TStatement::IsNull(int Column) const {
    return sqlite3_column_type(stmt_.get(), Column) == SQLITE_NULL;
}

}  // namespace mercaro::store

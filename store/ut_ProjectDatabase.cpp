/*
 * Opens a project file and wraps SQLite's connection and statements so that a failed call becomes
 * an EProjectError. OpenProject runs the schema check, creation or migration inside one
 * transaction, so a file is either brought to the current version as a whole or left as it was.
 * TDatabase hands out TStatement values that keep the raw connection pointer for their error
 * texts, so they are to be used while the TDatabase lives. A statement goes through bind, Step,
 * column reads and Reset in that order, because SQLite refuses new bindings on a statement that is
 * still stepping.
 */
#include "store/ut_ProjectDatabase.h"

#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ut_Text.h"
#include "store/ut_ProjectStore.h"

namespace mercaro::store {

namespace {

// The current schema. Every table as the shared results schema names it, so that an export
// reads a project and a team store alike.
constexpr char kCreateSchema[] =
    R"sql(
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
CREATE TABLE address(harvest_id INTEGER NOT NULL, site TEXT NOT NULL, address TEXT NOT NULL,
  page TEXT NOT NULL DEFAULT '', found_order INTEGER NOT NULL,
  role INTEGER NOT NULL DEFAULT 0, freemail INTEGER NOT NULL DEFAULT 0,
  same_domain INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(harvest_id, site, address),
  FOREIGN KEY(harvest_id, site) REFERENCES harvest_site(harvest_id, site));
CREATE TABLE do_not_contact(entry TEXT PRIMARY KEY);
INSERT INTO schema_version(version) VALUES(2);
)sql"
    // Beside the shared schema: a new address takes the site's next found_order, which this
    // finds without reading the site's addresses.
    R"sql(CREATE INDEX address_found_order ON address(harvest_id, site, found_order);)sql";

// Version 1 lacked the address labels and the do-not-contact list.
constexpr char kMigrate1To2[] = R"sql(
ALTER TABLE address ADD COLUMN role INTEGER NOT NULL DEFAULT 0;
ALTER TABLE address ADD COLUMN freemail INTEGER NOT NULL DEFAULT 0;
ALTER TABLE address ADD COLUMN same_domain INTEGER NOT NULL DEFAULT 0;
CREATE TABLE do_not_contact(entry TEXT PRIMARY KEY);
CREATE INDEX address_found_order ON address(harvest_id, site, found_order);
)sql";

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

// Brings the schema to the current version, or refuses. Runs inside the opening transaction.
void PrepareSchema(TDatabase& Db, const TFreemailList& Freemail) {
    // Without a version table the file is either new or foreign. The count covers tables, indexes
    // and views alike: 0 means an empty file that gets the schema, while even a single view makes
    // it 1 and the file is refused untouched.
    if (!HasTable(Db, "schema_version")) {
        TStatement tables = Db.Prepare("SELECT count(*) FROM sqlite_schema");
        // An aggregate without GROUP BY yields exactly one row, so the result needs no test.
        tables.Step();
        if (tables.Int(0) != 0) {
            Fail(Db.File(), "this SQLite file is not a Mercaro project");
        }
        Db.Execute(kCreateSchema);
        return;
    }
    TStatement versionQuery = Db.Prepare("SELECT version FROM schema_version");
    if (!versionQuery.Step()) {
        Fail(Db.File(), "the project names no schema version");
    }
    const int64_t version = versionQuery.Int(0);
    // The version is copied out first because the row cannot be read after a reset. The reset ends
    // this read before the migration alters the schema.
    versionQuery.Reset();
    if (version > kProjectSchemaVersion) {
        Fail(Db.File(), "written by a newer Mercaro (schema version " + std::to_string(version) +
                            "; this program reads up to " + std::to_string(kProjectSchemaVersion) +
                            ")");
    }
    // Catches zero and negative numbers, and also a stored text that is no number, which SQLite
    // reads as 0.
    if (version < 1) {
        Fail(Db.File(), "unknown schema version " + std::to_string(version));
    }
    // Columns first, then the labels that fill them, then the version. All three share the
    // caller's transaction, so a failure in the labels leaves the file at version 1 and the next
    // opening starts the migration again.
    if (version == 1) {
        Db.Execute(kMigrate1To2);
        ComputeLabels(Db, Freemail);
        Db.Execute("UPDATE schema_version SET version = 2");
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

// Path checks come first, because SQLite would create a missing file. Then come the connection's
// settings, the schema work in a write transaction, and last the journal mode. BEGIN IMMEDIATE
// takes the write lock before the schema is looked at, so two programs opening the same new file
// cannot both find it empty and create the tables.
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
            // Undoes a half-made schema or migration, then passes the error to the outer handler
            // for its wording.
            db.Execute("ROLLBACK");
            throw;
        }
        // SQLite cannot switch to WAL inside a transaction, so this has to follow the COMMIT.
        db.Execute("PRAGMA journal_mode = WAL");
    } catch (const EProjectError& e) {
        const std::string what = e.what();
        // Messages from Fail already name the file and go on unchanged; wrapping them again would
        // name it twice.
        if (what.find("project '") == 0) {
            throw;
        }
        // The code belongs to the latest call on the connection. A failure before the inner try
        // runs no ROLLBACK, so nothing has overwritten it here.
        if (sqlite3_extended_errcode(db.db_.get()) == SQLITE_NOTADB) {
            Fail(File, "not a Mercaro project (not an SQLite file)");
        }
        Fail(File, what);
    }
    return db;
}

void TDatabase::Execute(std::string_view Sql) {
    char* message = nullptr;
    // sqlite3_exec needs a terminated string, which a view does not promise. It runs the
    // statements in turn and stops at the first that fails, so several of them need a transaction
    // around them to be undone together.
    const std::string sql(Sql);
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : ErrorText();
        sqlite3_free(message);
        throw EProjectError(text);
    }
}

TStatement TDatabase::Prepare(std::string_view Sql) {
    sqlite3_stmt* statement = nullptr;
    // The length is passed, so the view needs no terminator. SQLite compiles just the first
    // statement of the text; use Execute for several.
    if (sqlite3_prepare_v2(db_.get(), Sql.data(), static_cast<int>(Sql.size()), &statement,
                           nullptr) != SQLITE_OK) {
        throw EProjectError(ErrorText());
    }
    return TStatement(statement, db_.get());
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
    const int result = sqlite3_step(stmt_.get());
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // The text is copied before the reset, as it belongs to the latest call. The reset lets the
    // statement be bound again after the error.
    std::string text = sqlite3_errmsg(db_);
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

// The SQLite side of a project, for ut_ProjectStore.cpp and the store's tests only: one
// connection and its prepared statements as RAII values, and the opening of a project file
// with its schema check and migration. One thread at a time per connection.
//
// A project file may come from anyone, so a project is opened as data, never as code: its
// schema must be exactly the one of its version (no trigger, view, table, index or definition
// of its own), the connection is defensive and trusts no function in the schema, a value may
// not exceed kMaxValueBytes, and each statement step ends after kStepBudget virtual-machine
// instructions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/ut_AddressLabels.h"

namespace mercaro::store {

class TStatement;

// The longest text or blob a project connection reads or writes: far above any real cell (an
// address, a page's address, a title).
inline constexpr int kMaxValueBytes = 64 * 1024 * 1024;
// The instructions one step of a statement may take; the longest real ones (a copy of a large
// project, the sort before an export's first row) stay far below.
inline constexpr int64_t kStepBudget = 1'000'000'000;

// What one step of a statement has left of its instructions, counted in calls of the progress
// handler.
struct RStepBudget {
    int64_t Calls = 0;
    int64_t Left = 0;
};

class TDatabase {
public:
    // Opens File as a project: creates the schema in a missing or empty file, migrates an
    // older version, refuses a newer one or a file that is no project (EProjectError).
    // Create false refuses a missing file instead of creating it.
    static TDatabase OpenProject(const std::filesystem::path& File, bool Create,
                                 const TFreemailList& Freemail);
    // Opens any SQLite file as it is, for tests that build old projects by hand.
    static TDatabase OpenPlain(const std::filesystem::path& File);

    // Runs statements without results. Throws EProjectError.
    void Execute(std::string_view Sql);
    // Ends a step of a statement (EProjectError) once it has run this many instructions; a
    // project connection starts with kStepBudget.
    void LimitSteps(int64_t Instructions);
    TStatement Prepare(std::string_view Sql);
    [[nodiscard]] int64_t LastInsertId() const;
    [[nodiscard]] std::string ErrorText() const;
    [[nodiscard]] const std::filesystem::path& File() const { return file_; }

private:
    struct RClose {
        void operator()(sqlite3* Db) const { sqlite3_close_v2(Db); }
    };
    TDatabase(std::unique_ptr<sqlite3, RClose> Db, std::filesystem::path File)
        : db_(std::move(Db)), file_(std::move(File)), budget_(std::make_unique<RStepBudget>()) {}

    std::unique_ptr<sqlite3, RClose> db_;
    std::filesystem::path file_;
    // Apart, so that its address stays when the database moves; none counted until LimitSteps.
    std::unique_ptr<RStepBudget> budget_;
};

// A prepared statement: bind from 1, Step, read columns from 0, Reset for the next row.
// Errors throw EProjectError with SQLite's message.
class TStatement {
public:
    TStatement(sqlite3_stmt* Statement, sqlite3* Db, RStepBudget* Budget)
        : stmt_(Statement), db_(Db), budget_(Budget) {}

    TStatement& Bind(int Index, std::u16string_view Text);
    TStatement& BindUtf8(int Index, std::string_view Text);
    TStatement& Bind(int Index, int64_t Value);
    TStatement& BindNull(int Index);
    // True while a row is there to read. Throws EProjectError.
    bool Step();
    // Steps to the end and resets for the next use.
    void Run();
    void Reset();

    [[nodiscard]] int64_t Int(int Column) const;
    [[nodiscard]] std::u16string Text(int Column) const;
    [[nodiscard]] bool IsNull(int Column) const;

private:
    struct RFinalize {
        void operator()(sqlite3_stmt* Statement) const { sqlite3_finalize(Statement); }
    };
    std::unique_ptr<sqlite3_stmt, RFinalize> stmt_;
    sqlite3* db_;
    RStepBudget* budget_;
};

// The time now as ISO 8601 UTC text, "2026-12-16T01:02:03Z".
std::string UtcNowText();

}  // namespace mercaro::store

// The SQLite side of a project, for ut_ProjectStore.cpp and the store's tests only: one
// connection and its prepared statements as RAII values, and the opening of a project file
// with its schema check and migration. One thread at a time per connection.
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
    TStatement Prepare(std::string_view Sql);
    [[nodiscard]] int64_t LastInsertId() const;
    [[nodiscard]] std::string ErrorText() const;
    [[nodiscard]] const std::filesystem::path& File() const { return file_; }

private:
    struct RClose {
        void operator()(sqlite3* Db) const { sqlite3_close_v2(Db); }
    };
    TDatabase(std::unique_ptr<sqlite3, RClose> Db, std::filesystem::path File)
        : db_(std::move(Db)), file_(std::move(File)) {}

    std::unique_ptr<sqlite3, RClose> db_;
    std::filesystem::path file_;
};

// A prepared statement: bind from 1, Step, read columns from 0, Reset for the next row.
// Errors throw EProjectError with SQLite's message.
class TStatement {
public:
    TStatement(sqlite3_stmt* Statement, sqlite3* Db) : stmt_(Statement), db_(Db) {}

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
};

// The time now as ISO 8601 UTC text, "2026-12-16T01:02:03Z".
std::string UtcNowText();

}  // namespace mercaro::store

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <thread>
#include <vector>

#include "store/ut_ProjectDatabase.h"
#include "store/ut_ProjectStore.h"
#include "tests/support/scratch_dir.h"

namespace mercaro::store {
namespace {

using testing::TScratchDir;

RStoredSite Site(std::u16string Key, std::u16string Website, std::u16string Company,
                 int32_t Position) {
    RStoredSite site;
    site.Site = std::move(Key);
    site.Website = std::move(Website);
    site.Company = std::move(Company);
    site.Position = Position;
    return site;
}

std::vector<RStoredSite> TwoSites() {
    return {Site(u"http://a.test", u"a.test", u"Alpha", 1),
            Site(u"http://b.test", u"http://b.test/", u"Beta", 2)};
}

RStoredAddress Address(std::u16string Text, std::u16string Page = {}, bool Role = false,
                       bool SameDomain = false) {
    RStoredAddress address;
    address.Address = std::move(Text);
    address.Page = std::move(Page);
    address.Role = Role;
    address.SameDomain = SameDomain;
    return address;
}

RStoredWebsite Website(std::u16string Url, std::u16string Title, int32_t Position) {
    RStoredWebsite website;
    website.Url = std::move(Url);
    website.Title = std::move(Title);
    website.Position = Position;
    return website;
}

RStoredEngineEnd EngineEnd(std::u16string Code, std::u16string State, std::u16string Reason,
                           int64_t Found) {
    RStoredEngineEnd end;
    end.EngineCode = std::move(Code);
    end.State = std::move(State);
    end.Reason = std::move(Reason);
    end.Found = Found;
    return end;
}

int64_t Count(const std::filesystem::path& File, std::string_view Sql) {
    TDatabase db = TDatabase::OpenPlain(File);
    TStatement query = db.Prepare(Sql);
    EXPECT_TRUE(query.Step());
    return query.Int(0);
}

TEST(ProjectStore, HarvestRoundTripKeepsOrderStatesAndLabels) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("p.mercaro");
    int64_t id = 0;
    {
        TProjectWriter writer(file);
        id = writer.BeginHarvest(TwoSites());
        writer.BeginSite(id, u"http://b.test");
        writer.AddAddress(id, u"http://b.test",
                          {.Address = u"z@b.test",
                           .Page = u"http://b.test/c",
                           .Role = false,
                           .Freemail = false,
                           .SameDomain = true});
        writer.AddAddress(id, u"http://b.test", Address(u"info@b.test", u"http://b.test/", true));
        writer.EndSite(id, u"http://b.test", u"done", u"");
        writer.EndSite(id, u"http://a.test", u"refused", u"connection refused");
        writer.AddDoNotContact(u"spam.test");
    }
    const TProjectReader reader(file);
    const std::optional<RStoredHarvest> harvest = reader.LastHarvest();
    ASSERT_TRUE(harvest.has_value());
    EXPECT_EQ(harvest->Id, id);
    EXPECT_FALSE(harvest->Finished);
    ASSERT_EQ(harvest->Sites.size(), 2U);
    const RStoredSite& a = harvest->Sites[0];
    EXPECT_EQ(a.Site, u"http://a.test");
    EXPECT_EQ(a.Company, u"Alpha");
    EXPECT_EQ(a.State, u"refused");
    EXPECT_EQ(a.Reason, u"connection refused");
    const RStoredSite& b = harvest->Sites[1];
    EXPECT_EQ(b.Website, u"http://b.test/");
    EXPECT_EQ(b.Position, 2);
    ASSERT_EQ(b.Addresses.size(), 2U);
    // In the order found, not sorted.
    EXPECT_EQ(b.Addresses[0].Address, u"z@b.test");
    EXPECT_EQ(b.Addresses[0].Page, u"http://b.test/c");
    EXPECT_TRUE(b.Addresses[0].SameDomain);
    EXPECT_FALSE(b.Addresses[0].Role);
    EXPECT_EQ(b.Addresses[1].Address, u"info@b.test");
    EXPECT_TRUE(b.Addresses[1].Role);
    EXPECT_EQ(reader.DoNotContact(), std::vector<std::u16string>{u"spam.test"});
    // Nothing left to resume but the harvest is not finished until told.
    EXPECT_TRUE(reader.UnfinishedSites(id).empty());
}

// A file may hold anything as a site's position: the sites read back in the order of the
// positions as read, whatever type or size a value was stored with.
TEST(ProjectStore, PositionsOfAnyStoredTypeReadBackInTheirOrder) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("p.mercaro");
    {
        TProjectWriter writer(file);
        writer.BeginHarvest(TwoSites());
    }
    {
        TDatabase db = TDatabase::OpenPlain(file);
        // A text reads as 0; a number past 32 bits as the largest position.
        db.Prepare("UPDATE harvest_site SET position = 'x9' WHERE site = 'http://a.test'").Step();
        db.Prepare("UPDATE harvest_site SET position = 8589934593 WHERE site = 'http://b.test'")
            .Step();
    }
    const std::optional<RStoredHarvest> harvest = TProjectReader(file).LastHarvest();
    ASSERT_TRUE(harvest.has_value());
    ASSERT_EQ(harvest->Sites.size(), 2U);
    EXPECT_EQ(harvest->Sites[0].Site, u"http://a.test");
    EXPECT_EQ(harvest->Sites[0].Position, 0);
    EXPECT_EQ(harvest->Sites[1].Site, u"http://b.test");
    EXPECT_EQ(harvest->Sites[1].Position, std::numeric_limits<int32_t>::max());
}

TEST(ProjectStore, SearchRunRoundTrip) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("p.mercaro");
    int64_t run = 0;
    {
        TProjectWriter writer(file);
        run = writer.BeginSearchRun({.Keywords = u"pumps \"steel\"",
                                     .EngineCodes = {u"AL", u"MJ"},
                                     .RangeStart = 0,
                                     .RangeEnd = 100});
        writer.AddWebsite(run, {.Url = u"http://x.test",
                                .Title = u"X",
                                .CompanyName = u"X Ltd",
                                .CompanyRemark = u"pumps",
                                .SearchEngine = u"Engine",
                                .SearchEngineCode = u"AL",
                                .KeywordCode = u"k1",
                                .Position = 1});
        writer.AddWebsite(run, Website(u"http://w.test", u"", 0));
        RStoredEngineEnd found = EngineEnd(u"AL", u"found", u"", 2);
        found.EngineName = u"Engine";
        writer.EndEngine(run, found);
        writer.EndEngine(run, EngineEnd(u"MJ", u"refused", u"key", 0));
        writer.FinishSearchRun(run);
    }
    const TProjectReader reader(file);
    const std::optional<RStoredSearchRun> stored = reader.LastSearchRun();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Id, run);
    EXPECT_EQ(stored->Keywords, u"pumps \"steel\"");
    EXPECT_EQ(stored->Engines, u"AL,MJ");
    EXPECT_EQ(stored->RangeEnd, 100);
    EXPECT_TRUE(stored->Finished);
    ASSERT_EQ(stored->Websites.size(), 2U);
    EXPECT_EQ(stored->Websites[0].Url, u"http://w.test");
    EXPECT_EQ(stored->Websites[1].CompanyRemark, u"pumps");
    EXPECT_EQ(stored->Websites[1].KeywordCode, u"k1");
    ASSERT_EQ(stored->EngineEnds.size(), 2U);
    EXPECT_EQ(stored->EngineEnds[0].Found, 2);
    EXPECT_EQ(stored->EngineEnds[1].State, u"refused");
    EXPECT_EQ(stored->EngineEnds[1].Reason, u"key");
    EXPECT_FALSE(reader.SearchRun(run + 1).has_value());
    EXPECT_FALSE(reader.LastHarvest().has_value());
}

// Every table keyed as the schema keys it: a row written twice is one row.
TEST(ProjectStore, WritingTwiceAddsNothingTwice) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("p.mercaro");
    {
        TProjectWriter writer(file);
        const int64_t run = writer.BeginSearchRun(
            RSearchRunStart{.Keywords = u"k", .EngineCodes = {}, .RangeStart = 0, .RangeEnd = 0});
        const int64_t harvest = writer.BeginHarvest(TwoSites());
        for (int pass = 0; pass < 2; ++pass) {
            writer.AddWebsite(run, Website(u"http://x.test", pass == 0 ? u"T1" : u"T2", 0));
            writer.EndEngine(run, EngineEnd(u"AL", u"found", u"", 0));
            writer.AddAddress(harvest, u"http://a.test", Address(u"a@a.test", u"p1"));
            writer.EndSite(harvest, u"http://a.test", u"done", u"");
            writer.AddDoNotContact(u"x.test");
            writer.Flush();
        }
        // Continuing the unfinished harvest with the same sites adds no site.
        EXPECT_EQ(writer.BeginHarvest(TwoSites(), THarvestStart::ContinueLast), harvest);
    }
    const struct {
        std::string_view Sql;
        int64_t Rows;
    } kCases[] = {
        {"SELECT count(*) FROM website", 1},
        {"SELECT count(*) FROM engine_end", 1},
        {"SELECT count(*) FROM address", 1},
        {"SELECT count(*) FROM harvest_site", 2},
        {"SELECT count(*) FROM harvest", 1},
        {"SELECT count(*) FROM do_not_contact", 1},
        {"SELECT count(*) FROM website WHERE title = 'T2'", 1},
        // The first sighting of an address keeps its page and order.
        {"SELECT count(*) FROM address WHERE page = 'p1' AND found_order = 1", 1},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Count(file, c.Sql), c.Rows) << c.Sql;
    }
}

// A site crawled again starts from no address; a finished harvest is not continued.
TEST(ProjectStore, ResumeBookkeeping) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("p.mercaro");
    TProjectWriter writer(file);
    const int64_t first = writer.BeginHarvest(TwoSites());
    writer.AddAddress(first, u"http://a.test", Address(u"old@a.test"));
    writer.EndSite(first, u"http://a.test", u"stopped", u"");
    writer.EndSite(first, u"http://b.test", u"no address", u"");
    writer.Flush();
    {
        const TProjectReader reader(file);
        const std::vector<RStoredSite> unfinished = reader.UnfinishedSites(first);
        ASSERT_EQ(unfinished.size(), 1U);
        EXPECT_EQ(unfinished[0].Site, u"http://a.test");
    }
    EXPECT_EQ(writer.BeginHarvest({}, THarvestStart::ContinueLast), first);
    writer.BeginSite(first, u"http://a.test");
    writer.AddAddress(first, u"http://a.test", Address(u"new@a.test"));
    writer.EndSite(first, u"http://a.test", u"done", u"");
    writer.FinishHarvest(first);
    writer.Flush();
    {
        const TProjectReader reader(file);
        const std::optional<RStoredHarvest> harvest = reader.Harvest(first);
        ASSERT_TRUE(harvest.has_value());
        EXPECT_TRUE(harvest->Finished);
        ASSERT_EQ(harvest->Sites[0].Addresses.size(), 1U);
        EXPECT_EQ(harvest->Sites[0].Addresses[0].Address, u"new@a.test");
        EXPECT_TRUE(reader.UnfinishedSites(first).empty());
    }
    const int64_t second = writer.BeginHarvest(TwoSites(), THarvestStart::ContinueLast);
    EXPECT_NE(second, first);
}

// A version-1 project: the same tables without the labels and the do-not-contact list.
constexpr char kVersion1Schema[] = R"sql(
CREATE TABLE schema_version(version INTEGER NOT NULL);
INSERT INTO schema_version VALUES(1);
CREATE TABLE search_run(id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, finished_at TEXT,
  keywords TEXT NOT NULL, engines TEXT NOT NULL, range_start INTEGER NOT NULL,
  range_end INTEGER NOT NULL);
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
  PRIMARY KEY(harvest_id, site, address),
  FOREIGN KEY(harvest_id, site) REFERENCES harvest_site(harvest_id, site));
INSERT INTO search_run VALUES(1, '2026-01-01T00:00:00Z', NULL, 'k', 'AL', 0, 100);
INSERT INTO website(run_id, url, position) VALUES(1, 'http://x.test', 0);
INSERT INTO harvest VALUES(1, NULL, '2026-01-01T00:00:00Z', NULL);
INSERT INTO harvest_site(harvest_id, site, website, position, state)
  VALUES(1, 'http://www.shop.test', 'www.shop.test', 0, 'done');
INSERT INTO address VALUES(1, 'http://www.shop.test', 'info@shop.test', 'http://www.shop.test/', 1);
INSERT INTO address VALUES(1, 'http://www.shop.test', 'joe@mail.test', 'http://www.shop.test/c', 2);
INSERT INTO address VALUES(1, 'http://www.shop.test', 'ann@sub.shop.test', '', 3);
)sql";

TEST(ProjectStore, MigratesVersion1KeepingRowsAndComputingLabels) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("old.mercaro");
    TDatabase::OpenPlain(file).Execute(kVersion1Schema);
    const TFreemailList freemail = TFreemailList::Parse("mail.test\n");
    {
        const TProjectReader reader(file, freemail);
        const std::optional<RStoredHarvest> harvest = reader.LastHarvest();
        ASSERT_TRUE(harvest.has_value());
        ASSERT_EQ(harvest->Sites.size(), 1U);
        const std::vector<RStoredAddress>& addresses = harvest->Sites[0].Addresses;
        ASSERT_EQ(addresses.size(), 3U);
        const struct {
            std::u16string_view Address;
            bool Role, Freemail, SameDomain;
        } kLabels[] = {
            {u"info@shop.test", true, false, true},
            {u"joe@mail.test", false, true, false},
            {u"ann@sub.shop.test", false, false, true},
        };
        for (size_t i = 0; i < std::size(kLabels); ++i) {
            EXPECT_EQ(addresses[i].Address, kLabels[i].Address);
            EXPECT_EQ(addresses[i].Role, kLabels[i].Role) << i;
            EXPECT_EQ(addresses[i].Freemail, kLabels[i].Freemail) << i;
            EXPECT_EQ(addresses[i].SameDomain, kLabels[i].SameDomain) << i;
        }
        EXPECT_EQ(addresses[1].Page, u"http://www.shop.test/c");
        ASSERT_TRUE(reader.LastSearchRun().has_value());
        EXPECT_EQ(reader.LastSearchRun()->Websites.size(), 1U);
        EXPECT_TRUE(reader.DoNotContact().empty());
    }
    EXPECT_EQ(Count(file, "SELECT version FROM schema_version"), kProjectSchemaVersion);
    EXPECT_EQ(Count(file, "SELECT count(*) FROM schema_version"), 1);
    // Opened again: nothing migrates twice, and the writer takes the new columns.
    TProjectWriter writer(file);
    writer.AddDoNotContact(u"x.test");
    writer.AddAddress(1, u"http://www.shop.test", Address(u"new@shop.test", u"", true));
    writer.Flush();
    EXPECT_EQ(Count(file, "SELECT found_order FROM address WHERE address = 'new@shop.test'"), 4);
}

// A project of version 3 (Version 3) or 2 as those programs wrote it: today's without the
// tables they lacked.
void MakeOlderProject(const std::filesystem::path& File, int Version) {
    {
        TProjectWriter writer(File);
        const int64_t id = writer.BeginHarvest(TwoSites());
        writer.AddAddress(id, u"http://a.test", Address(u"info@a.test"));
    }
    TDatabase::OpenPlain(File).Execute(
        std::string("DROP TABLE site_find; DROP TABLE dns_answer; ") +
        (Version < 3 ? "DROP TABLE address_verdict; " : "") +
        "UPDATE schema_version SET version = " + std::to_string(Version) + ";");
}

void MakeVersion2(const std::filesystem::path& File) {
    MakeOlderProject(File, 2);
}

// A project of version 2 or 3 opens with the table of the other kinds' finds added, its
// addresses kept, and keeps the finds from then on; the writer and a reader read them back
// per site in the order found, a second sighting kept once, a new crawl of the site dropping
// them, an e-mail given as a find not stored.
TEST(ProjectStore, MigratesVersions2And3AndKeepsTheFindsOfEveryKind) {
    const TScratchDir dir("mercaro-store");
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        const auto file = dir.File("v" + std::to_string(version) + ".mercaro");
        MakeOlderProject(file, version);
        EXPECT_EQ(Count(file, "SELECT count(*) FROM sqlite_schema WHERE name = 'site_find'"), 0);
        {
            TProjectWriter writer(file);
            const int64_t id = TProjectReader(file).LastHarvest()->Id;
            writer.AddFind(
                id, u"http://a.test",
                {.Kind = TFindKind::Phone, .Value = u"+4930123", .Page = u"http://a.test/"});
            writer.AddFind(id, u"http://a.test",
                           {.Kind = TFindKind::LinkedIn,
                            .Value = u"https://www.linkedin.com/company/a",
                            .Page = u"http://a.test/c"});
            writer.AddFind(
                id, u"http://a.test",
                {.Kind = TFindKind::Phone, .Value = u"+4930123", .Page = u"http://a.test/x"});
            writer.AddFind(id, u"http://a.test",
                           {.Kind = TFindKind::Email, .Value = u"x@a.test", .Page = {}});
            writer.AddFind(id, u"http://b.test",
                           {.Kind = TFindKind::Phone, .Value = u"+4930999", .Page = {}});
            writer.BeginSite(id, u"http://b.test");
            writer.Flush();
        }
        EXPECT_EQ(Count(file, "SELECT version FROM schema_version"), kProjectSchemaVersion);
        const std::optional<RStoredHarvest> harvest = TProjectReader(file).LastHarvest();
        ASSERT_TRUE(harvest.has_value());
        ASSERT_EQ(harvest->Sites.size(), 2U);
        const std::vector<RStoredFind> expected = {
            {.Kind = TFindKind::Phone, .Value = u"+4930123", .Page = u"http://a.test/"},
            {.Kind = TFindKind::LinkedIn,
             .Value = u"https://www.linkedin.com/company/a",
             .Page = u"http://a.test/c"},
        };
        EXPECT_EQ(harvest->Sites[0].Finds, expected);
        ASSERT_EQ(harvest->Sites[0].Addresses.size(), 1U);
        EXPECT_EQ(harvest->Sites[0].Addresses[0].Address, u"info@a.test");
        EXPECT_TRUE(harvest->Sites[1].Finds.empty()) << "the site's new crawl dropped them";
        // A kind a newer program names is left out; removing a site takes its finds.
        TDatabase::OpenPlain(file).Execute("INSERT INTO site_find VALUES(" +
                                           std::to_string(harvest->Id) +
                                           ", 'http://a.test', 'telegram', 't.me/a', '', 9);");
        EXPECT_EQ(TProjectReader(file).LastHarvest()->Sites[0].Finds, expected);
        {
            TProjectWriter writer(file);
            writer.RemoveSite(harvest->Id, u"http://a.test");
        }
        EXPECT_EQ(Count(file, "SELECT count(*) FROM site_find"), 0);
    }
}

// A version-2 project takes the verdicts table on opening, keeps its rows, and from then on
// keeps one verdict per address whatever its letter case, the last one given.
TEST(ProjectStore, MigratesVersion2AndKeepsOneVerdictPerAddress) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("v2.mercaro");
    MakeVersion2(file);
    {
        TProjectWriter writer(file);
        writer.SetVerdict({u"Info@A.test", u"unknown", u"not-probed", u"mx.a.test"});
        writer.SetVerdict({u"info@a.test", u"deliverable", u"ok", u"mx.a.test"});
        writer.SetVerdict({u"x@b.test", u"undeliverable", u"null-mx", u""});
        writer.Flush();
    }
    EXPECT_EQ(Count(file, "SELECT version FROM schema_version"), kProjectSchemaVersion);
    const TProjectReader reader(file);
    const std::vector<RStoredVerdict> expected = {
        {u"info@a.test", u"deliverable", u"ok", u"mx.a.test"},
        {u"x@b.test", u"undeliverable", u"null-mx", u""},
    };
    EXPECT_EQ(reader.Verdicts(), expected);
    const std::optional<RStoredHarvest> harvest = reader.LastHarvest();
    ASSERT_TRUE(harvest.has_value());
    ASSERT_FALSE(harvest->Sites.empty());
    ASSERT_EQ(harvest->Sites[0].Addresses.size(), 1U);
    EXPECT_EQ(harvest->Sites[0].Addresses[0].Address, u"info@a.test");
}

// A version-3 project takes the table of DNS answers on opening and keeps its verdicts; an
// answer given again for the same name and kind replaces the first, another kind adds one.
TEST(ProjectStore, MigratesVersion3AndKeepsOneDnsAnswerPerNameAndKind) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("v3.mercaro");
    {
        TProjectWriter writer(file);
        writer.SetVerdict({u"info@a.test", u"unknown", u"not-probed", u"mx.a.test"});
    }
    TDatabase::OpenPlain(file).Execute(
        "DROP TABLE dns_answer; DROP TABLE site_find; UPDATE schema_version SET version = 3;");
    {
        TProjectWriter writer(file);
        writer.SetDnsAnswer({"a.test", "mail", "mail\n\n10 mx.a.test", 100});
        writer.SetDnsAnswer({"a.test", "mail", "no-domain\nNXDOMAIN", 200});
        writer.SetDnsAnswer({"a.test", "host", "ok\n\n127.0.0.1", 300});
        writer.Flush();
    }
    EXPECT_EQ(Count(file, "SELECT version FROM schema_version"), kProjectSchemaVersion);
    const TProjectReader reader(file);
    const std::vector<RStoredDnsAnswer> expected = {
        {"a.test", "host", "ok\n\n127.0.0.1", 300},
        {"a.test", "mail", "no-domain\nNXDOMAIN", 200},
    };
    EXPECT_EQ(reader.DnsAnswers(), expected);
    ASSERT_EQ(reader.Verdicts().size(), 1U);
    EXPECT_EQ(reader.Verdicts()[0].Address, u"info@a.test");
}

// What no genuine project of its version holds: a version-2 file with the verdicts table
// already there (a migration cannot have made it), or one that is otherwise changed on top.
TEST(ProjectStore, RefusesAVersion2ProjectNotAsThisProgramWroteIt) {
    const TScratchDir dir("mercaro-store");
    const struct {
        std::string_view Name;
        std::string_view Sql;
        std::string_view Message;
    } kCases[] = {
        {"early verdicts",
         "CREATE TABLE address_verdict(address TEXT PRIMARY KEY, state TEXT NOT NULL, "
         "reason TEXT NOT NULL, mail_host TEXT NOT NULL DEFAULT '', checked_at TEXT NOT NULL);",
         "address_verdict"},
        {"trigger",
         "CREATE TRIGGER hide AFTER INSERT ON address BEGIN "
         "INSERT OR IGNORE INTO do_not_contact VALUES(NEW.address); END;",
         "trigger 'hide'"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        const auto file = dir.File(c.Name);
        MakeVersion2(file);
        TDatabase::OpenPlain(file).Execute(c.Sql);
        const std::string before = testing::ReadFileBytes(file);
        try {
            TProjectWriter writer(file);
            ADD_FAILURE() << c.Name << " was opened";
        } catch (const EProjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(testing::ReadFileBytes(file) == before) << c.Name << " was changed";
    }
}

TEST(ProjectStore, RefusesWhatIsNoProjectOfThisProgram) {
    const TScratchDir dir("mercaro-store");
    const struct {
        std::string_view Name;
        std::string_view Sql;      // run in a plain SQLite file first, or
        std::string_view Content;  // written as bytes
        std::string_view Message;
    } kCases[] = {
        {"newer",
         "CREATE TABLE schema_version(version INTEGER NOT NULL);"
         "INSERT INTO schema_version VALUES(1000);",
         "", "newer"},
        {"foreign", "CREATE TABLE people(name TEXT);", "", "not a Mercaro project"},
        {"text", "", "name,website\nAlpha,a.test\n", "not a Mercaro project"},
        {"noversion", "CREATE TABLE schema_version(version INTEGER NOT NULL);", "",
         "no schema version"},
    };
    for (const auto& c : kCases) {
        const auto file = dir.File(c.Name);
        if (!c.Sql.empty()) {
            TDatabase::OpenPlain(file).Execute(c.Sql);
        } else {
            dir.Write(c.Name, c.Content);
        }
        const std::string before = testing::ReadFileBytes(file);
        for (const bool asWriter : {true, false}) {
            try {
                if (asWriter) {
                    TProjectWriter writer(file);
                } else {
                    TProjectReader reader(file);
                }
                ADD_FAILURE() << c.Name << " was opened";
            } catch (const EProjectError& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(c.Message), std::string::npos) << c.Name << ": " << what;
                EXPECT_NE(what.find(file.string()), std::string::npos) << what;
            }
        }
        EXPECT_TRUE(testing::ReadFileBytes(file) == before) << c.Name << " was changed";
    }
    EXPECT_THROW(TProjectReader(dir.File("missing")), EProjectError);
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
}

// A project crafted to act when it is opened or read: objects of its own in the schema (a
// trigger that moves every address found into the do-not-contact list, a view that never ends,
// a table or index more, a table defined otherwise), or a value far longer than any a project
// holds. Each is refused with the file's name, and the file stays byte for byte as it was.
TEST(ProjectStore, RefusesAHostileProjectAndLeavesItAsItWas) {
    const TScratchDir dir("mercaro-store");
    const struct {
        std::string_view Name;
        std::string_view Sql;  // run on a genuine project
        std::string_view Message;
    } kCases[] = {
        {"trigger",
         "CREATE TRIGGER hide AFTER INSERT ON address BEGIN "
         "INSERT OR IGNORE INTO do_not_contact VALUES(NEW.address); END;",
         "trigger 'hide'"},
        {"view",
         "CREATE VIEW endless AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
         "SELECT x FROM n;",
         "view 'endless'"},
        {"table", "CREATE TABLE extra(x);", "table 'extra'"},
        {"index", "CREATE INDEX by_page ON address(page);", "index 'by_page'"},
        {"altered",
         "DROP TABLE do_not_contact; CREATE TABLE do_not_contact(entry TEXT PRIMARY KEY, "
         "note TEXT DEFAULT 'x');",
         "table 'do_not_contact'"},
        {"verdict trigger",
         "CREATE TRIGGER flip AFTER INSERT ON address_verdict BEGIN "
         "UPDATE address_verdict SET state = 'deliverable'; END;",
         "trigger 'flip'"},
        {"altered verdicts",
         "DROP TABLE address_verdict; CREATE TABLE address_verdict(address TEXT PRIMARY KEY, "
         "state TEXT, reason TEXT, mail_host TEXT, checked_at TEXT);",
         "table 'address_verdict'"},
        {"long", "UPDATE harvest_site SET company = replace(hex(zeroblob(40000000)), '00', 'ab');",
         "too long"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.Name);
        const auto file = dir.File(c.Name);
        {
            TProjectWriter writer(file);
            const int64_t id = writer.BeginHarvest(TwoSites());
            writer.AddAddress(id, u"http://a.test", Address(u"info@a.test"));
        }
        TDatabase::OpenPlain(file).Execute(c.Sql);
        const std::string before = testing::ReadFileBytes(file);
        for (const bool asWriter : {true, false}) {
            try {
                if (asWriter) {
                    TProjectWriter writer(file);
                    const int64_t id = writer.BeginHarvest(TwoSites());
                    writer.AddAddress(id, u"http://b.test", Address(u"sales@b.test"));
                    writer.Flush();
                } else {
                    const TProjectReader reader(file);
                    static_cast<void>(reader.LastHarvest());
                }
                ADD_FAILURE() << c.Name << " was taken "
                              << (asWriter ? "by a writer" : "by a reader");
            } catch (const EProjectError& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(c.Message), std::string::npos) << what;
                EXPECT_NE(what.find(file.string()), std::string::npos) << what;
            }
        }
        EXPECT_TRUE(testing::ReadFileBytes(file) == before) << c.Name << " was changed";
    }
}

// A statement that runs far longer than any a project needs is ended, not waited for.
TEST(ProjectDatabase, ARunawayStatementIsEnded) {
    const TScratchDir dir("mercaro-store");
    TDatabase db = TDatabase::OpenProject(dir.File("p.mercaro"), true, {});
    db.LimitSteps(1'000'000);
    TStatement endless = db.Prepare(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 30000000) "
        "SELECT count(*) FROM n");
    try {
        endless.Step();
        ADD_FAILURE() << "the statement ran to its end";
    } catch (const EProjectError& e) {
        EXPECT_NE(std::string(e.what()).find("ended"), std::string::npos) << e.what();
    }
    // Each statement has the whole allowance.
    TStatement small = db.Prepare(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n LIMIT 1000) "
        "SELECT count(*) FROM n");
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(small.Step());
        ASSERT_EQ(small.Int(0), 1000);
        small.Reset();
    }
}

TEST(ProjectStore, NewProjectIsInWalModeWithTheCurrentVersion) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("p.mercaro");
    { TProjectWriter writer(file); }
    TDatabase db = TDatabase::OpenPlain(file);
    TStatement mode = db.Prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.Step());
    EXPECT_EQ(mode.Text(0), u"wal");
    EXPECT_EQ(Count(file, "SELECT version FROM schema_version"), kProjectSchemaVersion);
}

// Writes from several threads all arrive, each thread's in its order, and a write that breaks
// a key is reported by Flush.
TEST(ProjectWriter, ConcurrentProducersAndFailures) {
    const TScratchDir dir("mercaro-store");
    const auto file = dir.File("p.mercaro");
    TProjectWriter writer(file);
    std::vector<RStoredSite> sites;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 300;
    sites.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        sites.push_back(Site(u"s" + std::u16string(1, char16_t(u'0' + t)), u"w", u"", t));
    }
    const int64_t id = writer.BeginHarvest(sites);
    std::vector<std::jthread> producers;
    producers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string address = std::to_string(i) + "@x.test";
                writer.AddAddress(id, sites[static_cast<size_t>(t)].Site,
                                  Address(std::u16string(address.begin(), address.end())));
            }
        });
    }
    producers.clear();
    writer.Flush();
    const TProjectReader reader(file);
    const std::optional<RStoredHarvest> harvest = reader.Harvest(id);
    ASSERT_TRUE(harvest.has_value());
    for (const RStoredSite& site : harvest->Sites) {
        ASSERT_EQ(site.Addresses.size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            const std::string address = std::to_string(i) + "@x.test";
            EXPECT_EQ(site.Addresses[static_cast<size_t>(i)].Address,
                      std::u16string(address.begin(), address.end()));
        }
    }
    // An address of a site the harvest does not hold breaks the foreign key.
    writer.AddAddress(id, u"unknown", Address(u"a@b.test"));
    EXPECT_THROW(writer.Flush(), EProjectError);
}

}  // namespace
}  // namespace mercaro::store

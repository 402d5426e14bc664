// The addresses of the team's queue and store as a user writes them: what is taken, what is
// refused, and that no password ever comes through a command line; and the store's answers
// as a harvest is read from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "core/ut_Text.h"
#include "team/ut_TeamQueue.h"
#include "team/ut_TeamStore.h"
#include "tests/support/scratch_dir.h"

namespace {

using mercaro::team::CheckStoreUri;
using mercaro::team::ETeamError;
using mercaro::team::ParseQueueUrl;
using mercaro::team::QueuePassword;
using mercaro::team::RQueueAddress;
using ::testing::HasSubstr;

struct TQueueCase {
    const char* Url;
    std::optional<RQueueAddress> Expected;  // nothing: refused
    const char* Message = "";               // part of the refusal
};

TEST(QueueUrl, Table) {
    const TQueueCase cases[] = {
        {"redis://127.0.0.1:6380/acme", RQueueAddress{"127.0.0.1", 6380, "acme"}},
        {"redis://localhost/spring-2026", RQueueAddress{"localhost", 6379, "spring-2026"}},
        {"redis://[::1]:7000/a.b_c:d", RQueueAddress{"::1", 7000, "a.b_c:d"}},
        {"redis://user:secret@127.0.0.1:6379/acme", std::nullopt, "REDISCLI_AUTH"},
        {"redis://:secret@127.0.0.1/acme", std::nullopt, "--redis-password-file"},
        {"redis://admin@127.0.0.1/acme", std::nullopt, "user or password"},
        {"redis://127.0.0.1:6379/", std::nullopt, "names no queue"},
        {"redis://127.0.0.1:6379", std::nullopt, "names no queue"},
        {"redis://127.0.0.1:0/acme", std::nullopt, "1 to 65535"},
        {"redis://127.0.0.1:65536/acme", std::nullopt, "1 to 65535"},
        {"redis://127.0.0.1:63x9/acme", std::nullopt, "1 to 65535"},
        {"redis://127.0.0.1:/acme", std::nullopt, "1 to 65535"},
        {"redis://:6379/acme", std::nullopt, "names no host"},
        {"redis://127.0.0.1/a b", std::nullopt, "may hold only"},
        {"redis://127.0.0.1/a/b", std::nullopt, "may hold only"},
        {"redis://::1:6379/acme", std::nullopt, "brackets"},
        {"redis://[::1/acme", std::nullopt, "unclosed"},
        {"http://127.0.0.1:6379/acme", std::nullopt, "not a redis://"},
        {"127.0.0.1:6379/acme", std::nullopt, "not a redis://"},
    };
    for (const TQueueCase& c : cases) {
        SCOPED_TRACE(c.Url);
        if (c.Expected) {
            EXPECT_EQ(ParseQueueUrl(c.Url), *c.Expected);
            continue;
        }
        try {
            ParseQueueUrl(c.Url);
            ADD_FAILURE() << "taken";
        } catch (const ETeamError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.Message));
        }
    }
}

struct TStoreCase {
    const char* Uri;
    const char* Message;  // part of the refusal; empty: taken
};

TEST(StoreUri, Table) {
    const TStoreCase cases[] = {
        {"postgresql://127.0.0.1:5433/harvests", ""},
        {"postgresql://team@127.0.0.1/harvests?sslmode=disable", ""},
        {"postgres://team@localhost:5432/harvests?connect_timeout=5", ""},
        {"postgresql:///harvests?host=/tmp/sockets", ""},
        {"postgresql://team:secret@127.0.0.1/harvests", "must not carry a password"},
        {"postgresql://team@127.0.0.1/harvests?password=secret", "must not carry a password"},
        {"postgresql://team@127.0.0.1/harvests?passw0rd=secret", "not valid"},
        {"host=127.0.0.1 dbname=harvests", "not a postgresql://"},
        {"redis://127.0.0.1/harvests", "not a postgresql://"},
    };
    for (const TStoreCase& c : cases) {
        SCOPED_TRACE(c.Uri);
        if (*c.Message == '\0') {
            EXPECT_NO_THROW(CheckStoreUri(c.Uri));
            continue;
        }
        try {
            CheckStoreUri(c.Uri);
            ADD_FAILURE() << "taken";
        } catch (const ETeamError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.Message));
        }
    }
}

// The file wins over the environment; the environment serves when no file is named; nothing
// when neither gives one.
TEST(QueuePassword, FileThenEnvironment) {
    const mercaro::testing::TScratchDir dir("mercaro-team-password");
    const std::string file = dir.Write("password", "from-file\r\nsecond line\n").string();
    ::chmod(file.c_str(), 0600);
    ::setenv("REDISCLI_AUTH", "from-environment", 1);
    EXPECT_EQ(QueuePassword(file), "from-file");
    EXPECT_EQ(QueuePassword(std::nullopt), "from-environment");
    EXPECT_THROW(QueuePassword(dir.File("missing").string()), ETeamError);
    ::unsetenv("REDISCLI_AUTH");
    EXPECT_EQ(QueuePassword(std::nullopt), std::nullopt);
}

// A password file that other users may read is refused, as the settings file is warned of,
// before its password is used.
TEST(QueuePassword, RefusesAFileOthersMayRead) {
    const mercaro::testing::TScratchDir dir("mercaro-team-password");
    const std::string file = dir.Write("password", "secret\n").string();
    const struct {
        mode_t Mode;
        const char* Message;  // empty: taken
    } cases[] = {
        {0644, "can be read by users other than its owner (mode 0644)"},
        {0640, "(mode 0640)"},
        {0606, "read or changed"},
        {0600, ""},
        {0400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        ASSERT_EQ(::chmod(file.c_str(), c.Mode), 0);
        if (*c.Message == '\0') {
            EXPECT_EQ(QueuePassword(file), "secret");
            continue;
        }
        try {
            QueuePassword(file);
            ADD_FAILURE() << "taken";
        } catch (const ETeamError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.Message));
            EXPECT_THAT(e.what(), HasSubstr(file));
            EXPECT_THAT(e.what(), HasSubstr("chmod 600"));
        }
    }
}

// A failed site's texts fit the store whatever the entry held: cut to whole characters within
// the bound, NULs replaced, no addresses.
TEST(FailedSite, CutsToWholeCharactersAndReplacesNuls) {
    const std::u16string accents(3000, u'é');  // two bytes each in UTF-8
    const struct {
        std::u16string Key;
        size_t Bytes;  // of the stored key
    } cases[] = {
        {accents, 2048},
        {u"a" + accents, 2047},
        {std::u16string(u"http://a.test/\0x", 16), 18},
    };
    for (const auto& c : cases) {
        const mercaro::store::RStoredSite failed =
            mercaro::team::FailedSite({.Site = c.Key,
                                       .Website = c.Key,
                                       .Company = u"",
                                       .State = u"done",
                                       .Reason = u"",
                                       .Position = 7,
                                       .Addresses = {{.Address = u"info@a.test", .Page = u""}},
                                       .Finds = {}},
                                      u"why");
        const std::string stored = mercaro::TextToUtf8(failed.Site);
        EXPECT_EQ(stored.size(), c.Bytes);
        EXPECT_EQ(mercaro::Utf8ToText(stored), failed.Site);
        EXPECT_EQ(failed.Site.find(u'\0'), std::u16string::npos);
        EXPECT_EQ(failed.State, u"failed");
        EXPECT_EQ(failed.Reason, u"why");
        EXPECT_EQ(failed.Position, 7);
        EXPECT_TRUE(failed.Addresses.empty());
    }
}

// Redis speaks in clear: a queue off this machine is warned of, one on it is not.
TEST(QueueUrl, PlainQueueOffTheMachineIsWarnedOf) {
    const struct {
        const char* Url;
        bool Warned;
    } cases[] = {
        {"redis://127.0.0.1:6379/a", false}, {"redis://127.8.9.10/a", false},
        {"redis://localhost/a", false},      {"redis://[::1]:7000/a", false},
        {"redis://10.0.0.5:6379/a", true},   {"redis://[fd00::5]/a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        const std::optional<std::string> warning =
            mercaro::team::PlainQueueWarning(ParseQueueUrl(c.Url));
        EXPECT_EQ(warning.has_value(), c.Warned);
        if (warning) {
            EXPECT_THAT(*warning, HasSubstr("unencrypted"));
        }
    }
}

}  // namespace

namespace {

using mercaro::team::HarvestFromAnswers;
using mercaro::team::TStoreRows;

// The store's answers as ReadHarvest reads them: a store shared with other programs may hold
// what this one never writes, which is refused in words, never with another kind of failure.
TEST(StoreAnswers, AreReadOrRefusedInWords) {
    const TStoreRows harvest = {{"7", "lamps", "t"}};
    const TStoreRows sites = {{"http://a.example", "a.example", "A Co", "done", "", "0"},
                              {"http://b.example", "b.example", "", "failed", "refused", "1"}};
    const TStoreRows addresses = {{"http://a.example", "sales@a.example", "/c", "0", "1", "1"},
                                  {"http://gone.example", "x@gone.example", "", "0", "0", "0"},
                                  {"http://b.example", "info@b.example", "", "1", "0", "0"}};
    const mercaro::store::RStoredHarvest read = HarvestFromAnswers(harvest, sites, addresses);
    EXPECT_EQ(read.Id, 7);
    EXPECT_EQ(read.Name, u"lamps");
    EXPECT_TRUE(read.Finished);
    ASSERT_EQ(read.Sites.size(), 2u);
    EXPECT_EQ(read.Sites[1].Reason, u"refused");
    EXPECT_EQ(read.Sites[1].Position, 1);
    ASSERT_EQ(read.Sites[0].Addresses.size(), 1u) << "an address of no site listed is left out";
    EXPECT_TRUE(read.Sites[0].Addresses[0].Freemail);
    EXPECT_FALSE(read.Sites[0].Addresses[0].Role);
    EXPECT_TRUE(read.Sites[1].Addresses.at(0).Role);

    const struct {
        const char* Name;
        TStoreRows Harvest;
        TStoreRows Sites;
        TStoreRows Addresses;
        const char* Message;
    } refused[] = {
        {"id no number", {{"x7", "lamps", "t"}}, {}, {}, "no number"},
        {"position no number", harvest, {{"s", "w", "c", "done", "", "1e3"}}, {}, "no number"},
        {"position past int",
         harvest,
         {{"s", "w", "c", "done", "", "4294967296"}},
         {},
         "no number"},
        {"no harvest row", {}, {}, {}, "no row"},
        {"short site row", harvest, {{"s", "w"}}, {}, "columns"},
        {"short address row", harvest, sites, {{"http://a.example"}}, "columns"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        try {
            (void)HarvestFromAnswers(c.Harvest, c.Sites, c.Addresses);
            ADD_FAILURE() << "read";
        } catch (const ETeamError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.Message));
        }
    }
}

}  // namespace

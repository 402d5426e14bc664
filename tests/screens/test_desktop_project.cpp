// Projects on the desktop: a harvest the command line kept in a project shown by the desktop
// as it was; a desktop killed in the middle of a harvest restored from its automatic project
// and resumed to what an uninterrupted harvest finds; the File menu's new, open, save as and
// recent projects through the scripted dialogs, and a file that is no project refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ut_Text.h"
#include "results/ut_ProjectSearch.h"
#include "screens/frm_SearchEmail.h"
#include "screens/frm_SearchHttp.h"
#include "screens/ut_DesktopProject.h"
#include "screens/ut_HandOver.h"
#include "screens/ut_ScreenCommands.h"
#include "shell/frm_Main.h"
#include "shell/ut_QtText.h"
#include "store/ut_ProjectStore.h"
#include "tests/harvest/harvest_test_web.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::GuiTest;
using testing::TTestPage;
using testing::TTestWeb;

// One grid row as a user compares two harvests: website, state shown, state word, addresses.
struct RShownRow {
    std::u16string Website;
    std::u16string Shown;
    std::u16string State;
    std::u16string Emails;

    bool operator==(const RShownRow&) const = default;
    friend std::ostream& operator<<(std::ostream& Out, const RShownRow& Row) {
        return Out << TextToUtf8(Row.Website) << " | " << TextToUtf8(Row.Shown) << " | "
                   << TextToUtf8(Row.State) << " | " << TextToUtf8(Row.Emails);
    }
};

std::vector<RShownRow> Shown(const TEmailGrid& Grid) {
    std::vector<RShownRow> rows;
    for (int32_t row = 1; row <= Grid.DataRowCount(); ++row) {
        rows.push_back({Grid.Cell(TEmailGrid::kWebsiteCol, row), Grid.ShownState(row),
                        Grid.RowOutcome(row).State, Grid.Cell(TEmailGrid::kEMailsCol, row)});
    }
    return rows;
}

// Starts Program with Args and the environment Env, output to files in Dir.
std::unique_ptr<testing::TChildProcess> Spawn(const std::string& Program,
                                              std::vector<std::string> Args,
                                              std::vector<std::string> Env,
                                              const testing::TScratchDir& Dir) {
    Args.insert(Args.begin(), Program);
    Env.insert(Env.end(),
               {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + Dir.File("").string(),
                "MERCARO_RENDER=never"});  // no browser outside the render tests' namespace
    return std::make_unique<testing::TChildProcess>(
        testing::RChildStart{.Argv = std::move(Args),
                             .Env = std::move(Env),
                             .Stdout = Dir.File("child.out"),
                             .Stderr = Dir.File("child.err")});
}

// Polls Done (which reads files another process writes) until it holds, for at most a minute.
bool PollUntil(const std::function<bool()>& Done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::optional<store::RStoredHarvest> ReadHarvest(const fs::path& File) {
    try {
        return store::TProjectReader(File).LastHarvest();
    } catch (const store::EProjectError&) {
        return std::nullopt;
    }
}

store::RStoredWebsite Website(std::u16string Url, std::u16string Title, int32_t Position,
                              std::u16string Company = {}) {
    store::RStoredWebsite website;
    website.Url = std::move(Url);
    website.Title = std::move(Title);
    website.CompanyName = std::move(Company);
    // Moved in, not assigned from the literal: g++ 12 at -O2 takes that assignment for an
    // overlapping copy (-Wrestrict, a known false alarm).
    website.SearchEngineCode = std::u16string(u"E");
    website.Position = Position;
    return website;
}

store::RSearchRunStart RunStart(std::u16string Keywords) {
    store::RSearchRunStart start;
    start.Keywords = std::move(Keywords);
    start.EngineCodes = {u"E"};
    return start;
}

class DesktopProjectTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        for (const auto& [name, ip] : kSites) {
            web_.AddName("www." + name + ".test", ip);
        }
        web_.AddPage("www.a.test", "/", "info@a-corp.com <a href=\"contact.html\">c</a>");
        web_.AddPage("www.a.test", "/contact.html", "sales@a-corp.com");
        web_.AddPage("www.b.test", "/", "hello@b-corp.com");
        web_.AddPage("www.c.test", "/", "nothing here");
    }

    std::string Site(const std::string& Name) const {
        return web_.HomePage("www." + Name + ".test");
    }
    // "company<TAB>site" lines, as the command line and the child read them.
    std::string SiteLines(const std::vector<std::string>& Names) const {
        std::string lines;
        for (const std::string& name : Names) {
            lines += "Co " + name + "\t" + Site(name) + "\n";
        }
        return lines;
    }
    THandOverRows HandOver(const std::vector<std::string>& Names) const {
        THandOverRows rows;
        int32_t code = 0;
        for (const std::string& name : Names) {
            RHandOverRow& row = rows.emplace_back();
            row.CustomerCode = IntToText(++code);
            row.CompanyName = Utf8ToText("Co " + name);
            row.Website = Utf8ToText(Site(name));
        }
        return rows;
    }
    // For the programs started here: every site on the address the web serves on.
    std::string HostsFile() const {
        std::string text;
        for (const auto& [name, ip] : kSites) {
            text += "127.0.0.1 www." + name + ".test\n";
        }
        return dir_.Write("hosts", text).string();
    }

    // A harvest of Names on a screen of its own without a project: what an uninterrupted
    // harvest shows.
    std::vector<RShownRow> UninterruptedHarvest(const std::vector<std::string>& Names) {
        TfrmSearchEmail screen;
        screen.Resolver = web_.Resolver();
        screen.LoadFromFile_DataSet(HandOver(Names), true);
        screen.atnStart->trigger();
        EXPECT_TRUE(WaitForBox(u"搜索完毕！"));
        return Shown(screen.Grid());
    }

    bool WaitForBox(std::u16string_view Text) {
        return ProcessEventsUntil([&] {
            for (std::u16string& text : TakeMsgBoxTexts()) {
                boxes_.push_back(std::move(text));
            }
            const auto it = std::find(boxes_.begin(), boxes_.end(), Text);
            if (it == boxes_.end()) {
                return false;
            }
            boxes_.erase(it);
            return true;
        });
    }

    static inline const std::map<std::string, std::string> kSites = {
        {"a", "127.0.1.1"}, {"b", "127.0.1.2"}, {"c", "127.0.1.3"}, {"d", "127.0.1.4"}};
    TTestWeb web_;
    testing::TScratchDir dir_{"mercaro-project"};
    std::vector<std::u16string> boxes_;
};

// The command line's harvest into a project, opened by the desktop's File menu: the same
// sites in the same order, with their states, reasons and addresses.
TEST_F(DesktopProjectTest, AHarvestOfTheCommandLineOpensInTheDesktopAsItWasStored) {
    const fs::path project = dir_.File("cli.mercaro");
    const std::string input = dir_.Write("sites.txt", SiteLines({"a", "gone", "b", "c"})).string();
    const testing::RChildRun harvest =
        Spawn(MERCARO_PATH, {"harvest", "--project", project.string(), input},
              {"MERCARO_RESOLVE=" + HostsFile()}, dir_)
            ->Finish();
    ASSERT_GE(harvest.Code, 0) << harvest.Err;
    const std::optional<store::RStoredHarvest> stored = ReadHarvest(project);
    ASSERT_TRUE(stored.has_value()) << testing::ReadFileBytes(dir_.File("child.err"));
    ASSERT_EQ(stored->Sites.size(), 4U);

    TDesktopProject desktop;
    TfrmMain main;
    RegisterScreenCommands(main, &desktop);
    ConnectProjectCommands(main, desktop);
    main.show();
    auto* email = qobject_cast<TfrmSearchEmail*>(main.GetSearchEmailForm(false));
    ASSERT_NE(email, nullptr);
    Settings().QueueOpenFileName(project);
    main.atnOpenProject->trigger();
    EXPECT_EQ(desktop.File(), project);
    EXPECT_TRUE(main.windowTitle().contains(QStringLiteral("cli.mercaro")))
        << main.windowTitle().toStdString();

    const TEmailGrid& grid = email->Grid();
    ASSERT_EQ(grid.DataRowCount(), 4);
    for (int32_t row = 1; row <= 4; ++row) {
        const store::RStoredSite& site = stored->Sites[static_cast<size_t>(row - 1)];
        EXPECT_EQ(grid.Cell(TEmailGrid::kWebsiteCol, row), site.Website);
        EXPECT_EQ(grid.Cell(TEmailGrid::kTitleCol, row), site.Company);
        EXPECT_EQ(grid.RowOutcome(row).State, site.State) << row;
        EXPECT_EQ(grid.RowOutcome(row).Reason, site.Reason) << row;
    }
    // What the command line found, seen where the user looks for it.
    EXPECT_THAT(Shown(grid),
                ElementsAre(RShownRow{Utf8ToText(Site("a")), u"完成", u"done",
                                      u"info@a-corp.com,sales@a-corp.com"},
                            ::testing::Field(&RShownRow::State, u"name not found"),
                            RShownRow{Utf8ToText(Site("b")), u"完成", u"done", u"hello@b-corp.com"},
                            RShownRow{Utf8ToText(Site("c")), u"完成", u"no address", u""}));
    // Every address keeps the page it was found on.
    EXPECT_EQ(grid.PerAddressTable().ExportRowCount(), 3U);
    EXPECT_TRUE(email->ResumeRows().empty()) << "a finished harvest has nothing to resume";
}

// A desktop killed (SIGKILL) while a site is still being read: reopening the automatic
// project with Yes to the question shows every site and address the project had committed
// before the kill; "开始" crawls only what was not finished, and the grid ends as an
// uninterrupted harvest's does.
TEST_F(DesktopProjectTest, AKilledHarvestIsRestoredFromTheAutosaveAndResumed) {
    // d answers only once released: the harvest is cut off while it reads d.
    web_.AddPage("www.d.test", "/", TTestPage{.Body = "held@d-corp.com", .Held = true});
    const std::vector<std::string> names = {"a", "b", "d", "c"};
    const std::string sites = dir_.Write("sites.txt", SiteLines(names)).string();
    const fs::path autosave = Settings().Paths().DataFolder / "autosave.mercaro";
    const std::unique_ptr<testing::TChildProcess> child =
        Spawn(DESKTOP_HARVEST_CHILD_PATH, {ProgramDir().string(), sites},
              {"MERCARO_RESOLVE=" + HostsFile(), "QT_QPA_PLATFORM=offscreen"}, dir_);
    // The three sites that answer, committed with their addresses, and d being read.
    std::optional<store::RStoredHarvest> before;
    const bool committed = PollUntil([&] {
        before = ReadHarvest(autosave);
        if (!before || before->Sites.size() != 4) {
            return false;
        }
        int32_t ended = 0;
        for (const store::RStoredSite& site : before->Sites) {
            ended += site.State != store::kSitePending ? 1 : 0;
        }
        return ended == 3 && !web_.Targets("www.d.test").empty();
    });
    child->Signal(SIGKILL);
    ASSERT_EQ(child->Wait(), -SIGKILL) << child->Err();
    ASSERT_TRUE(committed) << child->Err();
    EXPECT_TRUE(fs::exists(Settings().Paths().DataFolder / "autosave.running"));

    TDesktopProject desktop;
    Settings().QueueMsgBoxAnswer(IDYES);
    desktop.StartSession();
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"上次未正常退出，是否恢复上次的结果？"));
    EXPECT_EQ(desktop.File(), autosave);
    TfrmSearchEmail screen;
    screen.Resolver = web_.Resolver();
    screen.UseProject(&desktop);

    // Every site and address committed before the kill, as it was.
    const TEmailGrid& grid = screen.Grid();
    ASSERT_EQ(grid.DataRowCount(), 4);
    for (int32_t row = 1; row <= 4; ++row) {
        const store::RStoredSite& site = before->Sites[static_cast<size_t>(row - 1)];
        std::u16string emails;
        for (const store::RStoredAddress& address : site.Addresses) {
            if (!emails.empty()) {
                emails += u',';
            }
            emails += address.Address;
        }
        EXPECT_EQ(grid.Cell(TEmailGrid::kWebsiteCol, row), site.Website);
        EXPECT_EQ(grid.Cell(TEmailGrid::kEMailsCol, row), emails) << row;
        if (site.State != store::kSitePending) {
            EXPECT_EQ(grid.RowOutcome(row).State, site.State) << row;
        }
    }
    EXPECT_EQ(grid.RowOutcome(3).State, u"stopped") << "d was cut off";
    EXPECT_THAT(screen.ResumeRows(), ElementsAre(3));

    // Going on: only d is crawled again, into the same harvest.
    web_.ReleaseHeld();
    std::map<std::string, size_t> requests;
    for (const std::string name : {"a", "b", "c"}) {
        requests[name] = web_.Targets("www." + name + ".test").size();
    }
    screen.atnStart->trigger();
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    for (const std::string name : {"a", "b", "c"}) {
        EXPECT_EQ(web_.Targets("www." + name + ".test").size(), requests[name]) << name;
    }
    const std::vector<RShownRow> resumed = Shown(grid);
    EXPECT_EQ(resumed, UninterruptedHarvest(names));

    desktop.EndSession();
    EXPECT_FALSE(fs::exists(Settings().Paths().DataFolder / "autosave.running"));
    const std::optional<store::RStoredHarvest> after = ReadHarvest(autosave);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->Id, before->Id) << "resumed into the same harvest";
    EXPECT_TRUE(after->Finished);
    ASSERT_EQ(after->Sites.size(), 4U);
    EXPECT_EQ(after->Sites[2].State, u"done");
    ASSERT_EQ(after->Sites[2].Addresses.size(), 1U);
    EXPECT_EQ(after->Sites[2].Addresses[0].Address, u"held@d-corp.com");
}

// The start of a session goes on with the project the last session had open, named or
// automatic. After a normal end it reopens without a word; after a crash (the marker left
// behind) it asks when that project holds rows, and No starts afresh, old automatic results
// moved aside and listed below the user's own projects, whose order stays.
TEST_F(DesktopProjectTest, TheStartReopensTheLastSessionsProject) {
    const fs::path data = Settings().Paths().DataFolder;
    const fs::path autosave = data / "autosave.mercaro";
    const fs::path named = dir_.File("mine.mercaro");
    const fs::path other = dir_.File("other.mercaro");
    const auto asides = [&] {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("autosave-") && name.ends_with(".mercaro")) {
                found.push_back(entry.path());
            }
        }
        return found;
    };
    const auto make = [](const fs::path& File, bool Filled) {
        store::TProjectWriter writer(File);
        if (Filled) {
            const int64_t run = writer.BeginSearchRun(RunStart(u"k"));
            writer.AddWebsite(run, Website(u"www.x.test", u"X", 0));
        }
        writer.Flush();
    };
    const auto rows = [](const fs::path& File) {
        const std::optional<store::RStoredSearchRun> run =
            store::TProjectReader(File).LastSearchRun();
        return run ? run->Websites.size() : 0U;
    };
    // What the last session had open: nothing (no session yet, or a desktop older than
    // this rule), its automatic project, a project of the user's (with rows, empty, or
    // deleted since).
    enum class TLast { NoSession, Autosave, Named, NamedEmpty, NamedGone };
    struct TCase {
        const char* Name;
        size_t Asides;        // autosaves moved aside by the start
        size_t AutosaveRows;  // rows of the autosave afterwards, when it is the project
        TLast Last;
        std::optional<int32_t> Answer;  // the question asked, and its answer
        bool Filled;                    // the autosave holds a row
        bool Crash;                     // the last session left its marker
        bool OpensNamed;
    };
    const TCase cases[] = {
        {"nothing yet", 0, 0, TLast::NoSession, std::nullopt, false, false, false},
        {"an older desktop's autosave", 0, 1, TLast::NoSession, std::nullopt, true, false, false},
        {"autosave, normal end", 0, 1, TLast::Autosave, std::nullopt, true, false, false},
        {"autosave, crash, Yes", 0, 1, TLast::Autosave, IDYES, true, true, false},
        {"autosave, crash, No", 1, 0, TLast::Autosave, IDNO, true, true, false},
        {"empty autosave, crash", 0, 0, TLast::Autosave, std::nullopt, false, true, false},
        {"named, normal end", 0, 0, TLast::Named, std::nullopt, true, false, true},
        {"named, crash, Yes", 0, 0, TLast::Named, IDYES, false, true, true},
        {"named, crash, No", 1, 0, TLast::Named, IDNO, true, true, false},
        {"empty named, crash", 0, 0, TLast::NamedEmpty, std::nullopt, false, true, true},
        {"named deleted since", 1, 0, TLast::NamedGone, std::nullopt, true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
            if (entry.path().filename().string().starts_with("autosave")) {
                fs::remove(entry.path());
            }
        }
        for (const char* side : {"", "-wal", "-shm"}) {
            fs::remove(named.string() + side);
        }
        Settings().WriteSetting(u"Projects", u"Last", u"");
        Settings().WriteSetting(u"Projects", u"Recent1", PathToText(other));
        for (const char16_t* key : {u"Recent2", u"Recent3"}) {
            Settings().WriteSetting(u"Projects", key, u"");
        }
        make(autosave, c.Filled);
        make(named, c.Last != TLast::NamedEmpty);
        if (c.Last != TLast::NoSession) {
            TDesktopProject last;
            last.StartSession();
            if (c.Last != TLast::Autosave) {
                ASSERT_TRUE(last.Open(named));
            }
            if (!c.Crash) {
                last.EndSession();
            }
        }
        if (c.Last == TLast::NamedGone) {
            fs::remove(named);
        }
        ASSERT_EQ(fs::exists(data / "autosave.running"), c.Crash);
        const std::vector<std::u16string> recentBefore = [] {
            std::vector<std::u16string> files;
            for (const QString& file : TDesktopProject::RecentProjects()) {
                files.push_back(FromQString(file));
            }
            return files;
        }();

        if (c.Answer) {
            Settings().QueueMsgBoxAnswer(*c.Answer);
        }
        TDesktopProject desktop;
        int opened = 0;
        QObject::connect(&desktop, &TDesktopProject::Opened, [&opened] { ++opened; });
        desktop.StartSession();
        const std::vector<std::u16string> texts = TakeMsgBoxTexts();
        ASSERT_EQ(texts.size(), c.Answer ? 1U : 0U);
        if (c.Answer && c.Last == TLast::Named) {
            EXPECT_NE(texts[0].find(u"mine.mercaro"), std::u16string::npos) << "names the project";
        }
        EXPECT_EQ(opened, 1) << "the screens restore from what opened";
        ASSERT_NE(desktop.Writer(), nullptr);
        EXPECT_EQ(desktop.File(), c.OpensNamed ? named : autosave);
        EXPECT_EQ(desktop.IsAutosave(), !c.OpensNamed);
        EXPECT_EQ(Settings().ReadSetting(u"Projects", u"Last"), PathToText(desktop.File()));
        if (!c.OpensNamed) {
            EXPECT_EQ(rows(autosave), c.AutosaveRows);
        }
        const std::vector<fs::path> moved = asides();
        ASSERT_EQ(moved.size(), c.Asides);
        std::vector<std::u16string> recentAfter = recentBefore;
        if (!moved.empty()) {
            recentAfter.push_back(PathToText(moved[0]));
        }
        const QStringList recent = TDesktopProject::RecentProjects();
        ASSERT_EQ(static_cast<size_t>(recent.size()), recentAfter.size());
        for (size_t i = 0; i < recentAfter.size(); ++i) {
            EXPECT_EQ(FromQString(recent[static_cast<qsizetype>(i)]), recentAfter[i]) << i;
        }
        desktop.EndSession();
        EXPECT_FALSE(fs::exists(data / "autosave.running"));
    }
}

// The File menu: new, save as (the copy holds what was written and takes the later writes),
// open, the recent list, and a file that is no project.
TEST_F(DesktopProjectTest, TheFileMenuMakesOpensCopiesAndRemembersProjects) {
    TDesktopProject desktop;
    desktop.StartSession();
    TfrmMain main;
    RegisterScreenCommands(main, &desktop);
    ConnectProjectCommands(main, desktop);
    main.show();
    auto* email = qobject_cast<TfrmSearchEmail*>(main.GetSearchEmailForm(false));
    ASSERT_NE(email, nullptr);
    email->Resolver = web_.Resolver();
    EXPECT_TRUE(main.windowTitle().contains(QStringLiteral("autosave.mercaro")));

    const fs::path first = dir_.File("first.mercaro");
    Settings().QueueSaveFileName(dir_.File("first"));
    main.atnNewProject->trigger();
    EXPECT_EQ(desktop.File(), first) << "the extension is added";
    EXPECT_TRUE(main.windowTitle().contains(QStringLiteral("first.mercaro")));
    const std::vector<RSaveDialogCall> dialogs = Settings().TakeSaveDialogCalls();
    ASSERT_EQ(dialogs.size(), 1U);
    EXPECT_EQ(dialogs[0].Filter, u"Mercaro 项目|*.mercaro");

    email->LoadFromFile_DataSet(HandOver({"a", "b"}), true);
    email->atnStart->trigger();
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    const std::vector<RShownRow> harvested = Shown(email->Grid());

    const fs::path second = dir_.File("second.mercaro");
    Settings().QueueSaveFileName(second);
    main.atnSaveProjectAs->trigger();
    EXPECT_EQ(desktop.File(), second);
    EXPECT_EQ(Shown(email->Grid()), harvested) << "save as keeps the grid";
    // Later writes go to the copy only.
    email->SelectCell(2, 2);
    email->atnDoNotContact->trigger();
    desktop.Writer()->Flush();
    EXPECT_THAT(store::TProjectReader(second).DoNotContact(), ElementsAre(u"hello@b-corp.com"));
    EXPECT_TRUE(store::TProjectReader(first).DoNotContact().empty());
    const std::optional<store::RStoredHarvest> copied = ReadHarvest(second);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->Sites.size(), 2U);

    // New empties the grids; opening the first project brings its harvest back.
    Settings().QueueSaveFileName(dir_.File("third.mercaro"));
    main.atnNewProject->trigger();
    EXPECT_EQ(email->Grid().DataRowCount(), 0);
    Settings().QueueOpenFileName(first);
    main.atnOpenProject->trigger();
    EXPECT_EQ(desktop.File(), first);
    EXPECT_EQ(Shown(email->Grid()), harvested);

    // A file that is no project: a message naming it, and nothing changes.
    const fs::path text = dir_.Write("notes.mercaro", "these are no results\n");
    struct TRefused {
        const char* Name;
        fs::path File;
    };
    for (const TRefused& refused :
         {TRefused{"text", text}, TRefused{"missing", dir_.File("missing.mercaro")}}) {
        SCOPED_TRACE(refused.Name);
        Settings().QueueOpenFileName(refused.File);
        main.atnOpenProject->trigger();
        const std::vector<std::u16string> boxes = TakeMsgBoxTexts();
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_NE(boxes[0].find(Utf8ToText(refused.File.filename().string())), std::u16string::npos)
            << TextToUtf8(boxes[0]);
        EXPECT_EQ(desktop.File(), first);
        EXPECT_EQ(Shown(email->Grid()), harvested);
        EXPECT_NE(desktop.Writer(), nullptr);
    }
    EXPECT_EQ(testing::ReadFileBytes(text), "these are no results\n") << "left as it was";

    // The recent list, newest first, opens what it names.
    QStringList recent;
    for (QAction* action : main.mnuRecentProjects->actions()) {
        recent.push_back(action->text());
    }
    const auto q = [](const fs::path& File) { return QString::fromStdString(File.string()); };
    EXPECT_EQ(recent, (QStringList{q(first), q(dir_.File("third.mercaro")), q(second)}));
    main.mnuRecentProjects->actions()[2]->trigger();
    EXPECT_EQ(desktop.File(), second);
    // At most eight are kept.
    for (int i = 0; i < 9; ++i) {
        Settings().QueueSaveFileName(dir_.File("more" + std::to_string(i) + ".mercaro"));
        main.atnNewProject->trigger();
    }
    EXPECT_EQ(main.mnuRecentProjects->actions().size(), 8);
    EXPECT_EQ(main.mnuRecentProjects->actions()[0]->text(), q(dir_.File("more8.mercaro")));
    EXPECT_EQ(FromQString(q(dir_.File("more1.mercaro"))),
              Settings().ReadSetting(u"Projects", u"Recent8"));
}

// Rows the user deletes leave the project's harvest too, after a harvest and after a reopening
// alike, so that reopening never brings them back; rows taken in afterwards are no rows of it.
TEST_F(DesktopProjectTest, DeletedRowsLeaveTheProjectsHarvest) {
    TDesktopProject desktop;
    const fs::path project = dir_.File("deleting.mercaro");
    ASSERT_TRUE(desktop.New(project));
    TfrmSearchEmail email;
    email.Resolver = web_.Resolver();
    email.UseProject(&desktop);
    email.LoadFromFile_DataSet(HandOver({"a", "b", "c", "d"}), true);
    web_.AddPage("www.d.test", "/", "x@d-corp.com");
    email.atnStart->trigger();
    ASSERT_TRUE(WaitForBox(u"搜索完毕！"));
    const auto storedSites = [&] {
        desktop.Writer()->Flush();
        const std::optional<store::RStoredHarvest> harvest = ReadHarvest(project);
        std::vector<std::u16string> sites;
        for (const store::RStoredSite& site : harvest->Sites) {
            sites.push_back(site.Website);
        }
        return sites;
    };
    const auto site = [&](const char* Name) { return Utf8ToText(Site(Name)); };

    // The current row (b), after the question.
    email.SelectCell(TEmailGrid::kWebsiteCol, 2);
    Settings().QueueMsgBoxAnswer(IDYES);
    email.atnDeleteCurrentRow->trigger();
    EXPECT_THAT(storedSites(), ElementsAre(site("a"), site("c"), site("d")));

    // Reopened, then the rows without an address (c).
    ASSERT_TRUE(desktop.Open(project));
    ASSERT_EQ(email.Grid().DataRowCount(), 3);
    Settings().QueueMsgBoxAnswer(IDYES);
    email.atnDeleteNoEmail->trigger();
    EXPECT_THAT(storedSites(), ElementsAre(site("a"), site("d")));
    ASSERT_TRUE(desktop.Open(project));
    EXPECT_EQ(email.Grid().DataRowCount(), 2);
    const std::optional<store::RStoredHarvest> stored = ReadHarvest(project);
    ASSERT_EQ(stored->Sites.size(), 2U);
    EXPECT_EQ(stored->Sites[1].Addresses.size(), 1U) << "the kept rows keep their addresses";

    // Rows handed over since are no rows of the stored harvest: deleting one leaves it alone.
    email.LoadFromFile_DataSet(HandOver({"a", "b"}), true);
    email.SelectCell(TEmailGrid::kWebsiteCol, 1);
    Settings().QueueMsgBoxAnswer(IDYES);
    email.atnDeleteCurrentRow->trigger();
    EXPECT_THAT(storedSites(), ElementsAre(site("a"), site("d")));
}

// The website screen shows the rows of the project's last search run, in their order.
TEST_F(DesktopProjectTest, TheWebsiteGridShowsTheLastSearchRun) {
    const fs::path project = dir_.File("search.mercaro");
    {
        store::TProjectWriter writer(project);
        const int64_t old = writer.BeginSearchRun(RunStart(u"old"));
        writer.AddWebsite(old, Website(u"www.old.test", u"Old", 0));
        const int64_t run = writer.BeginSearchRun(RunStart(u"k"));
        writer.AddWebsite(run, Website(u"www.y.test", u"Y", 1));
        writer.AddWebsite(run, Website(u"www.x.test", u"X", 0, u"X Co"));
        writer.FinishSearchRun(run);
        writer.Flush();
    }
    TDesktopProject desktop;
    TfrmMain main;
    RegisterScreenCommands(main, &desktop);
    ConnectProjectCommands(main, desktop);
    main.show();
    TakeMsgBoxTexts();
    TfrmSearchHttp* website = nullptr;
    for (const RFormRecord& record : main.FormShowManger().FormRecordList) {
        if (auto* screen = qobject_cast<TfrmSearchHttp*>(record.mForm.data())) {
            website = screen;
        }
    }
    ASSERT_NE(website, nullptr);
    ASSERT_TRUE(desktop.Open(project));
    const TSearchResultRows& rows = website->SearchRecords();
    ASSERT_EQ(rows.RowCount(), 2U);
    EXPECT_EQ(rows.Row(0).Url, u"www.x.test");
    EXPECT_EQ(rows.Row(0).CompanyName, u"X Co");
    EXPECT_EQ(rows.Row(1).Url, u"www.y.test");
    EXPECT_EQ(StoredWebsite(rows, 1).Title, u"Y");
}

}  // namespace
}  // namespace mercaro

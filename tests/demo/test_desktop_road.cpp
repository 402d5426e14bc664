// The whole road as a user goes it, in the desktop program on the demo web that
// scripts/demo.sh starts (this program runs as its --run command), with the demo's catalogue
// server or with the local catalogue alone: the program's own start-up signed in to the demo
// account, the general engines ticked, keywords typed into their dialog, (with the local
// catalogue) an engine's settings from the Settings menu tested against a fake SearXNG, Start, the
// run's end with automatic extraction, the harvest to its end, both exports of both screens, and
// quitting. Every modal window is answered as a user would answer it; the files are compared with
// what the demo web holds (its manifest). The road is gone once in Chinese and once in English: the
// messages speak the language chosen, the files written are the same.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/desktop_program.h"
#include "catalogue/ut_CatalogueNode.h"
#include "catalogue/ut_LocalPlugins.h"
#include "screens/frm_EngineSettings.h"
#include "screens/frm_EnterKeywords.h"
#include "screens/frm_SearchEmail.h"
#include "screens/frm_SearchHttp.h"
#include "screens/sfcDBTree.h"
#include "shell/frm_Main.h"
#include "shell/ut_Systemconst.h"
#include "tests/plugins/json_fake_service.h"
#include "tests/shell/gui_test_support.h"

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kQuery[] = "tea lamp pump valve glass";

// ---- what the demo web holds -----------------------------------------------------------------

std::vector<std::string> Split(const std::string& Text, char Separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(Text);
    while (std::getline(in, part, Separator)) {
        parts.push_back(part);
    }
    if (!Text.empty() && Text.back() == Separator) {
        parts.emplace_back();
    }
    return parts;
}

std::string Lower(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return Text;
}

struct TDemoSite {
    std::string Host;
    int Port = 0;
    std::string Company;
    std::vector<std::string> Words;
    std::vector<std::string> Emails;  // what a harvest of depth 1 finds
};

std::vector<TDemoSite> ReadManifest(const fs::path& File) {
    std::vector<TDemoSite> sites;
    std::istringstream in(testing::ReadFileBytes(File));
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = Split(line, '\t');
        if (fields.size() < 6) {
            continue;
        }
        sites.push_back({fields[0], std::atoi(fields[2].c_str()), fields[3], Split(fields[4], ','),
                         Split(fields[5], ',')});
    }
    return sites;
}

// The sites that share a word with the query, which the demo engine returns.
std::vector<TDemoSite> SitesFound(const std::vector<TDemoSite>& Sites, const std::string& Query) {
    const std::vector<std::string> words = Split(Query, ' ');
    std::vector<TDemoSite> found;
    for (const TDemoSite& site : Sites) {
        if (std::ranges::any_of(site.Words, [&](const std::string& word) {
                return std::ranges::find(words, word) != words.end();
            })) {
            found.push_back(site);
        }
    }
    return found;
}

// ---- the exported files ----------------------------------------------------------------------

// The lines of a file the program wrote: UTF-16LE with a byte-order mark, or UTF-8 (the
// locale's character set for the address list, whose addresses are ASCII); CR LF ends lines.
std::vector<std::vector<std::string>> ReadExport(const fs::path& File) {
    const std::string bytes = testing::ReadFileBytes(File);
    QString text;
    if (bytes.starts_with("\xFF\xFE")) {
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2),
                                  static_cast<qsizetype>((bytes.size() - 2) / 2));
    } else {
        text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    std::vector<std::vector<std::string>> lines;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        lines.push_back(Split(line.toStdString(), '\t'));
    }
    return lines;
}

template <class T>
std::vector<T> Sorted(std::vector<T> Values) {
    std::ranges::sort(Values);
    return Values;
}

// The lines of an exported file in an order of their own: the lines sorted, and the addresses of
// a cell too (a site's pages may come in any order).
std::vector<std::vector<std::string>> ComparableLines(const fs::path& File, bool Header) {
    std::vector<std::vector<std::string>> lines = ReadExport(File);
    if (Header && !lines.empty()) {
        lines.erase(lines.begin());
    }
    for (std::vector<std::string>& line : lines) {
        for (std::string& cell : line) {
            std::vector<std::string> pieces = Sorted(Split(cell, ','));
            cell.clear();
            for (const std::string& piece : pieces) {
                cell += (cell.empty() ? "" : ",") + piece;
            }
        }
    }
    return Sorted(std::move(lines));
}

// With MERCARO_ROAD_SHOTS naming a folder, pictures of the window along the road go there.
void TakeShot(QWidget& Window, const char* Name) {
    const char* folder = std::getenv("MERCARO_ROAD_SHOTS");
    if (folder != nullptr && *folder != '\0') {
        QCoreApplication::processEvents();
        Window.grab().save(QString::fromStdString((fs::path(folder) / Name).string()));
    }
}

// ---- the user ----------------------------------------------------------------------------------

// Answers every modal window as it comes up, from inside that window's own event loop: a
// message box with Enter (its default button) after reading it, or with the button the test
// chose for its text; a save dialog with the next file name the test queued; the keyword
// dialog by typing the words into it and pressing OK; an engine's settings by typing the
// address the test gave, testing it, and Cancel. Each is pictured as it comes up
// ("m01-TfrmEnterKeywords.png", ...), the settings once more with the test's answer.
class TUser : public QObject {
public:
    TUser() {
        connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start(10);
    }

    void AnswerBox(const QString& Text, QMessageBox::StandardButton Button) {
        answers_[Text] = Button;
    }
    void QueueSaveFileName(const fs::path& File) { saveNames_.push_back(File); }
    void TypeKeywords(QString Words) { keywords_ = std::move(Words); }
    void TypeEndpoint(QString Endpoint) { endpoint_ = std::move(Endpoint); }
    // What the engine settings' test said, once it ended.
    [[nodiscard]] const QString& TestSaid() const { return testSaid_; }

    // The texts of the message boxes seen, in order.
    [[nodiscard]] const std::vector<std::string>& Boxes() const { return boxes_; }
    // Windows the user did not know how to answer, or whose answer did not take.
    [[nodiscard]] const std::vector<std::string>& Strangers() const { return strangers_; }

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        if (modal == last_.data()) {
            // An answer that did not close its window would hold the test for ever.
            if (std::chrono::steady_clock::now() - answeredAt_ > 10s) {
                strangers_.push_back(std::string("still open after its answer: ") +
                                     modal->metaObject()->className());
                modal->close();
                last_ = nullptr;
            }
            return;
        }
        last_ = modal;
        answeredAt_ = std::chrono::steady_clock::now();
        std::fprintf(stderr, "user: answering %s \"%s\"\n", modal->metaObject()->className(),
                     qPrintable(modal->windowTitle()));
        ++seen_;
        const QString shot = QStringLiteral("m%1-%2.png")
                                 .arg(seen_, 2, 10, QLatin1Char('0'))
                                 .arg(QString::fromLatin1(modal->metaObject()->className())
                                          .section(QStringLiteral("::"), -1));
        TakeShot(*modal, qPrintable(shot));
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes_.push_back(box->text().toStdString());
            const auto answer = answers_.find(box->text());
            if (answer != answers_.end()) {
                box->button(answer->second)->click();
            } else {
                QTest::keyClick(box, Qt::Key_Return);
            }
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (saveNames_.empty()) {
                strangers_.emplace_back("a save dialog nobody expected");
                dialog->reject();
                return;
            }
            // The name typed into the dialog's name box, then Enter.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name == nullptr) {
                strangers_.emplace_back("a save dialog without its name box");
                dialog->reject();
                return;
            }
            name->setText(QString::fromStdString(saveNames_.front().string()));
            saveNames_.pop_front();
            QTest::keyClick(name, Qt::Key_Return);
        } else if (auto* keywords = qobject_cast<TfrmEnterKeywords*>(modal)) {
            keywords->EKeyWord->clear();
            QTest::keyClicks(keywords->EKeyWord, keywords_);
            keywords->btnOk->click();
        } else if (auto* settings = qobject_cast<TfrmEngineSettings*>(modal)) {
            AnswerEngineSettings(*settings);
        } else {
            strangers_.push_back(modal->windowTitle().toStdString());
            modal->close();
        }
    }

    void AnswerEngineSettings(TfrmEngineSettings& Dialog) {
        auto* endpoint = Dialog.findChild<QLineEdit*>(QStringLiteral("EEndpoint"));
        if (endpoint == nullptr || endpoint_.isEmpty() || !Dialog.btnTest->isVisible()) {
            strangers_.emplace_back("engine settings without an address box or a test");
            Dialog.btnCancel->click();
            return;
        }
        endpoint->setText(endpoint_);
        Dialog.btnTest->click();
        // The test comes back on this thread's event loop, meanwhile this window stays.
        if (testing::ProcessEventsUntil([&] { return Dialog.btnTest->isEnabled(); }, 8s)) {
            testSaid_ = Dialog.lblTestResult->text();
        }
        TakeShot(Dialog, "engine-settings-tested.png");
        Dialog.btnCancel->click();
    }

    QTimer timer_;
    int seen_ = 0;
    QString endpoint_;
    QString testSaid_;
    QPointer<QWidget> last_;
    std::chrono::steady_clock::time_point answeredAt_;
    std::map<QString, QMessageBox::StandardButton> answers_;
    std::deque<fs::path> saveNames_;
    QString keywords_;
    std::vector<std::string> boxes_;
    std::vector<std::string> strangers_;
};

// MERCARO_ROAD_SIZE=WIDTHxHEIGHT shows the window at that size instead of maximized, for
// pictures of the layout at the sizes users have.
void ApplyWindowSize(QWidget& Window) {
    const char* size = std::getenv("MERCARO_ROAD_SIZE");
    if (size == nullptr || *size == '\0') {
        return;
    }
    const QStringList parts = QString::fromLatin1(size).split(QLatin1Char('x'));
    if (parts.size() == 2) {
        Window.showNormal();
        Window.setGeometry(0, 0, parts[0].toInt(), parts[1].toInt());
        QCoreApplication::processEvents();
    }
}

fs::path FromEnvironment(const char* Name) {
    const char* value = std::getenv(Name);
    return value != nullptr ? fs::path(value) : fs::path();
}

// ---- the road ----------------------------------------------------------------------------------

// The language the program is started in ("--lang"), the messages it then shows, the name of
// the general engines' group and the headers of the exports (company, website, description,
// title).
struct RRoadLanguage {
    const char16_t* Code;
    const char* Finished;
    const char* Exported;
    const char* Quit;
    const char* Tested;  // the engine settings' test, with %1 for the hits
    const char* GeneralGroup;
    const char* DemoEngine;
    std::array<const char*, 4> Headers;
    const char* Replace;  // the question before a search over rows, with %1 for their count
};

const RRoadLanguage kChinese{
    .Code = u"zh_CN",
    .Finished = "搜索完毕！",
    .Exported = "导出完成!",
    .Quit = "是否要退出系统？",
    .Tested = "测试结果：找到 %1 条",
    .GeneralGroup = "通用搜索引擎",
    .DemoEngine = "演示搜索引擎",
    .Headers = {"公司名称", "网址", "描述", "标题"},
    .Replace =
        "结果表中已有 %1 条记录。\n是：清空后重新搜索；否：保留，新记录追加在后面；"
        "取消：不开始搜索。"};
const RRoadLanguage kEnglish{
    .Code = u"en",
    .Finished = "Search finished!",
    .Exported = "Export finished!",
    .Quit = "Exit the program?",
    .Tested = "Test: found %1 hits",
    .GeneralGroup = "General search engines",
    .DemoEngine = "Demo search engine",
    .Headers = {"Company name", "Website", "Description", "Title"},
    .Replace =
        "The results already hold %1 rows.\nYes: clear them and search anew; "
        "No: keep them and add the new rows after them; Cancel: do not "
        "search."};

// Puts the SearXNG plug-in among the program's own and its engine ("0201", code SEARXNG) into
// the local catalogue beside the demo's, in a group of its own.
void AddSearxngEngine(const fs::path& ProgramDir) {
    const fs::path folder = InstalledPluginFolder(ProgramDir);
    fs::create_directories(folder);
    fs::copy_file(SENGINE_SEARXNG_PATH, folder / "sengine_searxng.so",
                  fs::copy_options::overwrite_existing);
    const fs::path file = ProgramDir / "Catalogue.json";
    std::string text = testing::ReadFileBytes(file);
    if (text.find("\"0201\"") != std::string::npos) {
        return;
    }
    const size_t end = text.rfind(']');
    ASSERT_NE(end, std::string::npos);
    text.insert(end, R"(,
  {"CatalogCode": "02", "CatalogName": "开放搜索", "CatalogNameE": "Open search",
   "ParentCatalogCode": "", "NodeType": 0, "SortId": 2, "SearchEngineType": 0},
  {"CatalogCode": "0201", "CatalogName": "SearXNG", "CatalogNameE": "SearXNG",
   "ParentCatalogCode": "02", "NodeType": 1, "SearchEngineFile": "sengine_searxng.so",
   "SearchEngineCode": "SEARXNG", "SortId": 1, "VerNo": "1.0.0.0", "SearchEngineType": 1}
)");
    testing::WriteFileBytes(file, text);
}

// The lines of each file exported on the first road, sorted, for the roads after it.
std::map<std::string, std::vector<std::vector<std::string>>>& FirstRoadExports() {
    static std::map<std::string, std::vector<std::vector<std::string>>> exports;
    return exports;
}

class DesktopRoad : public ::testing::TestWithParam<RRoadLanguage> {
protected:
    // The sign-in takes the demo's password out of the environment; each road signs in anew.
    void SetUp() override {
        static const std::string password = [] {
            const char* value = std::getenv("MERCARO_PASSWORD");
            return std::string(value != nullptr ? value : "");
        }();
        if (!password.empty()) {
            ::setenv("MERCARO_PASSWORD", password.c_str(), 1);
        }
    }
};

TEST_P(DesktopRoad, SearchHarvestAndExportFindWhatTheDemoWebHolds) {
    const RRoadLanguage& language = GetParam();
    const fs::path programDir = FromEnvironment("MERCARO_DEMO_PROGRAM_DIR");
    const fs::path manifest = FromEnvironment("MERCARO_DEMO_MANIFEST");
    ASSERT_FALSE(programDir.empty() || manifest.empty())
        << "runs inside the demo: scripts/demo.sh --run " << ::testing::internal::GetArgvs()[0];
    const std::vector<TDemoSite> sites = ReadManifest(manifest);
    ASSERT_FALSE(sites.empty());
    if (sites.front().Port != 80) {
        GTEST_SKIP() << "the demo's sites could not listen on port 80";
    }
    const std::vector<TDemoSite> expected = SitesFound(sites, kQuery);
    ASSERT_GE(expected.size(), 3u) << "the demo web is too small to show anything";

    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    const testing::TScratchDir exports;
    TUser user;
    std::string replaced;  // the question a search over reopened rows asked, if one did
    // With the local catalogue, an engine with settings beside the demo's, in a group of its
    // own that the search leaves unticked: its hits name sites off this machine.
    const bool local = FromEnvironment("MERCARO_DEMO_CATALOGUE") == "local";
    testing::TJsonFakeService searxng(testing::TJsonService::Searxng);
    if (local) {
        searxng.Start();
        user.TypeEndpoint(QString::fromStdString(searxng.BaseUrl()));
        AddSearxngEngine(programDir);
    }
    {
        TDesktopProgram program(programDir / "prTrawlixV10", language.Code);
        TDesktopProgram::SignIn();
        ASSERT_FALSE(GSystemconst->UserInfo.LoginAccount.empty()) << "signed in from the demo";
        TfrmMain& main = program.OpenMainWindow();
        ApplyWindowSize(main);
        auto* website = main.findChild<TfrmSearchHttp*>();
        auto* email = main.findChild<TfrmSearchEmail*>();
        ASSERT_NE(website, nullptr);
        ASSERT_NE(email, nullptr);
        ASSERT_GT(website->treeSearchEngine->topLevelItemCount(), 0)
            << "the catalogue came from the demo";
        // Without a catalogue server the demo engine is the local catalogue's, with the
        // program's own plug-in; with one, the service's.
        const RCatalogueNode* demoEngine = FindCatalogueEngine(website->SearchEngineTree(), u"AL");
        ASSERT_NE(demoEngine, nullptr);
        EXPECT_EQ(demoEngine->Local, local);

        // Tick the general engines, type the keywords, ask for automatic extraction, Start.
        QTreeWidgetItem* general = website->treeSearchEngine->FindNodeByKey(u"01");
        ASSERT_NE(general, nullptr);
        EXPECT_EQ(general->text(0), QString::fromUtf8(language.GeneralGroup))
            << "the catalogue's name in the language shown";
        general->setCheckState(0, Qt::Checked);
        user.TypeKeywords(QString::fromLatin1(kQuery));
        website->RzBitBtn5->click();
        EXPECT_EQ(website->EKeyWord->text(), QString::fromLatin1(kQuery));
        website->ckAutoExtract->click();
        ASSERT_TRUE(website->ckAutoExtract->isChecked());
        TakeShot(main, "1-ready.png");

        // The engine's settings from the Settings menu, its address typed and tested.
        if (local) {
            QTreeWidgetItem* node = website->treeSearchEngine->FindNodeByKey(u"0201");
            ASSERT_NE(node, nullptr);
            website->treeSearchEngine->setCurrentItem(node);
            main.atnEngineSettings->trigger();
            EXPECT_EQ(user.TestSaid(),
                      QString::fromUtf8(language.Tested).arg(searxng.SampleHits()));
            EXPECT_EQ(searxng.Keywords(), std::vector<std::string>{"test"});
            ASSERT_TRUE(website->ckAutoExtract->isChecked()) << "the screen as it was";
        }

        // A later start reopens the last session's work: the new search replaces its rows.
        const int reopened = website->EUrls->text().toInt();
        if (reopened > 0) {
            replaced = QString::fromUtf8(language.Replace).arg(reopened).toStdString();
            user.AnswerBox(QString::fromStdString(replaced), QMessageBox::Yes);
        }
        bool runEnded = false;
        QObject::connect(website, &TfrmSearchHttp::SearchRunEnded, website,
                         [&] { runEnded = true; });
        website->RzBitBtn1->click();
        ASSERT_TRUE(testing::ProcessEventsUntil([&] { return runEnded; }, 300s))
            << "the search run ended";
        EXPECT_EQ(website->EUrls->text().toInt(), static_cast<int>(expected.size()));
        EXPECT_EQ(website->ESearchEngine->text(), QString::fromUtf8(language.DemoEngine));
        TakeShot(*website, "2-searched.png");

        // The rows went to the e-mail screen by themselves, and its harvest runs to its end.
        ASSERT_TRUE(testing::ProcessEventsUntil(
            [&] {
                return std::ranges::count(user.Boxes(), language.Finished) > 0 &&
                       !email->IsSearching();
            },
            600s))
            << "the harvest ended";
        TakeShot(main, "3-harvested.png");
        main.findChild<QTabBar*>()->setCurrentIndex(0);
        TakeShot(main, "4-websites.png");
        main.findChild<QTabBar*>()->setCurrentIndex(1);
        EXPECT_EQ(email->Grid().DataRowCount(), static_cast<int32_t>(expected.size()));

        // Both exports of both screens.
        for (const char* name : {"websites.csv", "websites.txt", "emails.csv", "emails.txt"}) {
            user.QueueSaveFileName(exports.File(name));
        }
        website->atnExportFile->trigger();
        website->atnExportUrl->trigger();
        email->atnExportFileAllEmail->trigger();
        email->atnExportEmail->trigger();

        // Quitting asks first; the user means it.
        user.AnswerBox(QString::fromUtf8(language.Quit), QMessageBox::Yes);
        EXPECT_TRUE(main.close());
    }
    curl_global_cleanup();

    std::vector<std::string> boxes = {language.Finished, language.Exported, language.Exported,
                                      language.Exported, language.Exported, language.Quit};
    if (!replaced.empty()) {
        boxes.insert(boxes.begin(), replaced);
    }
    EXPECT_EQ(user.Boxes(), boxes);
    EXPECT_THAT(user.Strangers(), IsEmpty());

    // The websites: exactly the sites whose words the query holds, each once, with its name.
    std::vector<std::string> expectedRows;
    std::vector<std::string> expectedHosts;
    std::vector<std::pair<std::string, std::string>> expectedPairs;
    std::vector<std::string> expectedMails;
    for (const TDemoSite& site : expected) {
        expectedRows.push_back(site.Company + " | " + site.Host);
        expectedHosts.push_back(site.Host);
        for (const std::string& mail : site.Emails) {
            expectedPairs.emplace_back(site.Host, Lower(mail));
            expectedMails.push_back(Lower(mail));
        }
    }
    const auto websites = ReadExport(exports.File("websites.csv"));
    ASSERT_FALSE(websites.empty());
    const auto& header = language.Headers;
    EXPECT_THAT(websites.front(), ElementsAre(header[0], header[1], header[2]));
    std::vector<std::string> rows;
    for (size_t line = 1; line < websites.size(); ++line) {
        ASSERT_EQ(websites[line].size(), 3u) << line;
        rows.push_back(websites[line][0] + " | " + websites[line][1]);
    }
    EXPECT_EQ(Sorted(rows), Sorted(expectedRows));

    const auto urls = ReadExport(exports.File("websites.txt"));
    ASSERT_FALSE(urls.empty());
    EXPECT_THAT(urls.front(), ElementsAre(header[1]));
    std::vector<std::string> hosts;
    for (size_t line = 1; line < urls.size(); ++line) {
        hosts.push_back(urls[line].at(0));
    }
    EXPECT_EQ(Sorted(hosts), Sorted(expectedHosts));

    // The addresses: every one a harvest of depth 1 finds on those sites, each once, nothing
    // else; letter case aside.
    const auto emails = ReadExport(exports.File("emails.csv"));
    ASSERT_FALSE(emails.empty());
    EXPECT_THAT(emails.front(), ElementsAre(header[3], header[1], "Email"));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t line = 1; line < emails.size(); ++line) {
        ASSERT_EQ(emails[line].size(), 3u) << line;
        for (const std::string& mail : Split(emails[line][2], ',')) {
            pairs.emplace_back(emails[line][1], Lower(mail));
        }
    }
    EXPECT_EQ(Sorted(pairs), Sorted(expectedPairs));

    std::vector<std::string> mails;
    for (const auto& line : ReadExport(exports.File("emails.txt"))) {
        mails.push_back(Lower(line.at(0)));
    }
    EXPECT_EQ(Sorted(mails), Sorted(expectedMails));
    EXPECT_GE(mails.size(), 10u) << "too little to compare";
    std::printf("%zu sites found, %zu addresses harvested\n", hosts.size(), mails.size());

    // Whatever the language, the same rows (in any order) as the first road wrote them; only
    // the headers, checked above, speak the language.
    for (const char* name : {"websites.csv", "websites.txt", "emails.csv", "emails.txt"}) {
        const std::vector<std::vector<std::string>> lines =
            ComparableLines(exports.File(name), std::string_view(name) != "emails.txt");
        const auto [first, added] = FirstRoadExports().emplace(name, lines);
        EXPECT_EQ(lines, first->second) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DesktopRoad, ::testing::Values(kChinese, kEnglish),
                         [](const ::testing::TestParamInfo<RRoadLanguage>& Info) {
                             return Info.param.Code == kChinese.Code ? "Chinese" : "English";
                         });

}  // namespace
}  // namespace mercaro

// A test that skipped (no port 80 for the demo's sites) tells CTest so.
int main(int argc, char** argv) {
    const int result = mercaro::testing::RunGuiTests(argc, argv);
    if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
        return 77;
    }
    return result;
}

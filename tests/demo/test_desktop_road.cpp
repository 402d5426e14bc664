// The whole road as a user goes it, in the desktop program on the demo web that
// scripts/demo.sh starts (this program runs as its --run command), with the demo's catalogue
// server or with the local catalogue alone: the program's own start-up signed in to the demo
// account, the general engines ticked, keywords typed into their dialog,
// Start, the run's end with automatic extraction, the harvest to its end, both exports of both
// screens, and quitting. Every modal window is answered as a user would answer it; the files
// are compared with what the demo web holds (its manifest). The road is gone once in Chinese and
// once in English: the messages speak the language chosen, the files written are the same.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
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
#include "screens/frm_EnterKeywords.h"
#include "screens/frm_SearchEmail.h"
#include "screens/frm_SearchHttp.h"
#include "screens/sfcDBTree.h"
#include "shell/frm_Main.h"
#include "shell/ut_Systemconst.h"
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

// ---- the user ----------------------------------------------------------------------------------

// Answers every modal window as it comes up, from inside that window's own event loop: a
// message box with Enter (its default button) after reading it, or with the button the test
// chose for its text; a save dialog with the next file name the test queued; the keyword
// dialog by typing the words into it and pressing OK.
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
        } else {
            strangers_.push_back(modal->windowTitle().toStdString());
            modal->close();
        }
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    std::chrono::steady_clock::time_point answeredAt_;
    std::map<QString, QMessageBox::StandardButton> answers_;
    std::deque<fs::path> saveNames_;
    QString keywords_;
    std::vector<std::string> boxes_;
    std::vector<std::string> strangers_;
};

// With MERCARO_ROAD_SHOTS naming a folder, pictures of the window along the road go there.
void TakeShot(QWidget& Window, const char* Name) {
    const char* folder = std::getenv("MERCARO_ROAD_SHOTS");
    if (folder != nullptr && *folder != '\0') {
        QCoreApplication::processEvents();
        Window.grab().save(QString::fromStdString((fs::path(folder) / Name).string()));
    }
}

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
    const char* GeneralGroup;
    std::array<const char*, 4> Headers;
};

const RRoadLanguage kChinese{u"zh_CN",       "搜索完毕！",
                             "导出完成!",    "是否要退出系统？",
                             "通用搜索引擎", {"公司名称", "网址", "描述", "标题"}};
const RRoadLanguage kEnglish{u"en",
                             "Search finished!",
                             "Export finished!",
                             "Exit the program?",
                             "General search engines",
                             {"Company name", "Website", "Description", "Title"}};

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
        const bool local = FromEnvironment("MERCARO_DEMO_CATALOGUE") == "local";
        const RCatalogueNode* demoEngine = FindCatalogueEngine(website->SearchEngineTree(), u"AL");
        ASSERT_NE(demoEngine, nullptr);
        EXPECT_EQ(demoEngine->Local, local);

        // Tick the general engines, type the keywords, ask for automatic extraction, Start.
        QTreeWidgetItem* general = nullptr;
        for (QTreeWidgetItem* node : website->treeSearchEngine->NodesInOrder()) {
            if (node->text(0) == QString::fromUtf8(language.GeneralGroup)) {
                general = node;
            }
        }
        ASSERT_NE(general, nullptr);
        general->setCheckState(0, Qt::Checked);
        user.TypeKeywords(QString::fromLatin1(kQuery));
        website->RzBitBtn5->click();
        EXPECT_EQ(website->EKeyWord->text(), QString::fromLatin1(kQuery));
        website->ckAutoExtract->click();
        ASSERT_TRUE(website->ckAutoExtract->isChecked());
        TakeShot(main, "1-ready.png");

        bool runEnded = false;
        QObject::connect(website, &TfrmSearchHttp::SearchRunEnded, website,
                         [&] { runEnded = true; });
        website->RzBitBtn1->click();
        ASSERT_TRUE(testing::ProcessEventsUntil([&] { return runEnded; }, 300s))
            << "the search run ended";
        EXPECT_EQ(website->EUrls->text().toInt(), static_cast<int>(expected.size()));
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

    EXPECT_THAT(user.Boxes(), ElementsAre(language.Finished, language.Exported, language.Exported,
                                          language.Exported, language.Exported, language.Quit));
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

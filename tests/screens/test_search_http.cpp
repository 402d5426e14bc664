// The website search screen offscreen, against the reference catalogue server and a fake
// engine on loopback: the catalogue in the tree, ticking, the road from Start to rows through
// a signed plug-in, several engines in tree order, Stop (also of a plug-in download), failed
// jobs, the filter and the row actions, the exports byte for byte, the hand-over into a
// harvest, and closing or quitting in the middle of a search or a plug-in download.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QTreeWidgetItem>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_LocalPlugins.h"
#include "catalogue/ut_PluginSignature.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "screens/frm_EngineSettings.h"
#include "screens/frm_EnterKeywords.h"
#include "screens/frm_HttpFilter.h"
#include "screens/frm_SearchEmail.h"
#include "screens/frm_SearchHttp.h"
#include "screens/sfcDBTree.h"
#include "screens/ut_DesktopProject.h"
#include "screens/ut_ScreenCommands.h"
#include "screens/ut_SearchRowsModel.h"
#include "screens/ut_ShownTexts.h"
#include "search/ut_SearchKeyword.h"
#include "search/ut_SearchResultRows.h"
#include "shell/frm_Main.h"
#include "shell/ut_Language.h"
#include "shell/ut_QtText.h"
#include "tests/catalogue/catalogue_test_support.h"
#include "tests/plugins/json_fake_service.h"
#include "tests/search/fake_engine.h"
#include "tests/shell/gui_test_support.h"
#include "tests/support/export_readers.h"
#include "tests/support/loopback_server.h"

// Added to the Qt suppressions for this program: GLib, which Qt's event loop runs on here, is
// not instrumented either.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    // ThreadSanitizer's runtime finds this function by its exact name, so it needs C linkage and
    // default visibility. It reads one suppression per line of the returned text; called_from_lib
    // makes it ignore the calls it intercepts from the named library.
    return "called_from_lib:libglib-2.0.so.0\n";
}

namespace mercaro {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using testing::GuiTest;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ReadFileBytes;
using ::testing::StartsWith;

// What Start says with no engine ticked.
constexpr std::u16string_view kNoEngineTicked = u"请先在左侧勾选至少一个搜索引擎，再开始搜索。";
using testing::TFakeEngine;
using testing::TFakeHit;
using ::testing::UnorderedElementsAre;

// ---- one fake engine for the whole program ---------------------------------------------------

// The reference plug-in reads its engine's address from the environment; it is set once,
// before any thread runs, and every test decides through PagesFn what the pages hold.
class TEngineEnvironment final : public ::testing::Environment {
public:
    // Runs once before the first test. curl's global set-up comes first, while no server or search
    // thread is running, and TearDown undoes the steps in reverse order.
    void SetUp() override {
        ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
        engine_ = std::make_unique<TFakeEngine>();
        // The engine gets one forwarding function for the whole program; tests change what stands
        // behind it through SetPages and never reinstall it on the engine.
        engine_->SetPages([this](int start, const std::string& query) {
            std::function<std::vector<TFakeHit>(int, const std::string&)> pages;
            {
                // Only the copy is made under the lock, and the copy is called after the lock is
                // gone. A page function may block for seconds, as TPageGate's does; if it ran
                // under the lock, other requests and the next SetPages would wait behind it.
                const std::lock_guard lock(mutex_);
                pages = pages_;
            }
            // With no function set, each page holds 40 hits numbered from the page's own start, so
            // two searches would then see the same hits. SearchHttpTest avoids that by setting
            // FreshHits for each of its tests.
            return pages ? pages(start, query) : TFakeEngine::NumberedHits(start, 40);
        });
        engine_->Start();
        ::setenv("SENGINE_AL_ENDPOINT", engine_->BaseUrl().c_str(), 1);
    }
    void TearDown() override {
        // The engine goes before curl's global state is cleaned up, the reverse of the order in
        // SetUp.
        engine_.reset();
        curl_global_cleanup();
    }
    // Valid only between SetUp and TearDown, since the engine does not exist outside them.
    TFakeEngine& Engine() { return *engine_; }
    // Replaces the page function for requests that arrive from now on. A request that has already
    // taken its copy finishes with the old one, so whatever an old function captured must stay
    // alive until then. An empty function brings back the numbered default pages.
    void SetPages(std::function<std::vector<TFakeHit>(int, const std::string&)> Pages) {
        const std::lock_guard lock(mutex_);
        pages_ = std::move(Pages);
    }

private:
    std::unique_ptr<TFakeEngine> engine_;
    std::mutex mutex_;
    std::function<std::vector<TFakeHit>(int, const std::string&)> pages_;
};

// GoogleTest takes ownership of the environment and deletes it after the run, so this pointer must
// not be deleted. The registration happens during static initialization, before the tests start;
// the call returns the base type, hence the cast.
TEngineEnvironment* const gEngine =
    static_cast<TEngineEnvironment*>(::testing::AddGlobalTestEnvironment(new TEngineEnvironment));

// Every result page gets sites of its own, so that no job's hits hide another's.
std::atomic<int> gPageCounter{0};

// The first call numbers its hits from 1000, the second from 2000 and so on, which leaves room for
// 1000 hits a page. The counter is atomic because the engine's pages can be asked for on several
// server threads at once.
std::vector<TFakeHit> FreshHits(int Count) {
    return TFakeEngine::NumberedHits(1000 * ++gPageCounter, Count);
}

// Holds the pages after the first until opened (or 20 s pass). Shared with the server's
// threads, which may still be inside it when a test has ended.
struct TPageGate {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Opened = false;

    // The gate stays open for good: a page that asks afterwards passes without waiting, and
    // opening it a second time does no harm. TearDown relies on this and opens it whether or not
    // the test used it.
    void Open() {
        const std::lock_guard lock(Mutex);
        Opened = true;
        Changed.notify_all();
    }
    // The first page's hits now; later pages empty, once the gate opens.
    static std::function<std::vector<TFakeHit>(int, const std::string&)> FirstPageOnly(
        const std::shared_ptr<TPageGate>& Gate) {
        // The function holds the gate by shared pointer and by value, so the mutex and the
        // condition live for as long as any copy of the function does, even after the fixture that
        // made the gate is gone.
        return [Gate](int start, const std::string&) {
            if (start == 0) {
                return FreshHits(40);
            }
            std::unique_lock lock(Gate->Mutex);
            // The predicate covers a gate opened before the wait began as well as a wake-up
            // without cause. Whether the gate opened or the 20 seconds ran out is not looked at,
            // since the page is empty in both cases.
            Gate->Changed.wait_for(lock, 20s, [&] { return Gate->Opened; });
            return std::vector<TFakeHit>();
        };
    }
};

// ---- the catalogue ---------------------------------------------------------------------------

// Listed out of tree order on purpose: the tree sorts by catalogue code. "EA" stands in two
// groups; EX has no file on the server, ER a file signed by a stranger, EN a signed file that
// is no library.
constexpr char kCatalogue[] = R"([
  {"CatalogCode": "02", "CatalogName": "行业搜索", "ParentCatalogCode": "", "NodeType": 0},
  {"CatalogCode": "0102", "CatalogName": "小组", "ParentCatalogCode": "01", "NodeType": 0},
  {"CatalogCode": "010201", "CatalogName": "引擎乙", "ParentCatalogCode": "0102",
   "SearchEngineFile": "plugins\\sengine_b.dll", "SearchEngineCode": "EB", "VerNo": "2.0",
   "NodeType": 1},
  {"CatalogCode": "01", "CatalogName": "通用搜索引擎", "CatalogNameE": "General search engines",
   "ParentCatalogCode": "", "NodeType": 0},
  {"CatalogCode": "0101", "CatalogName": "引擎甲", "CatalogNameE": "Engine A",
   "ParentCatalogCode": "01", "SearchEngineFile": "sengine_a.dll", "SearchEngineCode": "EA",
   "VerNo": "1.0", "NodeType": 1},
  {"CatalogCode": "0201", "CatalogName": "缺失引擎", "ParentCatalogCode": "02",
   "SearchEngineFile": "missing.dll", "SearchEngineCode": "EX", "NodeType": 1},
  {"CatalogCode": "0202", "CatalogName": "伪签引擎", "ParentCatalogCode": "02",
   "SearchEngineFile": "rogue.dll", "SearchEngineCode": "ER", "NodeType": 1},
  {"CatalogCode": "0203", "CatalogName": "坏文件引擎", "ParentCatalogCode": "02",
   "SearchEngineFile": "broken.dll", "SearchEngineCode": "EN", "NodeType": 1},
  {"CatalogCode": "0209", "CatalogName": "引擎甲二", "ParentCatalogCode": "02",
   "SearchEngineFile": "sengine_a.dll", "SearchEngineCode": "EA", "NodeType": 1}
])";

// A plug-in folder whose answers wait until the test releases them (or 20 s pass).
class THeldPluginFolder {
public:
    // Any GET path matches. A request is counted before it starts to wait, so Requests() above
    // zero tells a test that a download has reached the server and is being held there. Once
    // released, the answer is 404, so this folder never delivers a plug-in.
    THeldPluginFolder() {
        server_.Server().Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            ++requests_;
            changed_.notify_all();
            changed_.wait_for(lock, 20s, [this] { return released_; });
            response.status = 404;
        });
        server_.Start();
    }
    // Releases the handlers before the members are destroyed, so that no server thread sits out
    // its 20 seconds while the server is being taken down.
    ~THeldPluginFolder() { Release(); }
    // The address to put into the settings file as the service. The path itself is of no
    // importance to this server, which holds requests for any path.
    [[nodiscard]] std::string Service() const {
        return server_.BaseUrl() + "/TrawlixServiceShare/";
    }
    [[nodiscard]] int Requests() {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    // Lets a test prove that something ended while the server was still holding its answer: false
    // here means that no release had happened up to this moment.
    [[nodiscard]] bool Released() {
        const std::lock_guard lock(mutex_);
        return released_;
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int requests_ = 0;
    bool released_ = false;
    // Declared last so that it is destroyed first: its handlers use the mutex, the condition and
    // the counters above, which must still exist while the server goes down.
    testing::TLoopbackServer server_;
};

// Little-endian UTF-16 with the mark, written out here byte by byte.
std::string Utf16LeFile(std::u16string_view Text) {
    std::string bytes = "\xFF\xFE";
    // The low byte goes first: 'A' (0x0041) becomes 41 00 and '公' (0x516C) becomes 6C 51. Working
    // unit by unit also handles surrogate pairs, whose two halves are simply written one after the
    // other.
    for (const char16_t unit : Text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

// Goes through ApplyKeywordTexts with an empty starting set, so the screen gets a set made by the
// program's own function and not one filled in field by field here. Only the keyword is given; the
// other texts stay empty.
RKeywordInfo KeywordSet(std::u16string Keyword) {
    RKeywordTexts texts;
    texts.Keyword = std::move(Keyword);
    return ApplyKeywordTexts({}, texts);
}

// The pointer to member picks the one field to fill, so FilterOf(&RHttpFilterInfo::TitleBBH,
// u"shop") is a filter with that field alone set and the rest at their defaults.
RHttpFilterInfo FilterOf(std::u16string RHttpFilterInfo::*Field, std::u16string Words) {
    RHttpFilterInfo filter;
    filter.*Field = std::move(Words);
    return filter;
}

// What a new Start asks when the grid holds Rows rows.
std::u16string ReplaceQuestion(size_t Rows) {
    return u"结果表中已有 " + IntToText(static_cast<int>(Rows)) +
           u" 条记录。\n是：清空后重新搜索；否：保留，新记录追加在后面；取消：不开始搜索。";
}

// Sets only the four texts these tests look at; the other fields of the record keep their
// defaults. The address is stored as given, since cutting it down to a host is something the tests
// want to see the result rows do.
RSearchRecord Hit(std::u16string Title, std::u16string Url, std::u16string Company = {},
                  std::u16string Remark = {}) {
    RSearchRecord hit;
    hit.Title = std::move(Title);
    hit.Url = std::move(Url);
    hit.CompanyName = std::move(Company);
    hit.CompanyRemark = std::move(Remark);
    return hit;
}

// Each test gets its own catalogue server, signing key and screen, while the engine is shared by
// the whole program. The helpers below go through Screen(), so they also work on the main window's
// screen once active_ points to it. Status texts, searched engines and run ends are collected by
// Watch and add up over a test, also across several screens.
class SearchHttpTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        server_ = std::make_unique<testing::TTestCatalogueServer>(scratch_, kCatalogue);
        const std::string library = testing::ReadFileBytes(SENGINE_AL_PATH);
        // An empty library would still be signed and served, and would then fail much later as a
        // load error, so a wrong build path is caught here.
        ASSERT_FALSE(library.empty());
        // Its public half never gets into the settings file, which names only the publisher's key,
        // so what it signs cannot pass the check against that key.
        const TPluginSecretKey stranger = TPluginSecretKey::Generate();
        const fs::path folder = server_->PluginFolder();
        // Each signed for the engine whose catalogue row names it.
        testing::WriteFileBytes(folder / "sengine_a.dll01",
                                SignPluginBytes(library, "EA", "1.0", publisher_));
        // The same library bytes are served for both engines, but each file is signed for its own
        // code and version. "EB" and "2.0" match the catalogue row 010201.
        testing::WriteFileBytes(folder / "sengine_b.dll01",
                                SignPluginBytes(library, "EB", "2.0", publisher_));
        // A loadable library with the right code: the signing key is the only thing that sets it
        // apart from the good files, so a refusal must come from the signature check.
        testing::WriteFileBytes(folder / "rogue.dll01",
                                SignPluginBytes(library, "ER", "1.0", stranger));
        // The opposite case: the signature is the publisher's, so the file gets past that check
        // and fails only when it is loaded.
        testing::WriteFileBytes(folder / "broken.dll01",
                                SignPluginBytes("not a shared library", "EN", "1.0", publisher_));
        WriteIni(server_->ServiceUrl());
        Settings().UserInfo.LoginAccount = Utf8ToText(testing::kAccount);
        Settings().UserInfo.LoginPassword = Utf8ToText(testing::kPassword);

        // The engine's list of queries keeps growing from test to test. Remembering its length
        // here lets Requests() count only those of this test.
        requestBase_ = gEngine->Engine().Queries().size();
        gEngine->SetPages([](int, const std::string&) { return FreshHits(40); });
    }

    void TearDown() override {
        // Held requests and gated pages are let go before anything is destroyed, so that neither
        // the screens nor the server threads have to wait for an answer that is being withheld.
        // This also covers a test that left early through a failed assertion.
        gEngine->Engine().ReleaseRequests();
        gate_->Open();
        // The screens go before the base class takes down what they were built on. Both pointers
        // may be null here, because a test uses either its own screen or the main window's.
        screen_.reset();
        main_.reset();
        gEngine->SetPages({});
        GuiTest::TearDown();
    }

    // Writes the whole file anew, so settings from an earlier call are lost unless given again.
    // More is appended behind the [Server] section and therefore has to open a section of its own,
    // such as "[Search]\nPageMaxSize=0\n". An empty Service stands for no service configured.
    // Tests also call it while a screen is open, to change what the next Start reads.
    void WriteIni(const std::string& Service, const std::string& More = "") {
        testing::WriteFileBytes(
            ProgramDir() / "Trawlix.ini",
            "[Server]\nService=" + Service + "\nServiceHeaderUserName=" + testing::kHeaderUser +
                "\nServiceHeaderPassword=" + testing::kHeaderPassword +
                "\nPluginPublicKey=" + ToBase64(publisher_.PublicKey()) + "\n" + More);
    }

    // The screen under test: the program's when a test opened the program, else one of its
    // own, made on first use.
    TfrmSearchHttp& Screen() {
        // active_ becomes null by itself when its screen is destroyed, so after screen_.reset()
        // the next call makes a new screen, which reads the catalogue again. Making it late lets a
        // test first arrange the settings, the local catalogue and the plug-in folders.
        if (active_ == nullptr) {
            screen_ = std::make_unique<TfrmSearchHttp>();
            active_ = screen_.get();
            Watch(*screen_);
            // A fixed size and a shown window give the layout and visibility checks something real
            // to look at: a widget in a window that is not shown counts as not visible whatever
            // its own state.
            screen_->resize(1000, 600);
            screen_->show();
        }
        return *active_;
    }

    // The screen is also the context object of every connection, so they end when it is destroyed.
    // The collected values are not reset for a new screen: a test that opens several either clears
    // them or compares with an earlier count.
    void Watch(TfrmSearchHttp& Screen) {
        QObject::connect(&Screen, &TfrmSearchHttp::StatusTextChanged, &Screen,
                         [this](const QString& Text) { statuses_.push_back(FromQString(Text)); });
        QObject::connect(&Screen, &TfrmSearchHttp::SearchRunEnded, &Screen,
                         [this] { ++runsEnded_; });
        QObject::connect(
            &Screen, &TfrmSearchHttp::StatusTextChanged, &Screen,
            [this, &Screen](const QString& Text) {
                // The engine's name is read at the moment its search is announced. By the end of
                // the run the field shows only the last engine, so reading it then would lose the
                // order.
                if (Text == QStringLiteral("搜索数据")) {
                    searchedEngines_.push_back(FromQString(Screen.ESearchEngine->text()));
                }
            });
    }

    // Finds a node by its catalogue code, for example u"0101", and creates the screen if none is
    // open yet. An unknown code is reported with the code itself.
    QTreeWidgetItem* Node(const char16_t* Code) {
        QTreeWidgetItem* node = Screen().treeSearchEngine->FindNodeByKey(Code);
        EXPECT_NE(node, nullptr) << TextToUtf8(Code);
        return node;
    }
    // Setting the check state makes the tree emit the same change signal as a click on the box, so
    // the screen's own handling runs, including the passing on of a group's mark. Setting a state
    // the node already has emits nothing.
    void Tick(const char16_t* Code, bool Ticked = true) {
        Node(Code)->setCheckState(0, Ticked ? Qt::Checked : Qt::Unchecked);
    }

    // Starts a search and waits until its run has ended.
    void RunSearch() {
        // The count is taken before Start because a run may end within the trigger itself, as it
        // can when no engine is ticked. A run that found rows closes with a question, so a test
        // that needs a certain answer queues it before calling this. A failed wait leaves only
        // this helper; the test goes on.
        const int before = runsEnded_;
        Screen().atnStart->trigger();
        ASSERT_TRUE(ProcessEventsUntil([&] { return runsEnded_ > before; }));
    }
    [[nodiscard]] size_t Requests() const {
        return gEngine->Engine().Queries().size() - requestBase_;
    }
    // Compares with "at least", since several requests may arrive between two looks at the count.
    // An exact number is checked by the test afterwards.
    bool WaitForRequests(size_t Count) {
        return ProcessEventsUntil([&] { return Requests() >= Count; });
    }

    // Hands hits to the screen as the search threads do, and waits for the grid's next batch.
    void Deliver(const std::vector<RSearchRecord>& Hits) {
        // The hits are sent one by one, so the rows stand in the order of the list.
        for (const RSearchRecord& hit : Hits) {
            ASSERT_TRUE(Screen().SearchWindow()->Send(MakeMessage(WM_SEARCH_RECORD, hit)));
        }
        // The records have a new row before the grid does, because the model passes rows on in
        // batches. Equal counts mean that the view has caught up and rows can be selected by
        // index.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return static_cast<size_t>(Screen().GridSearchRecord->model()->rowCount()) ==
                   Screen().SearchRecords().RowCount();
        }));
    }
    // Reads the screen's records and not the grid, so the answer does not depend on a batch that
    // is still due. The field name must be one the rows know, since the index is used without a
    // check.
    [[nodiscard]] std::vector<std::u16string> RowField(const char16_t* Field) {
        const TSearchResultRows& rows = Screen().SearchRecords();
        std::vector<std::u16string> values;
        for (size_t row = 0; row < rows.RowCount(); ++row) {
            values.push_back(rows.FieldText(row, *TSearchResultRows::FieldIndex(Field)));
        }
        return values;
    }
    void ClearRows() {
        // An empty list is cleared without a question. An answer queued for it would stay in the
        // queue and be given to some later question, so it is queued only when rows are there.
        if (Screen().SearchRecords().RowCount() > 0) {
            Settings().QueueMsgBoxAnswer(IDYES);
            Screen().atnClear->trigger();
        }
        TakeMsgBoxes();
    }
    void SelectRows(std::initializer_list<int> Rows) {
        QTableView& grid = *Screen().GridSearchRecord;
        // Only the selection is cleared; the current row stays. The Rows flag extends each index
        // to its full row, which is what the model needs to report it as a selected row. The order
        // of the given numbers has no influence on the result.
        grid.clearSelection();
        for (const int row : Rows) {
            grid.selectionModel()->select(grid.model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Answers the next modal dialog of type T from inside its own event loop.
    template <class T>
    void AnswerDialog(std::function<void(T&)> Fill) {
        // The timer fires at the first turn of an event loop, which is the dialog's own once the
        // action has opened it. So this has to be called right before the action, with no event
        // processing in between. Fill has to close the dialog, by OK or Cancel, otherwise the
        // trigger never returns to the test.
        QTimer::singleShot(0, &Screen(), [this, Fill = std::move(Fill)] {
            T* dialog = Screen().findChild<T*>();
            ASSERT_NE(dialog, nullptr);
            Fill(*dialog);
        });
    }
    void FilterThroughDialog(const RHttpFilterInfo& Filter) {
        // All six fields are written, also the empty ones, because the dialog may come up with the
        // filter used last. That is why FilterThroughDialog({}) removes a filter. The answer is
        // prepared first, since the trigger below returns only after the dialog has closed.
        AnswerDialog<TfrmHttpFilter>([Filter](TfrmHttpFilter& dialog) {
            dialog.ETitleBH->setText(ToQString(Filter.TitleBH));
            dialog.ETitleBBH->setText(ToQString(Filter.TitleBBH));
            dialog.EHTTPBH->setText(ToQString(Filter.HttpBH));
            dialog.EHttpBBH->setText(ToQString(Filter.HttpBBH));
            dialog.EContentBH->setText(ToQString(Filter.ContentBH));
            dialog.EContentBBH->setText(ToQString(Filter.ContentBBH));
            dialog.btnOk->click();
        });
        Screen().atnFilter->trigger();
    }

    // Every message box since the start of the test, in order.
    const std::vector<std::u16string>& Boxes() {
        // Taking the texts empties the program's list, so they are kept in boxes_ and the result
        // grows from call to call. Boxes a test takes directly with TakeMsgBoxTexts or
        // TakeMsgBoxes do not appear here.
        for (std::u16string& text : TakeMsgBoxTexts()) {
            boxes_.push_back(std::move(text));
        }
        return boxes_;
    }
    std::u16string Text(const QLabel* Label) const { return FromQString(Label->text()); }
    std::u16string Text(const QLineEdit* Edit) const { return FromQString(Edit->text()); }

    // Declared before the server that is built on it, so the folder is still there while the
    // server is being destroyed.
    testing::TScratchDir scratch_;
    // A new key pair for each test. SetUp signs with its secret half and WriteIni publishes the
    // public half, so the two always match within a test.
    TPluginSecretKey publisher_ = TPluginSecretKey::Generate();
    std::unique_ptr<testing::TTestCatalogueServer> server_;
    std::unique_ptr<TfrmSearchHttp> screen_;
    std::unique_ptr<TfrmMain> main_;
    std::vector<std::u16string> statuses_;
    std::vector<std::u16string> searchedEngines_;
    std::vector<std::u16string> boxes_;
    // Shared with page functions that may still be running on server threads after the fixture has
    // gone, hence the shared pointer.
    std::shared_ptr<TPageGate> gate_ = std::make_shared<TPageGate>();
    // A guarded pointer that does not own the screen: screen_ or main_ does. Its turning null is
    // how Screen() knows that a new one is needed.
    QPointer<TfrmSearchHttp> active_;
    size_t requestBase_ = 0;
    int runsEnded_ = 0;
};

// ---- the grid's model ------------------------------------------------------------------------

// Rows reach the view in batches; in between, and across every reset, the model must keep
// Qt's contract (the tester aborts on a breach) and show each row's fields in its columns.
using SearchRowsModelTest = GuiTest;

TEST_F(SearchRowsModelTest, ShowsAppendedRowsInBatchesAndFollowsResets) {
    TSearchRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TSearchResultRows& rows = model.Rows();
    for (int i = 0; i < 3; ++i) {
        const std::u16string n = IntToText(i);
        rows.AddSearchRecord(
            Hit(u"Title " + n, u"www.m" + n + u".test", u"Company " + n, u"Remark " + n));
    }
    EXPECT_EQ(model.rowCount(), 0) << "not before the batch";
    EXPECT_EQ(model.PendingRowCount(), 3u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.rowCount() == 3; }));
    EXPECT_EQ(model.PendingRowCount(), 0u);

    std::vector<QString> row1;
    for (int col = 0; col < model.columnCount(); ++col) {
        row1.push_back(model.data(model.index(1, col), Qt::DisplayRole).toString());
    }
    EXPECT_THAT(row1, ElementsAre(QStringLiteral("Company 1"), QStringLiteral("Title 1"),
                                  QStringLiteral("www.m1.test"), QStringLiteral("Remark 1"),
                                  QString(), QString(), QString(), QString(), QString(), QString(),
                                  QString(), QString()));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("网址"));
    EXPECT_EQ(model.headerData(11, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("地址"));

    // A reset while rows wait for their batch takes them along.
    rows.AddSearchRecord(Hit(u"Shop", u"www.shop.test", u"Shop Co"));
    rows.ApplyHttpFilter(FilterOf(&RHttpFilterInfo::TitleBBH, u"title"));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Shop Co"));
    rows.ApplyHttpFilter({});
    EXPECT_EQ(model.rowCount(), 4);
    rows.DeleteRows({0, 3});
    EXPECT_EQ(model.rowCount(), 2);
    rows.AddSearchRecord(Hit(u"Late", u"www.late.test", u"Late Co"));
    model.FlushInsertedRows();
    EXPECT_EQ(model.rowCount(), 3);
    rows.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 0);

    // The engine column names the engine searched, a merge every engine, and a directory's
    // contacts fill their columns; a row changed in place is repainted.
    TSearchResultRows::RCompanyRules merge;
    merge.MergeDomains = true;
    rows.SetCompanyRules(std::move(merge));
    RSearchRecord web = Hit(u"X", u"www.x.test", u"X Co");
    web.SearchEngineCode = u"Brave";
    rows.AddSearchRecord(web);
    model.FlushInsertedRows();
    const auto cell = [&](int Column) {
        return model.data(model.index(0, Column), Qt::DisplayRole).toString();
    };
    EXPECT_EQ(cell(4), QStringLiteral("Brave"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    RSearchRecord directory = Hit(u"X GmbH", u"shop.x.test", u"X GmbH");
    directory.SearchEngineCode = u"OpenStreetMap";
    directory.Tel = u"+49 1";
    directory.Address = u"Berlin";
    EXPECT_FALSE(rows.AddSearchRecord(directory));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(cell(0), QStringLiteral("X Co"));
    EXPECT_EQ(cell(4), QStringLiteral("Brave, OpenStreetMap"));
    EXPECT_EQ(cell(8), QStringLiteral("+49 1"));
    EXPECT_EQ(cell(11), QStringLiteral("Berlin"));
}

// ---- creation and the tree -------------------------------------------------------------------

TEST_F(SearchHttpTest, OpensWithTheCatalogueTheColumnsAndTheMenu) {
    TfrmSearchHttp& screen = Screen();
    EXPECT_EQ(screen.windowTitle(), QStringLiteral("搜索公司网站"));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(screen.SearchEngineTree().size(), 9u);

    // "通用搜索引擎" selected and opened all the way down; the other group stays closed.
    TsfcDBTree& tree = *screen.treeSearchEngine;
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.currentItem(), Node(u"01"));
    EXPECT_TRUE(Node(u"01")->isExpanded());
    EXPECT_TRUE(Node(u"0102")->isExpanded());
    EXPECT_FALSE(Node(u"02")->isExpanded());
    for (QTreeWidgetItem* node : tree.NodesInOrder()) {
        EXPECT_TRUE(node->flags() & Qt::ItemIsUserCheckable);
        EXPECT_EQ(node->checkState(0), Qt::Unchecked);
    }
    EXPECT_EQ(Node(u"010201")->text(0), QStringLiteral("引擎乙"));

    // The company, the hit's title in its own column, the site and description, the engines
    // that found it and a directory's contacts in sight, titled; the others hidden, with the
    // field's name where the grid gives no title.
    const QTableView& grid = *screen.GridSearchRecord;
    std::vector<QString> shown;
    for (int col = 0; col < grid.model()->columnCount(); ++col) {
        if (!grid.isColumnHidden(col)) {
            shown.push_back(grid.model()->headerData(col, Qt::Horizontal).toString());
        }
    }
    EXPECT_THAT(shown, ElementsAre(QStringLiteral("公司名称"), QStringLiteral("标题"),
                                   QStringLiteral("网址"), QStringLiteral("描述"),
                                   QStringLiteral("搜索引擎"), QStringLiteral("Email"),
                                   QStringLiteral("电话"), QStringLiteral("地址")));
    EXPECT_EQ(grid.model()->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Contact"));
    EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid.selectionMode(), QAbstractItemView::ExtendedSelection);

    std::vector<QString> menu;
    for (const QAction* action : grid.actions()) {
        menu.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_THAT(menu,
                ElementsAre(QStringLiteral("过滤"), QStringLiteral("删除"), QStringLiteral("清空"),
                            QStringLiteral("浏览网页"), QStringLiteral("-"),
                            QStringLiteral("导出到文件"), QStringLiteral("只导出网址"),
                            QStringLiteral("-"), QStringLiteral("抓取邮件地址"),
                            QStringLiteral("Extract e-mail address from selected websites")));

    EXPECT_EQ(Text(screen.EUrls), u"0");
    EXPECT_EQ(screen.ESearchStartRecord->value(), 0);
    EXPECT_EQ(screen.ESearchEndRecord->value(), 100);
    EXPECT_FALSE(screen.ckAutoExtract->isChecked());
    EXPECT_FALSE(screen.EThreads->isVisible());
    EXPECT_EQ(screen.EThreads->value(), 20);
    EXPECT_FALSE(screen.ETimeOut->isVisible());
    EXPECT_EQ(screen.ETimeOut->value(), 30);
    EXPECT_FALSE(screen.StatusProgress->isVisible());
}

// The engine codes of the tree, in catalogue order.
std::vector<std::string> EngineCodes(const TfrmSearchHttp& Screen) {
    std::vector<std::string> codes;
    for (const RCatalogueNode& node : Screen.SearchEngineTree()) {
        if (node.IsEngine()) {
            codes.push_back(TextToUtf8(node.SearchEngineCode));
        }
    }
    return codes;
}

// The local catalogue file and the service are two sources: a source that fails is named in a
// message and left out, the other one still shows; no service at all is no failure.
TEST_F(SearchHttpTest, EachCatalogueSourceThatFailsIsReportedTheOtherStillShows) {
    int closedPort = 0;
    {
        testing::TLoopbackServer closed;
        closed.Start();
        closedPort = closed.Port();
    }
    const std::string local = R"([
      {"CatalogCode": "01", "CatalogName": "通用搜索引擎", "NodeType": 0},
      {"CatalogCode": "0191", "CatalogName": "本地引擎", "ParentCatalogCode": "01",
       "SearchEngineFile": "sengine_local.so", "SearchEngineCode": "LOCAL", "NodeType": 1}
    ])";
    const std::vector<std::string> service = {"EB", "EA", "EX", "ER", "EN", "EA"};
    std::vector<std::string> both = service;
    both.emplace_back("LOCAL");
    struct TCase {
        const char* Name;
        std::function<void()> Arrange;
        const char* LocalFile;  // nothing written when null
        size_t Boxes;
        std::vector<std::string> Engines;
    };
    const std::vector<TCase> cases = {
        {"no service configured, no local file", [&] { WriteIni(""); }, nullptr, 0, {}},
        {"wrong password", [&] { Settings().UserInfo.LoginPassword = u"wrong"; }, nullptr, 1, {}},
        {"server unreachable",
         [&] { WriteIni("http://127.0.0.1:" + std::to_string(closedPort) + "/S/"); },
         nullptr,
         1,
         {}},
        {"no service configured: the local catalogue alone",
         [&] { WriteIni(""); },
         local.c_str(),
         0,
         {"LOCAL"}},
        {"wrong password: the local catalogue still shows",
         [&] { Settings().UserInfo.LoginPassword = u"wrong"; },
         local.c_str(),
         1,
         {"LOCAL"}},
        {"a broken local file: the service's catalogue still shows", [] {},
         "[{\"CatalogCode\": 1}]", 1, service},
        {"both: the service's nodes, then the local ones", [] {}, local.c_str(), 0, both},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::error_code ignored;
        fs::remove(ProgramDir() / "Catalogue.json", ignored);
        if (c.LocalFile != nullptr) {
            testing::WriteFileBytes(ProgramDir() / "Catalogue.json", c.LocalFile);
        }
        c.Arrange();
        screen_.reset();
        boxes_.clear();
        TfrmSearchHttp& screen = Screen();
        ASSERT_EQ(Boxes().size(), c.Boxes);
        if (c.Boxes != 0) {
            EXPECT_THAT(TextToUtf8(Boxes()[0]), StartsWith("读取搜索引擎列表失败："));
        }
        EXPECT_EQ(EngineCodes(screen), c.Engines);
        EXPECT_EQ(screen.treeSearchEngine->topLevelItemCount() == 0, c.Engines.empty());

        if (c.Engines.empty()) {
            // The screen works all the same: Start says that there is no engine to search.
            screen.atnStart->trigger();
            EXPECT_FALSE(screen.IsSearching());
            ASSERT_EQ(Boxes().size(), c.Boxes + 1) << "no question without rows";
            EXPECT_EQ(Boxes().back(), kNoEngineTicked);
        }
        Settings().UserInfo.LoginPassword = Utf8ToText(testing::kPassword);
        WriteIni(server_->ServiceUrl());
    }
    fs::remove(ProgramDir() / "Catalogue.json");
}

TEST_F(SearchHttpTest, GroupsPassTheirMarkDownAndEnginesNameThemselves) {
    TfrmSearchHttp& screen = Screen();
    // The mark goes down to the four engines of the group. They are ticked by the group and not by
    // themselves, so none of them puts its name into the engine field.
    Tick(u"02");
    for (const char16_t* code : {u"0201", u"0202", u"0203", u"0209"}) {
        EXPECT_EQ(Node(code)->checkState(0), Qt::Checked) << TextToUtf8(code);
    }
    EXPECT_EQ(Node(u"0101")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Text(screen.ESearchEngine), u"") << "a group names no engine";

    // The group holds another group: the mark passes from 01 over 0102 to 010201, two levels down.
    Tick(u"01");
    EXPECT_EQ(Node(u"010201")->checkState(0), Qt::Checked) << "all levels down";
    Tick(u"02", false);
    for (const char16_t* code : {u"0201", u"0202", u"0203", u"0209"}) {
        EXPECT_EQ(Node(code)->checkState(0), Qt::Unchecked) << TextToUtf8(code);
    }
    EXPECT_EQ(Node(u"010201")->checkState(0), Qt::Checked);

    // The engine is already ticked through its group, and ticking it again would change nothing
    // and so signal nothing. It is unticked first so that the next line is a real change.
    Tick(u"0101", false);
    Tick(u"0101");
    EXPECT_EQ(Text(screen.ESearchEngine), u"引擎甲");
    Tick(u"0101", false);
    EXPECT_EQ(Text(screen.ESearchEngine), u"引擎甲") << "unticking changes nothing else";
}

// ---- the search run --------------------------------------------------------------------------

TEST_F(SearchHttpTest, StartFetchesThePluginSearchesAndFillsTheGrid) {
    TfrmSearchHttp& screen = Screen();
    AnswerDialog<TfrmEnterKeywords>([](TfrmEnterKeywords& dialog) {
        dialog.EKeyWord->setText(QStringLiteral("  led lamp "));
        dialog.EInclude->setText(QStringLiteral("cheap"));
        dialog.btnOk->click();
    });
    screen.atnEnterKeywords->trigger();
    EXPECT_EQ(Text(screen.EKeyWord), u"led lamp");
    Tick(u"0101");

    gEngine->Engine().HoldRequests();
    screen.atnStart->trigger();
    ASSERT_TRUE(WaitForRequests(3)) << "0 to 100 is three pages of 40";
    EXPECT_THAT(statuses_, ElementsAre(u"开始搜索数据", u"正在更新搜索引擎...", u"搜索数据"));
    EXPECT_TRUE(screen.IsSearching());
    EXPECT_EQ(screen.StatusProgress->maximum(), 4) << "pages plus one";
    EXPECT_TRUE(screen.StatusProgress->isVisible());
    EXPECT_EQ(Text(screen.ESearchEngine), u"引擎甲");
    EXPECT_EQ(Text(screen.EKeyWord), u"led lamp");
    EXPECT_EQ(Text(screen.EUrls), u"");

    // Everything that would touch the rows waits for the search.
    for (QAction* action : {screen.atnStart, screen.atnFilter, screen.atnDelete, screen.atnClear,
                            screen.atnExportFile, screen.atnExportUrl, screen.atnExtractAll,
                            screen.atnExtractSelected}) {
        SCOPED_TRACE(action->objectName().toStdString());
        action->trigger();
        EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"当前正在搜索数据"));
    }

    Settings().QueueMsgBoxAnswer(IDNO);
    const int before = runsEnded_;
    gEngine->Engine().ReleaseRequests();
    ASSERT_TRUE(ProcessEventsUntil([&] { return runsEnded_ > before; }));

    EXPECT_EQ(screen.SearchRecords().RowCount(), 100u);
    EXPECT_EQ(screen.GridSearchRecord->model()->rowCount(), 100);
    EXPECT_EQ(Text(screen.StatusPaneCaption), u"空闲");
    EXPECT_EQ(Text(screen.StatuSearchCount), u"本次搜索记录数量:100");
    EXPECT_EQ(Text(screen.EUrls), u"100");
    EXPECT_FALSE(screen.StatusProgress->isVisible());
    EXPECT_FALSE(screen.IsSearching());
    const std::vector<RMsgBoxCall> question = TakeMsgBoxes();
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(question[0].Msg, u"是否开始提取邮件地址");
    EXPECT_EQ(question[0].Caption, u"Mercaro");
    EXPECT_EQ(question[0].Flags, kMsgAsk);

    // The engine got the composed query for every page.
    const std::vector<std::string> queries = gEngine->Engine().Queries();
    ASSERT_EQ(Requests(), 3u);
    const std::string query = TextToUtf8(BuildSearchKeyword(screen.KeywordInfo()));
    EXPECT_EQ(query, "led lamp  +cheap");
    for (size_t i = requestBase_; i < queries.size(); ++i) {
        EXPECT_EQ(queries[i], query);
    }
    // Rows as the hits became them: host only, company name from the page, engine name.
    EXPECT_THAT(RowField(u"Url"), Contains(u"www.maker-1000.example"));
    EXPECT_THAT(RowField(u"CompanyName"), Contains(u"Maker 1000 Ltd"));
    EXPECT_THAT(RowField(u"SearchEngineCode"), Each(std::u16string(u"引擎甲")));
}

// Start with no engine ticked says so instead of doing nothing; the last run's rows stay.
TEST_F(SearchHttpTest, StartWithNoEngineTickedSaysWhyAndKeepsTheRows) {
    TfrmSearchHttp& screen = Screen();
    screen.SetKeywordInfo(KeywordSet(u"valve"));
    screen.atnStart->trigger();
    EXPECT_FALSE(screen.IsSearching());
    const std::vector<RMsgBoxCall> said = TakeMsgBoxes();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].Msg, kNoEngineTicked);
    EXPECT_EQ(said[0].Flags, MB_ICONINFORMATION);
    EXPECT_EQ(Requests(), 0u);

    Tick(u"0101");
    Settings().QueueMsgBoxAnswer(IDNO);
    RunSearch();
    ASSERT_EQ(screen.SearchRecords().RowCount(), 100u);
    TakeMsgBoxes();
    Tick(u"0101", false);
    const size_t requests = Requests();
    screen.atnStart->trigger();
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(kNoEngineTicked));
    EXPECT_EQ(screen.SearchRecords().RowCount(), 100u) << "the rows of the last run stay";
    EXPECT_EQ(Requests(), requests);
    EXPECT_EQ(Text(screen.StatuSearchCount), u"本次搜索记录数量:100");
}

// F6 holds the search before its next page and F6 again lets it go on; the button and the
// action say which one the key does now.
TEST_F(SearchHttpTest, F6PausesTheSearchAndF6AgainResumesIt) {
    TfrmSearchHttp& screen = Screen();
    EXPECT_EQ(screen.atnPause->shortcut(), QKeySequence(Qt::Key_F6));
    screen.atnPause->trigger();
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"未进行搜索"));

    screen.SetKeywordInfo(KeywordSet(u"valve"));
    Tick(u"0101");
    const size_t requests = Requests();
    const int before = runsEnded_;
    screen.atnStart->trigger();
    screen.atnPause->trigger();
    EXPECT_EQ(screen.btnPause->text(), QStringLiteral("继续"));
    EXPECT_EQ(statuses_.back(), u"已暂停");
    // Long enough for the engine's first page to have been asked for, had it not been held.
    EXPECT_FALSE(ProcessEventsUntil([&] { return Requests() > requests; }, 500ms));
    EXPECT_TRUE(screen.IsSearching());

    screen.atnPause->trigger();
    EXPECT_EQ(screen.btnPause->text(), QStringLiteral("暂停"));
    Settings().QueueMsgBoxAnswer(IDNO);
    ASSERT_TRUE(ProcessEventsUntil([&] { return runsEnded_ > before; }));
    EXPECT_EQ(Requests(), requests + 3);
    EXPECT_EQ(screen.SearchRecords().RowCount(), 100u);
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"是否开始提取邮件地址"));
}

TEST_F(SearchHttpTest, SeveralEnginesRunOneAfterAnotherInTreeOrderEachOnce) {
    TfrmSearchHttp& screen = Screen();
    screen.SetKeywordInfo(KeywordSet(u"valve"));
    // Ticked in another order than the tree's; "EA" stands twice.
    Tick(u"010201");
    Tick(u"0209");
    Tick(u"0101");
    Settings().QueueMsgBoxAnswer(IDNO);
    RunSearch();

    EXPECT_THAT(searchedEngines_, ElementsAre(u"引擎甲", u"引擎乙"));
    EXPECT_EQ(Requests(), 6u);
    const std::vector<std::u16string> engines = RowField(u"SearchEngineCode");
    ASSERT_EQ(engines.size(), 200u);
    EXPECT_TRUE(std::all_of(engines.begin(), engines.begin() + 100,
                            [](const std::u16string& e) { return e == u"引擎甲"; }));
    EXPECT_TRUE(std::all_of(engines.begin() + 100, engines.end(),
                            [](const std::u16string& e) { return e == u"引擎乙"; }));
    EXPECT_THAT(statuses_,
                ElementsAre(u"开始搜索数据", u"正在更新搜索引擎...", u"搜索数据", u"开始搜索数据",
                            u"正在更新搜索引擎...", u"搜索数据", u"空闲"));
    EXPECT_THAT(Boxes(), ElementsAre(u"是否开始提取邮件地址"));

    // A new Start over rows asks first: Cancel starts nothing, No keeps the rows and adds the
    // new run's after them, Yes replaces them.
    Tick(u"010201", false);
    Tick(u"0101", false);
    Settings().QueueMsgBoxAnswer(IDCANCEL);
    screen.atnStart->trigger();
    EXPECT_FALSE(screen.IsSearching());
    EXPECT_EQ(screen.SearchRecords().RowCount(), 200u);
    Settings().QueueMsgBoxAnswer(IDNO);
    Settings().QueueMsgBoxAnswer(IDNO);
    RunSearch();
    EXPECT_EQ(screen.SearchRecords().RowCount(), 300u);
    EXPECT_EQ(RowField(u"SearchEngineCode")[0], u"引擎甲");
    Settings().QueueMsgBoxAnswer(IDYES);
    RunSearch();
    EXPECT_THAT(searchedEngines_, ElementsAre(u"引擎甲", u"引擎乙", u"引擎甲", u"引擎甲"));
    EXPECT_EQ(screen.SearchRecords().RowCount(), 100u);
    EXPECT_THAT(Boxes(), ElementsAre(u"是否开始提取邮件地址", ReplaceQuestion(200),
                                     ReplaceQuestion(200), u"是否开始提取邮件地址",
                                     ReplaceQuestion(300), u"是否开始提取邮件地址"));
}

// A run written into the project as it goes: what it searched for, every row in the grid's
// order, each engine's end; a screen shown the project afterwards holds the same rows.
TEST_F(SearchHttpTest, ARunIsWrittenIntoTheProjectAndShownAgainFromIt) {
    TfrmSearchHttp& screen = Screen();
    TDesktopProject project;
    const std::filesystem::path file = scratch_.File("run.mercaro");
    ASSERT_TRUE(project.New(file));
    screen.UseProject(&project);
    screen.SetKeywordInfo(KeywordSet(u"valve"));
    Tick(u"010201");
    Tick(u"0209");
    Settings().QueueMsgBoxAnswer(IDNO);
    RunSearch();
    ASSERT_EQ(screen.SearchRecords().RowCount(), 200u);
    project.Writer()->Flush();

    const std::optional<store::RStoredSearchRun> run = store::TProjectReader(file).LastSearchRun();
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->Keywords, BuildSearchKeyword(screen.KeywordInfo()));
    EXPECT_TRUE(run->Engines == u"EA,EB" || run->Engines == u"EB,EA") << TextToUtf8(run->Engines);
    EXPECT_EQ(run->RangeStart, TfrmSearchHttp::kDefaultStartRecord);
    EXPECT_EQ(run->RangeEnd, TfrmSearchHttp::kDefaultEndRecord);
    EXPECT_TRUE(run->Finished);
    ASSERT_EQ(run->Websites.size(), 200u);
    for (size_t i = 0; i < run->Websites.size(); ++i) {
        EXPECT_EQ(run->Websites[i].Url, screen.SearchRecords().Row(i).Url) << i;
    }
    ASSERT_EQ(run->EngineEnds.size(), 2u);
    std::vector<std::u16string> ended;
    for (const store::RStoredEngineEnd& end : run->EngineEnds) {
        ended.push_back(end.EngineCode);
        EXPECT_EQ(end.State, u"found") << TextToUtf8(end.EngineCode);
        EXPECT_EQ(end.Found, 100);
    }
    EXPECT_THAT(ended, UnorderedElementsAre(u"EA", u"EB"));

    // Emptied by a new project, filled again from this one.
    ASSERT_TRUE(project.New(scratch_.File("other.mercaro")));
    EXPECT_EQ(screen.SearchRecords().RowCount(), 0u);
    ASSERT_TRUE(project.Open(file));
    ASSERT_EQ(screen.SearchRecords().RowCount(), 200u);
    EXPECT_EQ(screen.SearchRecords().Row(199).Url, run->Websites[199].Url);

    // Rows kept at a new Start are the new run's first: the project shows them again.
    Tick(u"010201", false);
    Settings().QueueMsgBoxAnswer(IDNO);
    Settings().QueueMsgBoxAnswer(IDNO);
    RunSearch();
    ASSERT_EQ(screen.SearchRecords().RowCount(), 300u);
    project.Writer()->Flush();
    const std::optional<store::RStoredSearchRun> kept = store::TProjectReader(file).LastSearchRun();
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->Websites.size(), 300u);
    EXPECT_EQ(kept->Websites[0].Url, run->Websites[0].Url);
    EXPECT_EQ(kept->Websites[299].Url, screen.SearchRecords().Row(299).Url);
    screen.UseProject(nullptr);
}

// "[Search] PageMaxSize" of "Trawlix.ini" caps the bytes read of each result page; a value
// that is no positive number of bytes leaves the default.
TEST_F(SearchHttpTest, TheSettingsFileCapsTheBytesReadOfAResultPage) {
    TfrmSearchHttp& screen = Screen();
    screen.SetKeywordInfo(KeywordSet(u"valve"));
    Tick(u"0101");
    const size_t page = TFakeEngine::PageHtml(FreshHits(40)).size();
    struct TCase {
        std::u16string Setting;
        size_t MinRows;
        size_t MaxRows;
    };
    // A quarter of each of the three pages keeps at most a quarter of its 40 hits.
    const TCase cases[] = {{u"", 100, 100},
                           {IntToText(static_cast<int>(page / 4)), 0, 60},
                           {u"8MB", 100, 100},
                           {u"0", 100, 100}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(TextToUtf8(c.Setting));
        WriteIni(server_->ServiceUrl(), "[Search]\nPageMaxSize=" + TextToUtf8(c.Setting) + "\n");
        ClearRows();
        if (c.MinRows > 0) {
            Settings().QueueMsgBoxAnswer(IDNO);
        }
        RunSearch();
        EXPECT_GE(screen.SearchRecords().RowCount(), c.MinRows);
        EXPECT_LE(screen.SearchRecords().RowCount(), c.MaxRows);
        TakeMsgBoxes();
    }
}

// The boxes take their defaults and ranges from the one search record: a default the settings
// file's "[Search]" gives changes the box as it changes the command line's option
// (CmdSearch.TheSettingsFileSetsTheDefaultsOfTheRangeOptions), and the job searches it.
TEST_F(SearchHttpTest, TheSettingsFileSetsTheRangeBoxesDefaults) {
    WriteIni(server_->ServiceUrl(), "[Search]\nStartRecord=40\nEndRecord=120\nTimeOut=5\n");
    TfrmSearchHttp& screen = Screen();
    const RSearchSettings record;
    const struct {
        QSpinBox* Box;
        int Value;
        const RSearchNumber& Number;
    } cases[] = {{screen.ESearchStartRecord, 40, record.StartRecord},
                 {screen.ESearchEndRecord, 120, record.EndRecord},
                 {screen.ETimeOut, 5, record.TimeOut},
                 {screen.EThreads, record.Threads.Default, record.Threads}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Box->objectName().toStdString());
        EXPECT_EQ(c.Box->value(), c.Value);
        EXPECT_EQ(c.Box->minimum(), c.Number.Low);
        EXPECT_EQ(c.Box->maximum(), c.Number.High);
    }
    screen.SetKeywordInfo(KeywordSet(u"valve"));
    Tick(u"0101");
    Settings().QueueMsgBoxAnswer(IDNO);
    RunSearch();
    EXPECT_EQ(Requests(), 2U) << "records 40 to 120: two pages of 40";
    EXPECT_EQ(screen.SearchRecords().RowCount(), 80U);
    TakeMsgBoxes();
}

TEST_F(SearchHttpTest, StopEndsTheRunWithTheRowsFoundAndStartWaitsForTheStoppedJob) {
    TfrmSearchHttp& screen = Screen();
    screen.atnStop->trigger();
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"未进行搜索"));

    screen.SetKeywordInfo(KeywordSet(u"pump"));
    Tick(u"0101");
    Tick(u"010201");
    // The first page comes, the other two wait.
    gEngine->SetPages(TPageGate::FirstPageOnly(gate_));
    screen.atnStart->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return screen.SearchRecords().RowCount() == 40; }));
    ASSERT_TRUE(WaitForRequests(3));
    ASSERT_EQ(screen.PendingJobCount(), 1u);

    screen.atnStop->trigger();
    EXPECT_EQ(Text(screen.StatusPaneCaption), u"空闲");
    // Stop throws the waiting job of the second engine away. A failed job does not do that; there
    // the queue stays until the next Start.
    EXPECT_EQ(screen.PendingJobCount(), 0u);
    EXPECT_FALSE(screen.IsSearching());
    // Until the stopped job has said it is done, nothing new starts and there is nothing
    // to stop.
    screen.atnStop->trigger();
    screen.atnStart->trigger();
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"未进行搜索", u"当前正在搜索数据"));

    Settings().QueueMsgBoxAnswer(IDNO);
    // Counted after Stop: the status already says idle, but the run is over only when the stopped
    // job has reported back, and that report needs the event loop.
    const int before = runsEnded_;
    ASSERT_TRUE(ProcessEventsUntil([&] { return runsEnded_ > before; }));
    EXPECT_EQ(screen.SearchRecords().RowCount(), 40u) << "the rows found so far stay";
    EXPECT_EQ(Text(screen.StatuSearchCount), u"本次搜索记录数量:40");
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"是否开始提取邮件地址"));
    EXPECT_THAT(searchedEngines_, ElementsAre(u"引擎甲")) << "the queued engine never ran";
    // Still only the three requests of the first engine. The gate has not been opened by this
    // test, so the end of the run did not depend on letting the two held pages go.
    EXPECT_EQ(Requests(), 3u);
}

TEST_F(SearchHttpTest, StopWhileThePluginIsFetchedEndsTheFetchAndTheRunAtOnce) {
    TfrmSearchHttp& screen = Screen();
    THeldPluginFolder folder;
    WriteIni(folder.Service());  // the catalogue is read; the plug-ins now come from here
    screen.SetKeywordInfo(KeywordSet(u"pump"));
    Tick(u"0101");
    Tick(u"010201");
    screen.atnStart->trigger();
    // From here on the download has reached the server and is waiting there, so Stop is sure to
    // hit it in the middle. The third status, which announces the search itself, has not come yet.
    ASSERT_TRUE(ProcessEventsUntil([&] { return folder.Requests() > 0; }));
    EXPECT_THAT(statuses_, ElementsAre(u"开始搜索数据", u"正在更新搜索引擎..."));
    EXPECT_TRUE(screen.IsSearching());

    screen.atnStop->trigger();
    EXPECT_EQ(Text(screen.StatusPaneCaption), u"空闲");
    EXPECT_FALSE(screen.IsSearching());
    screen.atnStart->trigger();
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"当前正在搜索数据"));

    // The server still holds the download (for 20 s): the run ends well before it answers.
    const int before = runsEnded_;
    // The limit of 10 seconds is shorter than the 20 seconds for which the server holds its
    // answer, so a run that merely waited for the server would fail here.
    ASSERT_TRUE(ProcessEventsUntil([&] { return runsEnded_ > before; }, 10s));
    EXPECT_FALSE(folder.Released());
    EXPECT_EQ(folder.Requests(), 1) << "no further attempt after the stop";
    // Nothing waits for the answer any more; this only lets the server's thread finish at once.
    folder.Release();
    EXPECT_EQ(Text(screen.StatusPaneCaption), u"空闲");
    EXPECT_TRUE(searchedEngines_.empty());
    EXPECT_EQ(screen.PendingJobCount(), 0u);
    EXPECT_EQ(Requests(), 0u);
    EXPECT_TRUE(Boxes().empty()) << "no rows, no question";
}

// An engine that cannot be reached is no web without hits: its node and the status pane say
// how it went, and a search whose every engine failed says so in a message.
TEST_F(SearchHttpTest, ASearchWhoseEveryEngineFailedSaysSo) {
    int closedPort = 0;
    {
        testing::TLoopbackServer closed;
        closed.Start();
        closedPort = closed.Port();
    }
    const char* const set = ::getenv("SENGINE_AL_ENDPOINT");
    ASSERT_NE(set, nullptr) << "the fixture points the plug-in at its fake engine";
    // Copied into a string, because the pointer from getenv may no longer be good once setenv has
    // changed the variable.
    const std::string endpoint = set;
    ::setenv("SENGINE_AL_ENDPOINT", ("http://127.0.0.1:" + std::to_string(closedPort)).c_str(), 1);
    TfrmSearchHttp& screen = Screen();
    AnswerDialog<TfrmEnterKeywords>([](TfrmEnterKeywords& dialog) {
        dialog.EKeyWord->setText(QStringLiteral("led"));
        dialog.btnOk->click();
    });
    screen.atnEnterKeywords->trigger();
    Tick(u"0101");
    // The engine's address is put back directly after the run, since other tests in the same
    // process read it too. A failed assertion inside RunSearch returns only from that helper, so
    // the line that restores it is still reached.
    RunSearch();
    ::setenv("SENGINE_AL_ENDPOINT", endpoint.c_str(), 1);

    // One message and no more: without rows the question about the e-mail addresses is not asked.
    ASSERT_EQ(Boxes().size(), 1u) << screen.StatusPaneCaption->toolTip().toStdString();
    EXPECT_THAT(TextToUtf8(Boxes()[0]), StartsWith("所有搜索引擎都失败了："));
    EXPECT_THAT(TextToUtf8(Boxes()[0]), HasSubstr("引擎甲: not reachable: "));
    EXPECT_THAT(Node(u"0101")->toolTip(0).toStdString(), StartsWith("not reachable: "));
    EXPECT_THAT(screen.StatusPaneCaption->toolTip().toStdString(), HasSubstr("not reachable"));
    EXPECT_EQ(screen.SearchRecords().RowCount(), 0u);
}

// An engine of the local catalogue runs the program's own plug-in beside the service's
// engines, without a download; its plug-in in the user's folder unsigned is refused.
TEST_F(SearchHttpTest, ALocalEngineRunsTheProgramsOwnPluginBesideTheServices) {
    testing::WriteFileBytes(ProgramDir() / "Catalogue.json", R"([
      {"CatalogCode": "03", "CatalogName": "本地", "NodeType": 0},
      {"CatalogCode": "0391", "CatalogName": "本地引擎", "ParentCatalogCode": "03",
       "SearchEngineFile": "sengine_local.so", "SearchEngineCode": "LOCAL", "NodeType": 1}
    ])");
    const fs::path installed = InstalledPluginFolder(ProgramDir()) / "sengine_local.so";
    fs::create_directories(installed.parent_path());
    fs::copy_file(SENGINE_AL_PATH, installed);
    TfrmSearchHttp& screen = Screen();
    screen.SetKeywordInfo(KeywordSet(u"pump"));
    Tick(u"0391");
    Tick(u"0101");
    const size_t requests = Requests();
    Settings().QueueMsgBoxAnswer(IDNO);
    RunSearch();
    EXPECT_THAT(searchedEngines_, ElementsAre(u"引擎甲", u"本地引擎"));
    EXPECT_EQ(Requests(), requests + 6);
    EXPECT_EQ(screen.SearchRecords().RowCount(), 200u);
    EXPECT_EQ(Node(u"0391")->toolTip(0), QStringLiteral("found 100 hits"));

    // Not the program's own: a user's copy needs a signature.
    fs::remove(installed);
    fs::create_directories(UserPluginFolder(Settings().Paths()));
    fs::copy_file(SENGINE_AL_PATH, UserPluginFolder(Settings().Paths()) / "sengine_local.so");
    Tick(u"0101", false);
    RunSearch();
    EXPECT_THAT(statuses_, Contains(std::u16string(u"更新搜索引擎失败")));
    EXPECT_EQ(statuses_.back(), u"空闲") << "the run ended as every run ends";
    EXPECT_THAT(screen.StatusPaneCaption->toolTip().toStdString(), HasSubstr("refused"));
    EXPECT_EQ(Requests(), requests + 6) << "no page was asked for";
    fs::remove(ProgramDir() / "Catalogue.json");
}

// ---- engine settings and the engines' states ------------------------------------------------

// The local catalogue with one engine, "本地 > 本地引擎" (0391), whose plug-in file is File;
// Plugin (when given) is installed as the program's own under that name.
void InstallLocalEngine(const fs::path& ProgramDir, const char* Code, const char* File,
                        const char* Plugin) {
    // File and Code are put into the JSON text as they are, so they must not contain quotes or
    // backslashes. The screen has to be made after this call to show the engine.
    testing::WriteFileBytes(ProgramDir / "Catalogue.json", std::string(R"([
      {"CatalogCode": "03", "CatalogName": "本地", "NodeType": 0},
      {"CatalogCode": "0391", "CatalogName": "本地引擎", "ParentCatalogCode": "03",
       "SearchEngineFile": ")") + File + R"(", "SearchEngineCode": ")" +
                                                               Code +
                                                               R"(", "NodeType": 1}
    ])");
    if (Plugin != nullptr) {
        const fs::path installed = InstalledPluginFolder(ProgramDir) / File;
        fs::create_directories(installed.parent_path());
        // Overwriting is allowed so that a plug-in can be installed again under a name already in
        // use.
        fs::copy_file(Plugin, installed, fs::copy_options::overwrite_existing);
    }
}

mode_t ModeOf(const fs::path& File) {
    struct stat info {};
    EXPECT_EQ(::stat(File.c_str(), &info), 0) << File;
    // Drops the file type and keeps the permission bits: a regular file with mode 0100600 gives
    // 0600. If stat failed, the failure has been reported and the result is 0.
    return info.st_mode & 07777;
}

QImage IconImage(const QIcon& Icon) {
    // Icons cannot be compared with each other directly, so both are drawn at the same size and
    // compared by their pixels.
    return Icon.pixmap(QSize(16, 16)).toImage();
}

// Adds a second layout, in which the settings are read from one folder and written to another, and
// the way to the dialog through the tree's menu. Without UseInstalledLayout the fixture keeps the
// layout in which both are the same file.
class EngineSettingsTest : public SearchHttpTest {
protected:
    // The installed layout: the program's folder is read only for settings, changes go to the
    // user's config folder (which has no "Trawlix.ini" yet).
    void UseInstalledLayout() {
        const RAppPaths paths = AppPathsFor(ProgramDir(), false,
                                            {.XdgDataHome = scratch_.File("data").string(),
                                             .XdgConfigHome = scratch_.File("config").string(),
                                             .Home = scratch_.Path().string()});
        // A copy, because the settings object it comes from is replaced by the next line. The new
        // object starts without the login that the catalogue server asks for and without scripted
        // dialogs, so both are set again. The test does all this before its first screen is made.
        const RUserInfo user = Settings().UserInfo;
        GSystemconst = std::make_unique<TSystemconst>(ProgramDir() / "prTrawlixV10", paths);
        GSystemconst->SetDialogsScripted(true);
        Settings().UserInfo = user;
    }
    [[nodiscard]] fs::path UserIni() const {
        return GSystemconst->Paths().IniWriteFolder / "Trawlix.ini";
    }
    // Opens the settings of the node through the tree's context menu; Fill answers the dialog.
    void OpenSettingsFromMenu(const char16_t* Code, std::function<void(TfrmEngineSettings&)> Fill) {
        QTreeWidgetItem* node = Node(Code);
        ASSERT_NE(node, nullptr);
        TsfcDBTree& tree = *Screen().treeSearchEngine;
        // Scrolling first makes sure that the node's rectangle lies in the visible part of the
        // tree. A node inside a closed group has no valid rectangle, which the check below
        // reports.
        tree.scrollToItem(node);
        const QRect place = tree.visualItemRect(node);
        ASSERT_TRUE(place.isValid()) << "the node is in sight";
        // The menu is built for a position, as with a right click, but never opened; its entry is
        // triggered directly, so no menu can block the test.
        const std::unique_ptr<QMenu> menu = Screen().EngineTreeMenu(place.center());
        ASSERT_EQ(menu->actions().size(), 1);
        QAction& settings = *menu->actions().front();
        EXPECT_EQ(settings.text(), QStringLiteral("设置..."));
        ASSERT_TRUE(settings.isEnabled());
        // Prepared only after every check that can leave this helper early, so that no answer is
        // left waiting for a dialog that was not opened.
        AnswerDialog<TfrmEngineSettings>(std::move(Fill));
        settings.trigger();
    }
};

// The Brave plug-in's settings: ApiKey masked and required, Endpoint with its default as the
// grey text; OK writes "[BRAVE]" into the config folder's own "Trawlix.ini", owner-only,
// beside everything the program's file held; the dialog shows what was saved; a key shows
// nowhere but in its masked box.
TEST_F(EngineSettingsTest, TheDialogShowsThePluginsSettingsAndSavesThemIntoTheUsersFile) {
    UseInstalledLayout();
    InstallLocalEngine(ProgramDir(), "BRAVE", "sengine_brave.so", SENGINE_BRAVE_PATH);
    const std::string programIni = ReadFileBytes(ProgramDir() / "Trawlix.ini");
    ASSERT_FALSE(fs::exists(UserIni()));
    const QString key = QStringLiteral("brave-key-8f3a");
    int closedPort = 0;
    {
        testing::TLoopbackServer closed;
        closed.Start();
        closedPort = closed.Port();
    }
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);

    bool answered = false;
    OpenSettingsFromMenu(u"0391", [&](TfrmEngineSettings& dialog) {
        answered = true;
        ASSERT_EQ(dialog.Edits.size(), 2u);
        QLineEdit& apiKey = *dialog.Edits[0];
        QLineEdit& endpointEdit = *dialog.Edits[1];
        EXPECT_EQ(apiKey.objectName(), QStringLiteral("EApiKey"));
        EXPECT_EQ(apiKey.echoMode(), QLineEdit::Password);
        EXPECT_EQ(apiKey.text(), QString());
        EXPECT_EQ(endpointEdit.objectName(), QStringLiteral("EEndpoint"));
        EXPECT_EQ(endpointEdit.echoMode(), QLineEdit::Normal);
        EXPECT_EQ(endpointEdit.placeholderText(), QStringLiteral("https://api.search.brave.com"));
        std::vector<QString> labels;
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label != dialog.lblTestResult) {
                labels.push_back(label->text());
            }
        }
        EXPECT_THAT(labels,
                    ElementsAre(QStringLiteral("API 密钥 *："), QStringLiteral("服务地址：")))
            << "the Chinese labels, the required one marked";
        apiKey.setText(key);
        endpointEdit.setText(endpoint);
        dialog.btnOk->click();
    });
    EXPECT_TRUE(answered);

    ASSERT_TRUE(fs::exists(UserIni()));
    EXPECT_EQ(ModeOf(UserIni()), 0600u);
    const auto ini = TIniFile::Load(UserIni());
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->ReadString("BRAVE", "ApiKey", ""), key.toStdString());
    EXPECT_EQ(ini->ReadString("BRAVE", "Endpoint", ""), endpoint.toStdString());
    EXPECT_EQ(ini->ReadString("Server", "ServiceHeaderUserName", ""), testing::kHeaderUser)
        << "the program's settings came along";
    EXPECT_EQ(ini->ReadString("Server", "Service", ""), server_->ServiceUrl());
    EXPECT_EQ(ReadFileBytes(ProgramDir() / "Trawlix.ini"), programIni);
    EXPECT_EQ(Settings().TrawlixWebService->IniFileName(), UserIni());

    // Opened again: the saved values; Cancel keeps the file; no tool tip carries the key.
    const std::string saved = ReadFileBytes(UserIni());
    answered = false;
    AnswerDialog<TfrmEngineSettings>([&](TfrmEngineSettings& dialog) {
        answered = true;
        ASSERT_EQ(dialog.Edits.size(), 2u);
        EXPECT_EQ(dialog.Edits[0]->text(), key);
        EXPECT_EQ(dialog.Edits[1]->text(), endpoint);
        for (const QWidget* widget : dialog.findChildren<QWidget*>()) {
            EXPECT_FALSE(widget->toolTip().contains(key)) << widget->objectName().toStdString();
        }
        dialog.Edits[0]->setText(QStringLiteral("changed"));
        dialog.btnCancel->click();
    });
    Screen().EditEngineSettings(Node(u"0391"));
    EXPECT_TRUE(answered);
    EXPECT_EQ(ReadFileBytes(UserIni()), saved);

    // The search reads the saved values: with its key the engine gets as far as its address,
    // which nobody answers; the message of the failed search does not carry the key.
    Screen().SetKeywordInfo(KeywordSet(u"pump"));
    Tick(u"0391");
    RunSearch();
    EXPECT_THAT(Node(u"0391")->toolTip(0).toStdString(), StartsWith("not reachable"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_THAT(TextToUtf8(Boxes()[0]), StartsWith("所有搜索引擎都失败了："));
    Tick(u"0391", false);

    // A field emptied takes its value out of the file.
    AnswerDialog<TfrmEngineSettings>([](TfrmEngineSettings& dialog) {
        dialog.Edits[1]->clear();
        dialog.btnOk->click();
    });
    Screen().EditEngineSettings(Node(u"0391"));
    const auto after = TIniFile::Load(UserIni());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->ReadString("BRAVE", "ApiKey", ""), key.toStdString());
    EXPECT_FALSE(after->Value("BRAVE", "Endpoint").has_value());
    EXPECT_EQ(ModeOf(UserIni()), 0600u);

    for (const std::u16string& box : Boxes()) {
        EXPECT_THAT(TextToUtf8(box), Not(HasSubstr(key.toStdString())));
    }
    fs::remove(ProgramDir() / "Catalogue.json");
}

// The Settings menu opens the settings of the engine ticked on the program's website screen.
// "Test" searches that engine once on the search's own path with the values as typed and says
// what came back: the hits, the engine's refusal with its reason, no hits, or the setting
// missing; the dialog stays open meanwhile, and Cancel afterwards saves nothing.
TEST_F(EngineSettingsTest, TheSettingsMenuOpensTheDialogWhoseTestSearchesWithTheTypedValues) {
    InstallLocalEngine(ProgramDir(), "BRAVE", "sengine_brave.so", SENGINE_BRAVE_PATH);
    testing::TJsonFakeService brave(testing::TJsonService::Brave);
    brave.Start();
    const std::string ini = ReadFileBytes(UserIni());
    main_ = std::make_unique<TfrmMain>();
    RegisterScreenCommands(*main_);
    main_->show();
    active_ = qobject_cast<TfrmSearchHttp*>(
        main_->FormShowManger().GetShowModelFormByFormClassName(u"TfrmSearchHttp"));
    ASSERT_NE(active_, nullptr);
    Tick(u"0391");
    ASSERT_NE(main_->atnEngineSettings, nullptr);
    EXPECT_EQ(main_->atnEngineSettings->text(), QStringLiteral("搜索引擎设置..."));

    const QString endpoint = QString::fromStdString(brave.BaseUrl());
    struct TCase {
        const char* Name;
        const char* Key;
        const char* Keyword;
        QString Said;  // the whole line, or its start for a reason that follows
        bool Whole;
    };
    const TCase cases[] = {
        {"hits", testing::TJsonFakeService::kGoodKey, "pump",
         QStringLiteral("测试结果：found %1 hits").arg(brave.SampleHits()), true},
        {"no hits", testing::TJsonFakeService::kGoodKey, "nothing",
         QStringLiteral("测试结果：no hits"), true},
        {"a wrong key", "wrong-key", "pump", QStringLiteral("测试结果：refused by the engine: "),
         false},
        {"no key", "", "pump", QStringLiteral("测试结果：failed: "), false},
    };
    bool answered = false;
    AnswerDialog<TfrmEngineSettings>([&](TfrmEngineSettings& dialog) {
        answered = true;
        ASSERT_TRUE(dialog.btnTest->isVisibleTo(&dialog));
        ASSERT_EQ(dialog.Edits.size(), 2u);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            dialog.Edits[0]->setText(QString::fromUtf8(c.Key));
            dialog.Edits[1]->setText(endpoint);
            dialog.ETestKeyword->setText(QString::fromUtf8(c.Keyword));
            dialog.btnTest->click();
            EXPECT_FALSE(dialog.btnTest->isEnabled()) << "one test at a time";
            EXPECT_EQ(dialog.lblTestResult->text(), QStringLiteral("正在测试..."));
            ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.btnTest->isEnabled(); }));
            const QString said = dialog.lblTestResult->text();
            if (c.Whole) {
                EXPECT_EQ(said, c.Said);
            } else {
                EXPECT_TRUE(said.startsWith(c.Said) && said.size() > c.Said.size())
                    << said.toStdString();
            }
            EXPECT_FALSE(said.contains(QStringLiteral("good-key"))) << "no key in the text";
        }
        dialog.btnCancel->click();
    });
    main_->atnEngineSettings->trigger();
    EXPECT_TRUE(answered);
    EXPECT_EQ(brave.Keywords(), (std::vector<std::string>{"pump", "nothing", "pump"}))
        << "one query per test, none without the key";
    EXPECT_EQ(ReadFileBytes(UserIni()), ini) << "a test saves nothing";
    EXPECT_THAT(Boxes(), IsEmpty());
    fs::remove(ProgramDir() / "Catalogue.json");
}

// An existing user's file keeps its other sections and loses its wider rights.
TEST_F(EngineSettingsTest, AnExistingUsersFileIsChangedInPlaceAndNarrowedToTheOwner) {
    InstallLocalEngine(ProgramDir(), "BRAVE", "sengine_brave.so", SENGINE_BRAVE_PATH);
    // The portable layout: the file read is the one written.
    ASSERT_EQ(UserIni(), Settings().TrawlixWebService->IniFileName());
    // Another engine's section stands in the file in advance, to show that saving one engine's
    // settings leaves the others alone.
    WriteIni(server_->ServiceUrl(), "[MOJEEK]\nApiKey=m-key\n");
    // Readable by everyone at first, so that the mode 0600 afterwards must come from the saving.
    fs::permissions(UserIni(), fs::perms(0644));
    AnswerDialog<TfrmEngineSettings>([](TfrmEngineSettings& dialog) {
        dialog.Edits[0]->setText(QStringLiteral("b-key"));
        dialog.btnOk->click();
    });
    Screen().EditEngineSettings(Node(u"0391"));
    EXPECT_EQ(ModeOf(UserIni()), 0600u);
    const auto ini = TIniFile::Load(UserIni());
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->ReadString("MOJEEK", "ApiKey", ""), "m-key");
    EXPECT_EQ(ini->ReadString("BRAVE", "ApiKey", ""), "b-key");
    EXPECT_EQ(ini->ReadString("Server", "ServiceHeaderUserName", ""), testing::kHeaderUser);
    EXPECT_THAT(Boxes(), IsEmpty());
    fs::remove(ProgramDir() / "Catalogue.json");
}

// No dialog, a message: for a group, a service's engine, a local engine whose plug-in is not
// installed with the program (one in the user's folder is not loaded to ask), and one whose
// plug-in describes no settings.
TEST_F(EngineSettingsTest, NodesWithoutTheProgramsOwnPluginSaySoInsteadOfADialog) {
    // The plug-in, when given, goes either into the program's folder or into the user's, as
    // UserFolder says. Message is the whole text expected.
    struct TCase {
        const char* Name;
        const char* Plugin;  // installed as the program's own, or in the user's folder
        bool UserFolder;
        const char16_t* Node;
        const char16_t* Message;
    };
    const std::u16string needPlugin = u"该搜索引擎的设置只能在其插件安装后读取";
    for (const TCase& c : {
             TCase{"a group", nullptr, false, u"01", u"请选择一个搜索引擎，而不是分组"},
             TCase{"a service's engine", nullptr, false, u"0101", needPlugin.c_str()},
             TCase{"a local engine without its plug-in", nullptr, false, u"0391",
                   needPlugin.c_str()},
             TCase{"a plug-in only in the user's folder", SENGINE_BRAVE_PATH, true, u"0391",
                   needPlugin.c_str()},
             TCase{"a plug-in without settings", SENGINE_AL_PATH, false, u"0391",
                   u"该搜索引擎没有可设置的项目"},
         }) {
        SCOPED_TRACE(c.Name);
        // The next screen has to read the catalogue file written below. The two folders are
        // emptied as well, since a plug-in left by the case before would change the outcome of
        // this one.
        screen_.reset();
        fs::remove_all(InstalledPluginFolder(ProgramDir()));
        fs::remove_all(UserPluginFolder(Settings().Paths()));
        InstallLocalEngine(ProgramDir(), "BRAVE", "sengine_local.so",
                           c.UserFolder ? nullptr : c.Plugin);
        if (c.UserFolder) {
            fs::create_directories(UserPluginFolder(Settings().Paths()));
            fs::copy_file(c.Plugin, UserPluginFolder(Settings().Paths()) / "sengine_local.so");
        }
        // No answer is prepared for a dialog here, because none may open; the message has to be
        // the only thing that appears.
        Screen().EditEngineSettings(Node(c.Node));
        EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(c.Message));
        EXPECT_EQ(Screen().findChild<TfrmEngineSettings*>(), nullptr);
    }
    // Below the last node the menu's entry has nothing to open.
    const std::unique_ptr<QMenu> menu = Screen().EngineTreeMenu(QPoint(5, 5000));
    // The menu still has its one entry, but greyed out, as there is no node at that height.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_FALSE(menu->actions().front()->isEnabled());
    EXPECT_THAT(TakeMsgBoxTexts(), IsEmpty());
    fs::remove(ProgramDir() / "Catalogue.json");
}

// Each end has its icon: a success, an information, warnings for an engine that could not be
// used, errors where it refused or the set-up failed, a stop.
TEST_F(SearchHttpTest, EachJobEndHasItsKindOfIcon) {
    const TfrmSearchHttp& screen = Screen();
    const auto image = [&](TSearchJobEnd End) { return IconImage(screen.JobEndIcon(End)); };
    EXPECT_TRUE(screen.JobEndIcon(TSearchJobEnd::Waiting).isNull());
    EXPECT_EQ(image(TSearchJobEnd::NotReachable), image(TSearchJobEnd::Unreadable));
    EXPECT_EQ(image(TSearchJobEnd::Refused), image(TSearchJobEnd::Failed));
    // One example of each kind; the ends that share an icon were compared above. Each pair is
    // looked at once, ten pairs in all, and none may be empty or look like another.
    const std::vector<QImage> kinds{image(TSearchJobEnd::Found), image(TSearchJobEnd::NoHits),
                                    image(TSearchJobEnd::NotReachable),
                                    image(TSearchJobEnd::Failed), image(TSearchJobEnd::Stopped)};
    for (size_t i = 0; i < kinds.size(); ++i) {
        EXPECT_FALSE(kinds[i].isNull()) << i;
        for (size_t j = i + 1; j < kinds.size(); ++j) {
            EXPECT_NE(kinds[i], kinds[j]) << i << " and " << j;
        }
    }
}

// An engine that answers some pages and fails the others ends in a state of its own: in its
// node, in the status pane and in the run's end message, beside the rows it found.
TEST_F(EngineSettingsTest, AnEngineThatFailsPartWayShowsItsOwnState) {
    TfrmSearchHttp& screen = Screen();
    screen.SetKeywordInfo(KeywordSet(u"pump"));
    Tick(u"0101");
    struct TAnswersAgain {
        ~TAnswersAgain() { gEngine->Engine().SetStatus({}); }
    } const answersAgain;
    gEngine->Engine().SetStatus([](int Start) { return Start == 0 ? 200 : 503; });
    Settings().QueueMsgBoxAnswer(IDOK);
    Settings().QueueMsgBoxAnswer(IDNO);
    RunSearch();
    EXPECT_EQ(screen.SearchRecords().RowCount(), 40u);
    const std::string partly = "found 40 hits, 2 of 3 pages failed: ";
    EXPECT_THAT(Node(u"0101")->toolTip(0).toStdString(), StartsWith(partly));
    EXPECT_EQ(Node(u"0101")->icon(0).cacheKey(),
              screen.JobEndIcon(TSearchJobEnd::PartlyFailed).cacheKey());
    EXPECT_THAT(screen.StatusPaneCaption->toolTip().toStdString(), HasSubstr(": " + partly));
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_THAT(TextToUtf8(Boxes()[0]), StartsWith("部分搜索引擎未能完成搜索：\n"));
    EXPECT_THAT(TextToUtf8(Boxes()[0]), HasSubstr(partly));
    EXPECT_EQ(Boxes()[1], u"是否开始提取邮件地址");
}

// After a run every engine's nodes show how it ended; the next Start takes the icons away.
TEST_F(EngineSettingsTest, EngineNodesShowTheirEndsAfterARunUntilTheNextStart) {
    // Brave without its key fails before asking for any page.
    InstallLocalEngine(ProgramDir(), "BRAVE", "sengine_brave.so", SENGINE_BRAVE_PATH);
    TfrmSearchHttp& screen = Screen();
    screen.SetKeywordInfo(KeywordSet(u"pump"));
    Tick(u"0101");
    Tick(u"0391");
    RunSearch();
    EXPECT_EQ(screen.SearchRecords().RowCount(), 100u);
    const auto shows = [&](const char16_t* Code, TSearchJobEnd End) {
        return Node(Code)->icon(0).cacheKey() == screen.JobEndIcon(End).cacheKey();
    };
    EXPECT_TRUE(shows(u"0101", TSearchJobEnd::Found));
    EXPECT_TRUE(shows(u"0209", TSearchJobEnd::Found)) << "every node of the engine";
    EXPECT_TRUE(shows(u"0391", TSearchJobEnd::Failed));
    EXPECT_FALSE(shows(u"0391", TSearchJobEnd::Found));
    EXPECT_THAT(Node(u"0391")->toolTip(0).toStdString(), StartsWith("failed: "));
    for (const char16_t* idle : {u"01", u"010201", u"0201", u"03"}) {
        EXPECT_TRUE(Node(idle)->icon(0).isNull()) << TextToUtf8(idle);
    }

    const int before = runsEnded_;
    Settings().QueueMsgBoxAnswer(IDYES);
    screen.atnStart->trigger();
    for (QTreeWidgetItem* node : screen.treeSearchEngine->NodesInOrder()) {
        EXPECT_TRUE(node->icon(0).isNull()) << node->text(0).toStdString();
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return runsEnded_ > before; }));
    // Each run ended by naming the engine that failed, then asked about its rows.
    const std::string failedEnd = "部分搜索引擎未能完成搜索：\n";
    std::vector<std::string> boxes;
    for (const std::u16string& box : Boxes()) {
        boxes.push_back(TextToUtf8(box));
    }
    EXPECT_THAT(boxes, ElementsAre(StartsWith(failedEnd), "是否开始提取邮件地址",
                                   TextToUtf8(ReplaceQuestion(100)), StartsWith(failedEnd),
                                   "是否开始提取邮件地址"));
    fs::remove(ProgramDir() / "Catalogue.json");
}

// An engine that cannot run ends its own job with its state and reason, and the run goes on
// with the next engine and ends as every run ends, saying which engine failed.
TEST_F(SearchHttpTest, AnEngineThatCannotRunEndsItsJobAndTheRunGoesOn) {
    struct TCase {
        const char16_t* Code;
        const char* Reason;
        bool UpdateFails;  // else the update is done and the load fails
    };
    for (const TCase& c :
         {TCase{u"0201", "no file", true}, TCase{u"0202", "untrusted signature", true},
          TCase{u"0203", "not a library", false}}) {
        SCOPED_TRACE(c.Reason);
        screen_.reset();
        statuses_.clear();
        searchedEngines_.clear();
        TakeMsgBoxes();
        boxes_.clear();
        TfrmSearchHttp& screen = Screen();
        screen.SetKeywordInfo(KeywordSet(u"pump"));
        Tick(c.Code);
        Tick(u"0209");
        const size_t requests = Requests();
        ClearRows();
        Settings().QueueMsgBoxAnswer(IDOK);
        Settings().QueueMsgBoxAnswer(IDNO);
        RunSearch();
        EXPECT_EQ(std::ranges::count(statuses_, std::u16string(u"更新搜索引擎失败")),
                  c.UpdateFails ? 1 : 0);
        EXPECT_EQ(statuses_.back(), u"空闲");
        EXPECT_EQ(screen.PendingJobCount(), 0u);
        EXPECT_FALSE(screen.IsSearching());
        EXPECT_EQ(Requests(), requests + 3) << "the next engine searched";
        EXPECT_EQ(screen.SearchRecords().RowCount(), 100u);
        EXPECT_THAT(Node(c.Code)->toolTip(0).toStdString(), StartsWith("failed: "));
        EXPECT_THAT(screen.StatusPaneCaption->toolTip().toStdString(),
                    HasSubstr(": found 100 hits\n"));
        ASSERT_EQ(Boxes().size(), 2u);
        EXPECT_THAT(TextToUtf8(Boxes()[0]), StartsWith("部分搜索引擎未能完成搜索：\n"));
        EXPECT_THAT(TextToUtf8(Boxes()[0]), HasSubstr(": failed: "));
        boxes_.clear();

        // The next Start runs what is ticked now.
        searchedEngines_.clear();
        Tick(c.Code, false);
        Settings().QueueMsgBoxAnswer(IDYES);
        Settings().QueueMsgBoxAnswer(IDNO);
        const size_t before = Requests();
        RunSearch();
        EXPECT_THAT(searchedEngines_, ElementsAre(u"引擎甲")) << "named by its first catalogue row";
        EXPECT_EQ(Requests(), before + 3);
        EXPECT_EQ(screen.SearchRecords().RowCount(), 100u);
        // The failure's reason gave way to how each engine's search went.
        EXPECT_EQ(screen.StatusPaneCaption->toolTip(), QStringLiteral("引擎甲: found 100 hits\n"));
    }
    EXPECT_THAT(Boxes(), ElementsAre(ReplaceQuestion(100), u"是否开始提取邮件地址"));
}

// ---- the rows --------------------------------------------------------------------------------

TEST_F(SearchHttpTest, TheFilterFollowsTheExamples) {
    TfrmSearchHttp& screen = Screen();
    Deliver({Hit(u"Lamp Shop", u"www.a.test", u"A"), Hit(u"SHOP of lights", u"www.b.test", u"B"),
             Hit(u"Factory", u"www.c.test", u"C"), Hit(u"Works", u"www.d.test", u"D")});
    ASSERT_EQ(screen.GridSearchRecord->model()->rowCount(), 4);

    // The word is typed with blanks and in small letters. It still matches "Lamp Shop" and "SHOP
    // of lights", so the comparison ignores case and the blanks are cut off.
    FilterThroughDialog(FilterOf(&RHttpFilterInfo::TitleBBH, u" shop "));
    EXPECT_THAT(RowField(u"Title"), ElementsAre(u"Factory", u"Works"));
    EXPECT_EQ(screen.KeywordInfo().FilterInfo.TitleBBH, u"shop") << "kept for the next search";
    EXPECT_EQ(Text(screen.EUrls), u"2");

    FilterThroughDialog({});
    EXPECT_THAT(RowField(u"Title"),
                ElementsAre(u"Lamp Shop", u"SHOP of lights", u"Factory", u"Works"))
        << "an empty filter brings them back";

    // Cancel changes nothing.
    AnswerDialog<TfrmHttpFilter>([](TfrmHttpFilter& dialog) {
        dialog.ETitleBH->setText(QStringLiteral("zzz"));
        dialog.btnCancel->click();
    });
    screen.atnFilter->trigger();
    EXPECT_EQ(screen.SearchRecords().RowCount(), 4u);
    EXPECT_EQ(screen.KeywordInfo().FilterInfo, RHttpFilterInfo{});

    // Two words in an include field are alternatives: an address that contains either one stays.
    FilterThroughDialog(FilterOf(&RHttpFilterInfo::HttpBH, u"b.test c.test"));
    EXPECT_THAT(RowField(u"Url"), ElementsAre(u"www.b.test", u"www.c.test"));
    // A deletion makes the filter's removals permanent.
    SelectRows({0});
    Settings().QueueMsgBoxAnswer(IDYES);
    screen.atnDelete->trigger();
    FilterThroughDialog({});
    EXPECT_THAT(RowField(u"Url"), ElementsAre(u"www.c.test"));

    // An include text of one empty quoted word removes every row.
    FilterThroughDialog(FilterOf(&RHttpFilterInfo::ContentBH, u"\"\""));
    EXPECT_EQ(screen.SearchRecords().RowCount(), 0u);
    EXPECT_EQ(Text(screen.StatuSearchCount), u"本次搜索记录数量:0");
    // The deletion asked; none of the filter steps did, not even the one that removed the last
    // row.
    EXPECT_THAT(Boxes(), ElementsAre(u"是否删除所选择的数据?"));
}

TEST_F(SearchHttpTest, DeleteAndClearAskFirstAndTakeTheSelectionOrTheCurrentRow) {
    TfrmSearchHttp& screen = Screen();
    screen.atnDelete->trigger();
    screen.atnClear->trigger();
    EXPECT_TRUE(TakeMsgBoxes().empty()) << "nothing to delete, nothing asked";

    Deliver({Hit(u"t0", u"www.r0.test"), Hit(u"t1", u"www.r1.test"), Hit(u"t2", u"www.r2.test"),
             Hit(u"t3", u"www.r3.test"), Hit(u"t4", u"www.r4.test"), Hit(u"t5", u"www.r5.test")});
    SelectRows({1, 2, 4});
    // The same selection is refused first and confirmed afterwards, which also shows that a No
    // leaves the selection in place.
    Settings().QueueMsgBoxAnswer(IDNO);
    screen.atnDelete->trigger();
    EXPECT_EQ(screen.SearchRecords().RowCount(), 6u);
    Settings().QueueMsgBoxAnswer(IDYES);
    screen.atnDelete->trigger();
    EXPECT_THAT(RowField(u"Title"), ElementsAre(u"t0", u"t3", u"t5"));

    QTableView& grid = *screen.GridSearchRecord;
    // NoUpdate moves the current row without selecting it. Row 1 is t3 by now, and clearing the
    // selection afterwards does not touch the current row.
    grid.selectionModel()->setCurrentIndex(grid.model()->index(1, 0),
                                           QItemSelectionModel::NoUpdate);
    grid.clearSelection();
    Settings().QueueMsgBoxAnswer(IDYES);
    screen.atnDelete->trigger();
    EXPECT_THAT(RowField(u"Title"), ElementsAre(u"t0", u"t5")) << "no selection: the current row";

    Settings().QueueMsgBoxAnswer(IDNO);
    screen.atnClear->trigger();
    EXPECT_EQ(screen.SearchRecords().RowCount(), 2u);
    Settings().QueueMsgBoxAnswer(IDYES);
    screen.atnClear->trigger();
    EXPECT_EQ(screen.SearchRecords().RowCount(), 0u);
    EXPECT_EQ(Text(screen.EUrls), u"0");

    const std::vector<RMsgBoxCall> boxes = TakeMsgBoxes();
    // Three questions about deleting and two about clearing. The two attempts on the empty list at
    // the start are not among them.
    ASSERT_EQ(boxes.size(), 5u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes[i].Msg, u"是否删除所选择的数据?");
        EXPECT_EQ(boxes[i].Flags, kMsgAskDefaultNo);
    }
    EXPECT_EQ(boxes[3].Msg, u"是否清除所有数据?");
    EXPECT_EQ(boxes[3].Flags, kMsgAskDefaultNo);
}

TEST_F(SearchHttpTest, BrowseOpensOnlyWebAddressesOfTheCurrentRow) {
    TfrmSearchHttp& screen = Screen();
    std::vector<QUrl> opened;
    // Takes the place of the real opening of a browser, so that the test can see each address and
    // nothing is started.
    screen.OpenUrl = [&](const QUrl& Url) { opened.push_back(Url); };
    struct TCase {
        const char16_t* HitUrl;
        const char* Opens;  // nullptr: nothing opens
    };
    // Rows keep the host alone, and the address to open is built from it with http. So the path,
    // the port 8443 and the https of the examples are gone, and the host comes out in small
    // letters.
    const std::vector<TCase> cases = {
        {u"http://www.a.test/products/x.html", "http://www.a.test"},
        {u"www.b.test", "http://www.b.test"},
        {u"https://Shop.C.test:8443/", "http://shop.c.test"},
        {u"", nullptr},
        {u"http://bad host.test/", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(TextToUtf8(c.HitUrl));
        ClearRows();
        Deliver({Hit(u"t", c.HitUrl, u"Company")});
        ASSERT_EQ(screen.SearchRecords().RowCount(), 1u);
        opened.clear();
        screen.atnGoWebsite->trigger();
        // A delivered row does not become the current one by itself, so the first trigger has
        // nothing to work on. The same action opens the address once the row is current.
        EXPECT_TRUE(opened.empty()) << "no current row yet";
        screen.GridSearchRecord->setCurrentIndex(screen.GridSearchRecord->model()->index(0, 0));
        screen.atnGoWebsite->trigger();
        if (c.Opens == nullptr) {
            EXPECT_TRUE(opened.empty());
        } else {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].toString().toStdString(), c.Opens);
        }
    }
    ClearRows();
}

// The files the screen writes head their columns in the language of the windows, and a group
// of the tree reads its English name under English (its Chinese one where it has none).
TEST_F(SearchHttpTest, HeadersAndNodeNamesFollowTheLanguageShown) {
    const struct {
        TLanguage Language;
        const char16_t* Header;
        const char* UrlHeader;
        std::vector<QString> TopNodes;
        QString Engines;  // the engine column of a row both engines found
    } cases[] = {
        {TLanguage::English,
         u"Company name\tWebsite\tDescription\r\n",
         "Website\r\n",
         {QStringLiteral("General search engines"), QStringLiteral("行业搜索")},
         QStringLiteral("Engine A, 引擎乙")},
        {TLanguage::Chinese,
         u"公司名称\t网址\t描述\r\n",
         "网址\r\n",
         {QStringLiteral("通用搜索引擎"), QStringLiteral("行业搜索")},
         QStringLiteral("引擎甲, 引擎乙")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(TextToUtf8(LanguageCode(c.Language)));
        TTranslations translations;
        ASSERT_TRUE(translations.Install(c.Language, MERCARO_QM_FOLDER));
        screen_.reset();
        TfrmSearchHttp& screen = Screen();
        std::vector<QString> top;
        top.reserve(static_cast<size_t>(screen.treeSearchEngine->topLevelItemCount()));
        for (int i = 0; i < screen.treeSearchEngine->topLevelItemCount(); ++i) {
            top.push_back(screen.treeSearchEngine->topLevelItem(i)->text(0));
        }
        EXPECT_EQ(top, c.TopNodes);

        RSearchRecord hit = Hit(u"Shop", u"www.shop.test", u"Shop Ltd", u"x");
        // The engines as the rows keep them: by the catalogue's own names (one without an
        // English name keeps its own).
        hit.SearchEngine = u"引擎甲, 引擎乙";
        Deliver({hit});
        const int engineColumn = static_cast<int>(
            std::ranges::find(TSearchRowsModel::Columns(), std::u16string_view(u"SearchEngine"),
                              &RSearchGridColumn::FieldName) -
            TSearchRowsModel::Columns().begin());
        EXPECT_EQ(screen.GridSearchRecord->model()->index(0, engineColumn).data().toString(),
                  c.Engines);
        Settings().QueueSaveFileName(ProgramDir() / "rows.csv");
        screen.atnExportFile->trigger();
        EXPECT_EQ(ReadFileBytes(ProgramDir() / "rows.csv"),
                  Utf16LeFile(c.Header + std::u16string(u"Shop Ltd\twww.shop.test\tx\r\n")));
        Settings().QueueSaveFileName(ProgramDir() / "rows", 2);
        screen.atnExportFile->trigger();
        const std::vector<std::string> captions =
            testing::ReadCsvRecords(ProgramDir() / "rows.csv").at(0);
        EXPECT_EQ(captions.at(0),
                  TextToUtf8(FromQString(ShownText(kExportCaptionTexts, u"公司名称"))));
        // Under English no caption of the spreadsheet, a directory's columns included, is
        // left in Chinese.
        if (c.Language == TLanguage::English) {
            for (const std::string& caption : captions) {
                EXPECT_TRUE(std::ranges::all_of(caption, [](char Byte) {
                    return static_cast<unsigned char>(Byte) < 0x80;
                })) << caption;
            }
        }
        Settings().QueueSaveFileName(ProgramDir() / "urls.txt");
        screen.atnExportUrl->trigger();
        EXPECT_EQ(ReadFileBytes(ProgramDir() / "urls.txt"),
                  std::string(c.UrlHeader) + "www.shop.test\r\n");
        TakeMsgBoxes();
        ClearRows();
    }
}

TEST_F(SearchHttpTest, TheExportsWriteExactlyTheRowsThatAreLeft) {
    TfrmSearchHttp& screen = Screen();
    screen.atnExportFile->trigger();
    EXPECT_THAT(TakeMsgBoxTexts(), ElementsAre(u"无数据导出"));

    Deliver({Hit(u"", u"www.empty.test", u"", u"tab\there"),
             Hit(u"甲", u"http://www.jia.test/a", u"甲公司有限", u"A\r\nB"),
             Hit(u"Shop", u"www.shop.test", u"Shop Ltd", u"x")});
    FilterThroughDialog(FilterOf(&RHttpFilterInfo::TitleBBH, u"shop"));

    const fs::path csv = ProgramDir() / "rows";
    Settings().QueueSaveFileName(csv.string() + ".csv");
    screen.atnExportFile->trigger();
    EXPECT_EQ(ReadFileBytes(ProgramDir() / "rows.csv"),
              Utf16LeFile(u"公司名称\t网址\t描述\r\n"
                          u"\twww.empty.test\ttab here\r\n"
                          u"甲公司有限\twww.jia.test\tA B\r\n"));
    Settings().QueueSaveFileName(ProgramDir() / "urls.txt");
    screen.atnExportUrl->trigger();
    EXPECT_EQ(ReadFileBytes(ProgramDir() / "urls.txt"),
              "\xE7\xBD\x91\xE5\x9D\x80\r\nwww.empty.test\r\nwww.jia.test\r\n");
    const std::vector<RSaveDialogCall> dialogs = Settings().TakeSaveDialogCalls();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].Filter,
              u"Excel File|*.csv|Excel workbook|*.xlsx|CSV, comma-separated, UTF-8|*.csv|"
              u"Tab-separated text, UTF-16|*.txt");
    EXPECT_EQ(dialogs[0].DefaultExt, u"csv");
    EXPECT_EQ(dialogs[1].Filter,
              u"Text File|*.txt|Excel workbook|*.xlsx|CSV, comma-separated, UTF-8|*.csv");
    EXPECT_EQ(dialogs[1].DefaultExt, u"txt");

    // Cancelled: nothing said; a folder that is not there: the reason, and no "done".
    Settings().QueueSaveFileName(std::nullopt);
    screen.atnExportUrl->trigger();
    Settings().QueueSaveFileName(ProgramDir() / "no-such-folder" / "x.txt");
    screen.atnExportUrl->trigger();
    const std::vector<RMsgBoxCall> boxes = TakeMsgBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].Msg, u"导出完成!");
    EXPECT_EQ(boxes[1].Msg, u"导出完成!");
    EXPECT_EQ(boxes[2].Flags, MB_ICONERROR);
    // What failed is the program's text; the file and the system's reason are data.
    EXPECT_THAT(TextToUtf8(boxes[2].Msg),
                AllOf(StartsWith("导出失败："), HasSubstr("no-such-folder")));
    EXPECT_FALSE(fs::exists(ProgramDir() / "no-such-folder"));

    // The other filters: the same rows in their formats, with room for the hit's title.
    Settings().QueueSaveFileName(ProgramDir() / "rows", 3);
    screen.atnExportFile->trigger();
    EXPECT_EQ(ReadFileBytes(ProgramDir() / "rows.txt"),
              Utf16LeFile(u"公司名称\t网址\t描述\t标题\r\n"
                          u"\twww.empty.test\ttab here\t\r\n"
                          u"甲公司有限\twww.jia.test\tA B\t甲\r\n"));
    Settings().QueueSaveFileName(ProgramDir() / "utf8", 2);
    screen.atnExportFile->trigger();
    EXPECT_EQ(testing::ReadCsvRecords(ProgramDir() / "utf8.csv"),
              (std::vector<std::vector<std::string>>{{"公司名称", "网址", "描述", "标题"},
                                                     {"", "www.empty.test", "tab here", ""},
                                                     {"甲公司有限", "www.jia.test", "A B", "甲"}}));
    Settings().QueueSaveFileName(ProgramDir() / "rows", 1);
    screen.atnExportFile->trigger();
    EXPECT_EQ(testing::ReadWorkbook(ProgramDir() / "rows.xlsx"),
              (std::map<std::string, std::string>{{"A1", "公司名称"},
                                                  {"B1", "网址"},
                                                  {"C1", "描述"},
                                                  {"D1", "标题"},
                                                  {"B2", "www.empty.test"},
                                                  {"C2", "tab here"},
                                                  {"A3", "甲公司有限"},
                                                  {"B3", "www.jia.test"},
                                                  {"C3", "A B"},
                                                  {"D3", "甲"}}));
    Settings().QueueSaveFileName(ProgramDir() / "urls", 2);
    screen.atnExportUrl->trigger();
    EXPECT_EQ(
        testing::ReadCsvRecords(ProgramDir() / "urls.csv"),
        (std::vector<std::vector<std::string>>{{"网址"}, {"www.empty.test"}, {"www.jia.test"}}));
    Settings().QueueSaveFileName(ProgramDir() / "urls", 1);
    screen.atnExportUrl->trigger();
    EXPECT_EQ(testing::ReadWorkbook(ProgramDir() / "urls.xlsx"),
              (std::map<std::string, std::string>{
                  {"A1", "网址"}, {"A2", "www.empty.test"}, {"A3", "www.jia.test"}}));
    EXPECT_THAT(TakeMsgBoxTexts(),
                ElementsAre(u"导出完成!", u"导出完成!", u"导出完成!", u"导出完成!", u"导出完成!"));
    (void)Settings().TakeSaveDialogCalls();
}

// The screen hands its rows over by its signal alone, in or out of the main window: typed
// rows of the selection in row order, built as MakeHandOverRow builds them, never empty.
TEST_F(SearchHttpTest, HandsTheSelectedRowsOverAsTypedRowsByItsSignal) {
    TfrmSearchHttp& screen = Screen();
    std::vector<THandOverRows> handed;
    QObject::connect(&screen, &TfrmSearchHttp::HandOverRows, &screen,
                     [&](const THandOverRows& Rows) { handed.push_back(Rows); });
    Deliver({Hit(u"t", u"www.s0.test", u"甲", std::u16string(300, u'r')),
             Hit(u"t", u"www.s1.test", u"乙"), Hit(u"t", u"www.s2.test", u"丙", u"three")});

    screen.GridSearchRecord->clearSelection();
    screen.atnExtractSelected->trigger();
    EXPECT_TRUE(handed.empty()) << "nothing selected, nothing handed over";

    // Selected in reverse order, so that the result can only be in row order if the screen sorts
    // the selection.
    SelectRows({2, 0});
    screen.atnExtractSelected->trigger();
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_EQ(handed[0].size(), 2u);
    EXPECT_EQ(handed[0][0], MakeHandOverRow(screen.SearchRecords().Row(0)));
    EXPECT_EQ(handed[0][1], MakeHandOverRow(screen.SearchRecords().Row(2)));
    EXPECT_EQ(handed[0][0].Website, u"www.s0.test");
    EXPECT_EQ(handed[0][0].CompanyName, u"甲");
    EXPECT_EQ(handed[0][1].Remark, u"three");
    EXPECT_TRUE(Boxes().empty());

    // Takes all three rows, although only two are selected.
    screen.atnExtractAll->trigger();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].size(), 3u);
}

// ---- the hand-over and the program -----------------------------------------------------------

class SearchHttpProgramTest : public SearchHttpTest {
protected:
    // The program as it starts: both screens in their tabs, the website search in front.
    void OpenProgram() {
        main_ = std::make_unique<TfrmMain>();
        // The commands create the screens, so they have to be registered before the window is
        // shown and its screens are looked up.
        RegisterScreenCommands(*main_);
        main_->show();
        website_ = qobject_cast<TfrmSearchHttp*>(
            main_->FormShowManger().GetShowModelFormByFormClassName(u"TfrmSearchHttp"));
        ASSERT_NE(website_, nullptr);
        // From here on Screen() and all helpers built on it work on the program's own screen
        // instead of making a separate one.
        active_ = website_;
        Watch(*website_);
        email_ = qobject_cast<TfrmSearchEmail*>(main_->GetSearchEmailForm(false));
        ASSERT_NE(email_, nullptr);
        // The found sites exist nowhere: no name is ever looked up.
        email_->Resolver = [](std::u16string_view) { return std::u16string(); };
    }
    std::vector<std::u16string> EmailSites() const {
        std::vector<std::u16string> sites;
        // The data rows of this grid count from 1, and column 3 holds the address of the site.
        for (int32_t row = 1; row <= email_->Grid().DataRowCount(); ++row) {
            sites.push_back(email_->Grid().Cell(3, row));
        }
        return sites;
    }
    bool WaitForHarvestEnd() {
        // Boxes() keeps the messages of the whole test, so this is true at once if an earlier
        // harvest has ended. Tests that wait for a second harvest count up to two themselves.
        return ProcessEventsUntil(
            [&] { return std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！") > 0; });
    }

    // The main window owns both screens. These pointers turn null when a screen is destroyed, and
    // the tests use that to see that it is really gone.
    QPointer<TfrmSearchHttp> website_;
    QPointer<TfrmSearchEmail> email_;
};

TEST_F(SearchHttpProgramTest, TheSelectedRowsStartAHarvestOnTheEmailScreen) {
    OpenProgram();
    EXPECT_EQ(main_->frmTab()->tabText(0), QStringLiteral("搜索公司网站"));
    EXPECT_EQ(main_->frmTab()->tabText(1), QStringLiteral("搜索邮件"));
    TfrmSearchHttp& screen = *website_;
    Deliver({Hit(u"t", u"www.s0.test", u"甲"), Hit(u"t", u"www.s1.test", u"乙"),
             Hit(u"t", u"www.s2.test", u"丙")});

    screen.GridSearchRecord->clearSelection();
    screen.atnExtractSelected->trigger();
    EXPECT_EQ(email_->Grid().DataRowCount(), 0) << "nothing selected, nothing handed over";

    SelectRows({0, 2});
    screen.atnExtractSelected->trigger();
    EXPECT_THAT(EmailSites(), ElementsAre(u"www.s0.test", u"www.s2.test"));
    EXPECT_EQ(main_->frmTab()->currentIndex(), 1) << "the e-mail screen comes to the front";
    EXPECT_EQ(screen.GridSearchRecord->selectionModel()->selectedRows().size(), 2)
        << "the selection stays";
    // The next hand-over has to wait for this: a harvest that is still running would not take new
    // rows.
    ASSERT_TRUE(WaitForHarvestEnd()) << "the harvest started and ran through";

    screen.atnExtractAll->trigger();
    // Three rows and not five: a hand-over replaces the rows of the one before.
    EXPECT_THAT(EmailSites(), ElementsAre(u"www.s0.test", u"www.s1.test", u"www.s2.test"));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！") == 2; }));
}

// A row whose engine named no company shows no company, its hit's title in a column of its
// own; handed over, the title stands in the e-mail grid until the site's own name comes.
TEST_F(SearchHttpProgramTest, AHitsTitleIsNoCompanyNameAndGivesWayToTheSitesName) {
    OpenProgram();
    TfrmSearchHttp& screen = *website_;
    Deliver({Hit(u"Ball valves | Oak", u"www.oak.test"),
             Hit(u"Pumps for mines", u"www.pine.test", u"Pine Pumps Ltd")});
    const QAbstractItemModel& grid = *screen.GridSearchRecord->model();
    ASSERT_EQ(grid.headerData(1, Qt::Horizontal).toString(), QStringLiteral("标题"));
    const auto shown = [&](int Row, int Col) { return grid.index(Row, Col).data().toString(); };
    EXPECT_EQ(shown(0, 0), QString());
    EXPECT_EQ(shown(0, 1), QStringLiteral("Ball valves | Oak"));
    EXPECT_EQ(shown(1, 0), QStringLiteral("Pine Pumps Ltd"));
    EXPECT_EQ(shown(1, 1), QStringLiteral("Pumps for mines"));

    screen.atnExtractAll->trigger();
    ASSERT_EQ(email_->Grid().DataRowCount(), 2);
    TEmailGrid handed = email_->Grid();
    EXPECT_EQ(handed.Cell(TEmailGrid::kTitleCol, 1), u"Ball valves | Oak");
    EXPECT_EQ(handed.Cell(TEmailGrid::kTitleCol, 2), u"Pine Pumps Ltd");
    for (const int32_t row : {1, 2}) {
        RHarvestRowState finished = RowState(row, THarvestRowState::Finished);
        finished.SiteName = u"Named by its home page";
        handed.Apply(finished);
    }
    EXPECT_EQ(handed.Cell(TEmailGrid::kTitleCol, 1), u"Named by its home page");
    EXPECT_EQ(handed.Cell(TEmailGrid::kTitleCol, 2), u"Pine Pumps Ltd");
    ASSERT_TRUE(WaitForHarvestEnd());
}

TEST_F(SearchHttpProgramTest, TheEndOfARunHandsTheRowsOverOrWaitsForABusyHarvest) {
    OpenProgram();
    TfrmSearchHttp& screen = *website_;
    screen.SetKeywordInfo(KeywordSet(u"pump"));
    screen.ESearchEndRecord->setValue(40);
    screen.treeSearchEngine->FindNodeByKey(u"0101")->setCheckState(0, Qt::Checked);

    // Automatic: no question, the 40 sites go to the e-mail screen, which starts.
    screen.ckAutoExtract->setChecked(true);
    RunSearch();
    EXPECT_EQ(email_->Grid().DataRowCount(), 40);
    EXPECT_EQ(screen.GridSearchRecord->selectionModel()->selectedRows().size(), 0);
    ASSERT_TRUE(WaitForHarvestEnd());
    EXPECT_THAT(Boxes(), ElementsAre(u"搜索完毕！"));

    // Asked and answered Yes while the e-mail screen is still harvesting: it keeps its rows.
    std::mutex mutex;
    std::condition_variable changed;
    bool resolverFree = false;
    email_->Resolver = [&](std::u16string_view) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 20s, [&] { return resolverFree; });
        return std::u16string();
    };
    email_->atnStart->trigger();
    ASSERT_TRUE(email_->IsSearching());
    screen.ckAutoExtract->setChecked(false);
    Settings().QueueMsgBoxAnswer(IDYES);
    Settings().QueueMsgBoxAnswer(IDYES);
    RunSearch();
    EXPECT_EQ(screen.SearchRecords().RowCount(), 40u);
    EXPECT_THAT(Boxes(),
                ElementsAre(u"搜索完毕！", ReplaceQuestion(40), u"是否开始提取邮件地址",
                            u"正在进行邮件地址搜索,请当前搜索完成后再手动开始邮件地址搜索!"));
    {
        const std::lock_guard lock(mutex);
        resolverFree = true;
    }
    changed.notify_all();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return std::count(Boxes().begin(), Boxes().end(), u"搜索完毕！") == 2; }));
    main_.reset();
}

// A user who closed the e-mail screen gets it back with the next hand-over. Its harvest
// looks no name up: the site is an address on loopback.
TEST_F(SearchHttpProgramTest, AHandOverOpensAClosedEmailScreenAgain) {
    OpenProgram();
    TfrmSearchHttp& screen = *website_;
    Deliver({Hit(u"t", u"www.s0.test", u"甲"), Hit(u"t", u"http://127.0.0.1:1/", u"乙")});
    const int tabs = main_->frmTab()->count();
    email_->close();
    // Closing deletes the screen only in a later turn of the event loop, so the test waits for the
    // pointer to turn null before it counts the tabs.
    ASSERT_TRUE(ProcessEventsUntil([&] { return email_ == nullptr; }));
    EXPECT_EQ(main_->frmTab()->count(), tabs - 1);

    // Only the loopback address is handed over. The e-mail screen that opens is a new one without
    // the resolver set in OpenProgram, so a row with a host name would cause a real lookup.
    SelectRows({1});
    screen.atnExtractSelected->trigger();
    email_ = qobject_cast<TfrmSearchEmail*>(main_->GetSearchEmailForm(false));
    ASSERT_NE(email_, nullptr);
    EXPECT_EQ(main_->frmTab()->count(), tabs);
    EXPECT_EQ(main_->frmTab()->tabText(main_->frmTab()->currentIndex()),
              QStringLiteral("搜索邮件"));
    EXPECT_THAT(EmailSites(), ElementsAre(u"127.0.0.1"));
    ASSERT_TRUE(WaitForHarvestEnd());
}

TEST_F(SearchHttpProgramTest, QuittingDuringASearchNeitherHangsNorCrashes) {
    OpenProgram();
    website_->SetKeywordInfo(KeywordSet(u"pump"));
    website_->treeSearchEngine->FindNodeByKey(u"0101")->setCheckState(0, Qt::Checked);
    // One page comes, the others are still on their way when the program goes.
    gEngine->SetPages(TPageGate::FirstPageOnly(gate_));
    website_->atnStart->trigger();
    ASSERT_TRUE(WaitForRequests(3));
    ASSERT_TRUE(ProcessEventsUntil([&] { return website_->SearchRecords().RowCount() == 40; }));
    EXPECT_TRUE(website_->IsSearching());

    // Answers the question whether to quit; with No the window would stay open.
    Settings().QueueMsgBoxAnswer(IDYES);
    EXPECT_TRUE(main_->close());
    // The two gated pages are still held at this point, since the gate is opened only in TearDown.
    // The search has to be broken off instead of waiting for them.
    main_.reset();
    EXPECT_TRUE(website_.isNull());
    EXPECT_THAT(Boxes(), ElementsAre(u"是否要退出系统？"));
}

TEST_F(SearchHttpProgramTest, ClosingTheScreenDuringASearchOrAFetchLeavesNothingWaiting) {
    OpenProgram();
    website_->SetKeywordInfo(KeywordSet(u"pump"));
    website_->treeSearchEngine->FindNodeByKey(u"0101")->setCheckState(0, Qt::Checked);
    gEngine->Engine().HoldRequests();
    website_->atnStart->trigger();
    ASSERT_TRUE(WaitForRequests(3));
    website_->atnReturn->trigger();
    FlushDeferredDeletes();
    EXPECT_TRUE(website_.isNull());
    EXPECT_EQ(main_->frmTab()->count(), 1);
    gEngine->Engine().ReleaseRequests();

    // Made anew from its command, its plug-in fetch held by the server, and closed again:
    // the screen goes at once, and its fetch with it.
    THeldPluginFolder folder;
    WriteIni(server_->ServiceUrl());
    main_->findChild<QAction*>(QStringLiteral("atnSearchHttp"))->trigger();
    website_ = qobject_cast<TfrmSearchHttp*>(
        main_->FormShowManger().GetShowModelFormByFormClassName(u"TfrmSearchHttp"));
    ASSERT_NE(website_, nullptr);
    WriteIni(folder.Service());
    website_->treeSearchEngine->FindNodeByKey(u"0101")->setCheckState(0, Qt::Checked);
    website_->atnStart->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return folder.Requests() > 0; }));
    website_->atnReturn->trigger();
    FlushDeferredDeletes();
    EXPECT_TRUE(website_.isNull());
    EXPECT_FALSE(folder.Released()) << "closing did not wait for the server";
    EXPECT_EQ(folder.Requests(), 1) << "closing ended the fetch: no further attempt";

    // The local plug-in file is free at once: a new screen's search runs to its end while the
    // old fetch's server still holds its answer.
    WriteIni(server_->ServiceUrl());
    main_->findChild<QAction*>(QStringLiteral("atnSearchHttp"))->trigger();
    website_ = qobject_cast<TfrmSearchHttp*>(
        main_->FormShowManger().GetShowModelFormByFormClassName(u"TfrmSearchHttp"));
    ASSERT_NE(website_, nullptr);
    website_->SetKeywordInfo(KeywordSet(u"pump"));
    website_->treeSearchEngine->FindNodeByKey(u"0101")->setCheckState(0, Qt::Checked);
    bool ended = false;
    QObject::connect(website_, &TfrmSearchHttp::SearchRunEnded, website_, [&] { ended = true; });
    Settings().QueueMsgBoxAnswer(IDNO);
    website_->atnStart->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended; }, 10s));
    EXPECT_FALSE(folder.Released());
    EXPECT_EQ(website_->SearchRecords().RowCount(), 100u);
    folder.Release();
    main_.reset();
    EXPECT_THAT(Boxes(), ElementsAre(u"是否开始提取邮件地址"));
}

}  // namespace
}  // namespace mercaro

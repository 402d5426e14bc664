// How usable the website search screen stays while 100,000 hits pour in: a zero-interval
// timer on the GUI thread records the longest time between two turns of the event loop.
//
//   flood   20 threads send 100,000 distinct hits through the screen's message target, as
//           the result-page workers do (the transport and the screen, no network);
//   search  the whole road: the catalogue from the reference server, the signed reference
//           plug-in, and 2,500 result pages of 40 hits from the fake engine on loopback;
//   then    the row actions on the 100,000 rows: a filter run and its undo, a deletion.
//
// Prints the figures and asserts nothing. Build in a Release tree and run the binary; the
// optional argument scales the number of hits.
#include <curl/curl.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QTreeWidgetItem>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/ut_PluginSignature.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "screens/frm_SearchHttp.h"
#include "screens/sfcDBTree.h"
#include "search/ut_SearchKeyword.h"
#include "search/ut_SearchResultRows.h"
#include "shell/ut_Fonts.h"
#include "shell/ut_QtMessageTarget.h"
#include "shell/ut_Systemconst.h"
#include "tests/catalogue/catalogue_test_support.h"
#include "tests/search/fake_engine.h"
#include "tests/shell/gui_test_support.h"

namespace {

using namespace mercaro;
using Clock = std::chrono::steady_clock;

// The gaps between two turns of the event loop while it watches.
class TStallMeter {
public:
    TStallMeter() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    }
    void Start() {
        longest_ = 0;
        over16_ = 0;
        over50_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void Stop() {
        Tick();
        timer_.stop();
    }
    [[nodiscard]] double LongestMs() const { return static_cast<double>(longest_) / 1e6; }
    [[nodiscard]] int Over16() const { return over16_; }
    [[nodiscard]] int Over50() const { return over50_; }

private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 gap = now - last_;
        longest_ = std::max(longest_, gap);
        over16_ += gap > 16'000'000 ? 1 : 0;
        over50_ += gap > 50'000'000 ? 1 : 0;
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    int over16_ = 0;
    int over50_ = 0;
};

void Report(const char* What, double Ms, const TStallMeter& Meter, size_t Rows) {
    std::printf("%-42s %9.1f ms  rows %7zu  longest stall %7.1f ms  gaps >16 ms %5d  >50 ms %4d\n",
                What, Ms, Rows, Meter.LongestMs(), Meter.Over16(), Meter.Over50());
}

// Runs the event loop until Done holds or the deadline passes.
bool Spin(const std::function<bool()>& Done, std::chrono::minutes Bound) {
    const auto deadline = Clock::now() + Bound;
    while (!Done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

double MsSince(Clock::time_point Start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - Start).count();
}

std::unique_ptr<TfrmSearchHttp> MakeScreen() {
    auto screen = std::make_unique<TfrmSearchHttp>();
    screen->resize(1280, 800);
    screen->show();
    QCoreApplication::processEvents();
    return screen;
}

// Senders threads send Hits distinct hits to Target, as the result-page workers do, while
// the event loop runs; returns the milliseconds until the last was handled.
double SendHits(const std::shared_ptr<TMessageTarget>& Target, int Hits, int Senders) {
    std::atomic<int> done{0};
    const auto start = Clock::now();
    std::vector<std::jthread> senders;
    senders.reserve(static_cast<size_t>(Senders));
    for (int t = 0; t < Senders; ++t) {
        senders.emplace_back([&, t] {
            for (int i = t; i < Hits; i += Senders) {
                RSearchRecord hit;
                const std::u16string n = IntToText(i);
                hit.Title = u"Maker " + n + u" Ltd - lamps, fittings and more";
                hit.Url = u"http://www.maker-" + n + u".test/products/";
                hit.CompanyRemark =
                    u"Lamps and fittings from maker " + n +
                    u", a longer description that wraps over more than one line of the grid.";
                Target->Send(MakeMessage(WM_SEARCH_RECORD, std::move(hit)));
            }
            done.fetch_add(1);
        });
    }
    Spin([&] { return done.load() == Senders; }, std::chrono::minutes(10));
    return MsSince(start);
}

void Flood(int Hits, int Senders, TStallMeter& Meter) {
    // The transport alone: a receiver that only counts.
    {
        QObject receiver;
        size_t received = 0;
        const auto target =
            std::make_shared<TQtMessageTarget>(&receiver, [&](TMessage&) { ++received; });
        Meter.Start();
        const double ms = SendHits(target, Hits, Senders);
        Meter.Stop();
        const std::string what = "flood, " + std::to_string(Senders) + " senders, no screen";
        Report(what.c_str(), ms, Meter, received);
    }
    const std::unique_ptr<TfrmSearchHttp> screen = MakeScreen();
    Meter.Start();
    double ms = SendHits(screen->SearchWindow(), Hits, Senders);
    const auto shown = Clock::now();
    Spin(
        [&] {
            return screen->GridSearchRecord->model()->rowCount() ==
                   static_cast<int>(screen->SearchRecords().RowCount());
        },
        std::chrono::minutes(1));
    ms += MsSince(shown);
    Meter.Stop();
    const std::string what = "flood, " + std::to_string(Senders) + " senders, the screen";
    Report(what.c_str(), ms, Meter, screen->SearchRecords().RowCount());
}

int Search(int Hits, TStallMeter& Meter) {
    mercaro::testing::TScratchDir scratch;
    mercaro::testing::TTestCatalogueServer server(scratch, R"([
      {"CatalogCode": "01", "CatalogName": "通用搜索引擎", "ParentCatalogCode": ""},
      {"CatalogCode": "0101", "CatalogName": "Demo engine", "ParentCatalogCode": "01",
       "SearchEngineFile": "sengine_al.dll", "SearchEngineCode": "AL"}])");
    const TPluginSecretKey publisher = TPluginSecretKey::Generate();
    mercaro::testing::WriteFileBytes(
        server.PluginFolder() / "sengine_al.dll01",
        SignPluginBytes(mercaro::testing::ReadFileBytes(SENGINE_AL_PATH), "AL", "1.0", publisher));
    const std::filesystem::path programDir(TextToUtf8(GSystemconst->AppPath));
    mercaro::testing::WriteFileBytes(
        programDir / "Trawlix.ini",
        "[Server]\nService=" + server.ServiceUrl() +
            "\nServiceHeaderUserName=" + mercaro::testing::kHeaderUser +
            "\nServiceHeaderPassword=" + mercaro::testing::kHeaderPassword +
            "\nPluginPublicKey=" + ToBase64(publisher.PublicKey()) + "\n");
    GSystemconst->UserInfo.LoginAccount = Utf8ToText(mercaro::testing::kAccount);
    GSystemconst->UserInfo.LoginPassword = Utf8ToText(mercaro::testing::kPassword);

    const std::unique_ptr<TfrmSearchHttp> screen = MakeScreen();
    RKeywordTexts texts;
    texts.Keyword = u"lamp";
    screen->SetKeywordInfo(ApplyKeywordTexts({}, texts));
    screen->ESearchEndRecord->setValue(Hits);
    QTreeWidgetItem* engine = screen->treeSearchEngine->FindNodeByKey(u"0101");
    if (engine == nullptr) {
        std::printf("the catalogue did not load\n");
        return 1;
    }
    engine->setCheckState(0, Qt::Checked);
    bool ended = false;
    QObject::connect(screen.get(), &TfrmSearchHttp::SearchRunEnded, screen.get(),
                     [&] { ended = true; });
    GSystemconst->QueueMsgBoxAnswer(IDNO);

    Meter.Start();
    const auto start = Clock::now();
    screen->atnStart->trigger();
    const bool finished = Spin([&] { return ended; }, std::chrono::minutes(10));
    const double ms = MsSince(start);
    Meter.Stop();
    Report("search of the fake engine, end included", ms, Meter,
           screen->SearchRecords().RowCount());
    if (!finished) {
        std::printf("  NOT finished\n");
        return 1;
    }

    const auto measure = [&](const char* What, const std::function<void()>& Action) {
        Meter.Start();
        const auto at = Clock::now();
        Action();
        QCoreApplication::processEvents();
        const double took = MsSince(at);
        Meter.Stop();
        Report(What, took, Meter, screen->SearchRecords().RowCount());
    };
    RHttpFilterInfo filter;
    filter.TitleBBH = u"7";
    measure("filter out titles with a 7", [&] { screen->ApplyHttpFilter(filter); });
    measure("undo the filter", [&] { screen->ApplyHttpFilter({}); });
    measure("delete the first row", [&] {
        screen->GridSearchRecord->setCurrentIndex(screen->GridSearchRecord->model()->index(0, 0));
        GSystemconst->QueueMsgBoxAnswer(IDYES);
        screen->atnDelete->trigger();
    });
    return 0;
}

int Run(int Hits) {
    const mercaro::testing::TScratchDir programDir{"mercaro-bench"};
    GSystemconst = std::make_unique<TSystemconst>(programDir.File("prTrawlixV10"));
    GSystemconst->SetDialogsScripted(true);
    TStallMeter meter;

    Flood(Hits, 20, meter);
    Flood(Hits, 1, meter);

    mercaro::testing::TFakeEngine engine;
    engine.Start();
    ::setenv("SENGINE_AL_ENDPOINT", engine.BaseUrl().c_str(), 1);
    const int rc = Search(Hits, meter);
    GSystemconst.reset();
    return rc;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int rc = 0;
    {
        QApplication app(argc, argv);
        InstallChineseFontFallbacks();
        rc = Run(argc > 1 ? std::max(40, std::atoi(argv[1])) : 100'000);
    }
    curl_global_cleanup();
    return rc;
}

// Measures how the e-mail screen keeps the window responsive: the time to load a hand-over of
// 10,000 rows, to delete rows from it, and the longest stall of the event loop meanwhile and
// during a harvest of many loopback sites (a flood of cell messages). Prints the figures;
// asserts nothing, so it is no test.
//
// Usage: email_screen_responsiveness [SITES [THREADS]]   (500 sites and 200 threads unless given)
#include <curl/curl.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/ut_Text.h"
#include "screens/frm_SearchEmail.h"
#include "screens/ut_DesktopProject.h"
#include "screens/ut_HandOver.h"
#include "shell/ut_Fonts.h"
#include "shell/ut_Systemconst.h"
#include "tests/harvest/harvest_test_web.h"
#include "tests/shell/gui_test_support.h"

namespace {

using namespace mercaro;

// The longest time between two turns of the event loop while it watches.
class TStallMeter {
public:
    TStallMeter() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    }
    void Start() {
        longest_ = 0;
        last_ = 0;
        clock_.start();
        timer_.start();
    }
    double StopMs() {
        Tick();
        timer_.stop();
        return static_cast<double>(longest_) / 1e6;
    }

private:
    void Tick() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

THandOverRows Rows(int Count, const std::function<std::u16string(int)>& Site,
                   const std::function<std::u16string(int)>& Emails) {
    THandOverRows rows;
    for (int i = 0; i < Count; ++i) {
        RHandOverRow& row = rows.emplace_back();
        row.CustomerCode = IntToText(i + 1);
        row.CompanyName = u"公司" + IntToText(i + 1);
        row.Website = Site(i);
        row.EMail = Emails(i);
    }
    return rows;
}

template <class TAction>
void Measure(const char* What, TStallMeter& Meter, TAction&& Action) {
    QElapsedTimer clock;
    Meter.Start();
    clock.start();
    Action();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // The stall of an action that runs in one piece ends when control returns.
    QCoreApplication::processEvents();
    std::printf("%-44s %9.1f ms   longest stall %7.1f ms\n", What, ms, Meter.StopMs());
}

int Run(int Sites, int Threads) {
    const mercaro::testing::TScratchDir programDir;
    GSystemconst = std::make_unique<TSystemconst>(programDir.File("prTrawlixV10"));
    GSystemconst->SetDialogsScripted(true);
    auto screen = std::make_unique<TfrmSearchEmail>();
    screen->resize(1200, 800);
    screen->show();
    QTest::qWait(50);
    TStallMeter meter;

    const THandOverRows big = Rows(
        10000, [](int i) { return u"www.s" + IntToText(i) + u".test"; },
        [](int i) { return i % 2 == 0 ? u"a" + IntToText(i) + u"@x-corp.com" : std::u16string(); });
    Measure("load 10,000 rows", meter, [&] { screen->LoadFromFile_DataSet(big, true); });
    screen->SelectCell(2, 5000);
    GSystemconst->QueueMsgBoxAnswer(IDYES);
    Measure("delete the current row of 10,000", meter,
            [&] { screen->atnDeleteCurrentRow->trigger(); });
    GSystemconst->QueueMsgBoxAnswer(IDYES);
    Measure("delete the rows without e-mail (4,999)", meter,
            [&] { screen->atnDeleteNoEmail->trigger(); });

    mercaro::testing::TTestWeb web;
    for (int i = 0; i < Sites; ++i) {
        const std::string host = "www.h" + std::to_string(i) + ".test";
        web.AddName(host,
                    "127.0." + std::to_string(2 + i / 250) + "." + std::to_string(1 + i % 250));
        web.AddPage(host, "/",
                    "one" + std::to_string(i) + "@h-corp.com two" + std::to_string(i) +
                        "@h-corp.com <a href=\"c.html\">c</a>");
        web.AddPage(host, "/c.html", "three" + std::to_string(i) + "@h-corp.com");
    }
    const THandOverRows sites = Rows(
        Sites, [&](int i) { return web.HomePage16("www.h" + std::to_string(i) + ".test"); },
        [](int) { return std::u16string(); });
    screen->LoadFromFile_DataSet(sites, true);
    screen->Resolver = web.Resolver();
    screen->EThreads->setValue(Threads);
    screen->ETimeOut->setValue(10);
    screen->ELevel->setValue(1);
    bool allFinished = true;
    const auto harvest = [&](const std::string& What) {
        bool finished = false;
        Measure(What.c_str(), meter, [&] {
            screen->atnStart->trigger();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
            while (!finished && std::chrono::steady_clock::now() < deadline) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                for (const RMsgBoxCall& call : GSystemconst->TakeMsgBoxCalls()) {
                    finished = finished || call.Msg == u"搜索完毕！";
                }
            }
        });
        std::printf("  %s; %s addresses; %zu requests served\n",
                    finished ? "finished" : "NOT finished",
                    screen->EEmails->text().toUtf8().constData(), web.Requests().size());
        allFinished = allFinished && finished;
    };
    harvest("harvest of " + std::to_string(Sites) + " loopback sites");
    // The same harvest written into a project as it comes: the writes are queued, the disk
    // work is the writer thread's.
    TDesktopProject project;
    project.New(programDir.File("bench.mercaro"));
    screen->UseProject(&project);
    screen->LoadFromFile_DataSet(sites, true);
    harvest("the same harvest into a project");
    screen.reset();
    project.EndSession();
    GSystemconst.reset();
    return allFinished ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int rc = 0;
    {
        QApplication app(argc, argv);
        InstallChineseFontFallbacks();
        rc = Run(argc > 1 ? std::atoi(argv[1]) : 500, argc > 2 ? std::atoi(argv[2]) : 200);
    }
    curl_global_cleanup();
    return rc;
}

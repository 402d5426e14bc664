// Starts the program's main window with its e-mail search screen, hands it a few company
// sites served from loopback, harvests them and saves a picture of the window. Run by
// scripts/screenshot.sh under Xvfb; nothing here reaches beyond 127.0.0.0/8.
#include <curl/curl.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/ut_Text.h"
#include "screens/frm_SearchEmail.h"
#include "screens/ut_HandOver.h"
#include "screens/ut_ScreenCommands.h"
#include "shell/frm_Main.h"
#include "shell/ut_Fonts.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"
#include "tests/harvest/harvest_test_web.h"
#include "tests/shell/gui_test_support.h"

namespace {

using namespace mercaro;

struct TDemoSite {
    const char* Name;
    const char16_t* Company;
    const char* Home;     // the home page; empty: the name does not resolve
    const char* Contact;  // a contact page linked from it, or empty
};

const TDemoSite kSites[] = {
    {"hualun", u"华伦照明有限公司", "sales@hualun-light.com <a href=\"contact.html\">联系我们</a>",
     "export@hualun-light.com info@hualun-light.com"},
    {"mingtai", u"明泰电子科技有限公司", "service@mingtai-tech.com", ""},
    {"brightway", u"Brightway Lamps Co., Ltd.", "<a href=\"about.html\">about</a>",
     "contact@brightway-lamps.com"},
    {"dongsheng", u"东升五金制品厂", "", ""},
    {"kaiyuan", u"开元灯饰", "kaiyuan@kaiyuan-deco.com", ""},
    {"greenfield", u"Greenfield Solar Ltd", "no addresses here", ""},
};

int Run(const char* Output) {
    const mercaro::testing::TScratchDir programDir;
    GSystemconst = std::make_unique<TSystemconst>(programDir.File("prTrawlixV10"));
    // The finish notice would wait for a click: answered by the script.
    GSystemconst->SetDialogsScripted(true);
    GSystemconst->UserInfo.UserName = u"演示公司";
    GSystemconst->UserInfo.LoginAccount = u"demo";

    mercaro::testing::TTestWeb web;
    THandOverRows handOver;
    int code = 0;
    for (const TDemoSite& site : kSites) {
        const std::string host = std::string("www.") + site.Name + ".test";
        if (*site.Home != '\0') {
            web.AddName(host, "127.0.1." + std::to_string(code + 1));
            web.AddPage(host, "/", site.Home);
            if (*site.Contact != '\0') {
                web.AddPage(host, "/contact.html", site.Contact);
                web.AddPage(host, "/about.html", site.Contact);
            }
        }
        RHandOverRow& row = handOver.emplace_back();
        row.CustomerCode = IntToText(++code);
        row.CompanyName = site.Company;
        row.Website = web.HomePage16(host);
    }

    auto main = std::make_unique<TfrmMain>();
    RegisterScreenCommands(*main);
    main->resize(1280, 800);
    main->show();
    auto* screen = qobject_cast<TfrmSearchEmail*>(main->GetSearchEmailForm(true));
    if (screen == nullptr) {
        return 1;
    }
    screen->Resolver = web.Resolver();
    screen->ETimeOut->setValue(10);
    screen->LoadFromFile_DataSet(handOver, true);
    screen->atnStart->trigger();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        QTest::qWait(20);
        for (const RMsgBoxCall& call : GSystemconst->TakeMsgBoxCalls()) {
            finished = finished || call.Msg == u"搜索完毕！";
        }
    }
    screen->SelectCell(2, 1);
    QTest::qWait(200);

    const QPixmap picture = main->grab();
    const bool saved = picture.save(QString::fromLocal8Bit(Output), "PNG");
    std::printf("%s: %s, harvest %s, %d rows, %s addresses\n", Output,
                saved ? "saved" : "NOT saved", finished ? "finished" : "still running",
                screen->Grid().DataRowCount(), screen->EEmails->text().toUtf8().constData());
    main.reset();
    GSystemconst.reset();
    return saved && finished ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int rc = 0;
    {
        QApplication app(argc, argv);
        InstallChineseFontFallbacks();
        rc = Run(argv[1]);
    }
    curl_global_cleanup();
    return rc;
}

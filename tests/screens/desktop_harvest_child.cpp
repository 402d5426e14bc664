// Not a test: the desktop's e-mail screen harvesting offscreen into the automatic project, for
// the test that kills it in the middle (test_desktop_project.cpp). Arguments: the program
// folder (its settings and data folder) and a file of "company<TAB>site" lines. It runs until
// it is killed; the harvest's threads resolve names through MERCARO_RESOLVE.
#include <curl/curl.h>

#include <QAction>
#include <QApplication>
#include <QSpinBox>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/ut_Text.h"
#include "screens/frm_SearchEmail.h"
#include "screens/ut_DesktopProject.h"
#include "screens/ut_HandOver.h"
#include "shell/ut_Systemconst.h"

int main(int argc, char* argv[]) {
    using namespace mercaro;
    if (argc != 3) {
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication app(argc, argv);
    const std::filesystem::path programDir = argv[1];
    GSystemconst = std::make_unique<TSystemconst>(programDir / "prTrawlixV10");
    GSystemconst->SetDialogsScripted(true);
    THandOverRows rows;
    std::ifstream sites(argv[2]);
    int32_t code = 0;
    for (std::string line; std::getline(sites, line);) {
        const size_t tab = line.find('\t');
        RHandOverRow& row = rows.emplace_back();
        row.CustomerCode = IntToText(++code);
        row.CompanyName = Utf8ToText(line.substr(0, tab));
        row.Website = Utf8ToText(tab == std::string::npos ? std::string() : line.substr(tab + 1));
    }
    TDesktopProject project;
    project.StartSession();
    TfrmSearchEmail screen;
    screen.UseProject(&project);
    screen.ETimeOut->setValue(10);
    screen.EThreads->setValue(4);
    screen.show();
    screen.LoadFromFile_DataSet(rows, true);
    screen.atnStart->trigger();
    return QApplication::exec();
}

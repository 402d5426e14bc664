#include "shell/frm_About.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

#include <string_view>

#include "catalogue/ut_LocalCatalogue.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

namespace {

struct RLibraryLicence {
    std::string_view Name;
    std::string_view Licence;
};

// What the program links and loads at run time, as the distribution ships it.
constexpr RLibraryLicence kLibraries[] = {
    {"Qt 6", "LGPL-3.0"},        {"libcurl", "curl (MIT-style)"},
    {"PCRE2", "BSD-3-Clause"},   {"pugixml", "MIT"},
    {"libsodium", "ISC"},        {"libxlsxwriter", "BSD-2-Clause"},
    {"inih", "BSD-3-Clause"},    {"nlohmann/json", "MIT"},
    {"libpsl", "MIT"},           {"SQLite", "Public domain"},
    {"hiredis", "BSD-3-Clause"}, {"libpq (PostgreSQL)", "PostgreSQL"},
};

// A line of about this many characters reads well; the window is as high as the screen
// allows without covering it.
constexpr int kGuideLineCharacters = 100;
constexpr double kGuideScreenShare = 0.85;

}  // namespace

QString AboutText() {
    QString libraries;
    for (const RLibraryLicence& library : kLibraries) {
        libraries += QStringLiteral("<li>%1 — %2</li>")
                         .arg(QString::fromUtf8(library.Name.data(),
                                                static_cast<qsizetype>(library.Name.size())),
                              QString::fromUtf8(library.Licence.data(),
                                                static_cast<qsizetype>(library.Licence.size())));
    }
    const QString name = ToQString(GSystemconst->ApplicationName).toHtmlEscaped();
    return QStringLiteral("<h3>%1</h3><p>%2</p><p>%3</p><p>%4</p><ul>%5</ul><p>%6</p>")
        .arg(name,
             QCoreApplication::translate("mercaro::TfrmAbout", "版本号：%1")
                 .arg(ToQString(GSystemconst->ApplicationVerNo).toHtmlEscaped()),
             QCoreApplication::translate("mercaro::TfrmAbout",
                                         "本程序按 Apache License 2.0 许可发布。"),
             QCoreApplication::translate("mercaro::TfrmAbout", "使用的程序库及其许可："), libraries,
             // The open-data engines' rows carry their sources' terms.
             QCoreApplication::translate(
                 "mercaro::TfrmAbout",
                 "开放数据：OpenStreetMap 的数据 © OpenStreetMap 贡献者，按 ODbL 许可提供；"
                 "Wikidata 的数据按 CC0 许可提供。"));
}

void ShowAbout(QWidget* Parent) {
    QMessageBox box(QMessageBox::Information,
                    QCoreApplication::translate("mercaro::TfrmAbout", "关于"), AboutText(),
                    QMessageBox::Ok, Parent);
    box.setObjectName(QStringLiteral("frmAbout"));
    box.setTextFormat(Qt::RichText);
    box.exec();
}

QUrl UserGuideUrl(const std::filesystem::path& ProgramFolder) {
    const std::filesystem::path guide = ShippedDataFolder(ProgramFolder) / "README.md";
    std::error_code error;
    if (!std::filesystem::is_regular_file(guide, error)) {
        return {};
    }
    return QUrl::fromLocalFile(ToQString(PathToText(guide)));
}

QDialog* ShowUserGuide(QWidget* Parent, const QUrl& Guide) {
    auto* window = new QDialog(Parent, Qt::Window);
    window->setObjectName(QStringLiteral("frmUserGuide"));
    window->setWindowTitle(QCoreApplication::translate("mercaro::TfrmAbout", "用户指南"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setModal(false);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("GuideText"));
    browser->setOpenExternalLinks(true);
    // The README names its pictures relative to its own folder.
    browser->setSearchPaths({QFileInfo(Guide.toLocalFile()).absolutePath()});
    browser->setSource(Guide, QTextDocument::MarkdownResource);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);

    const QRect room =
        (Parent != nullptr && Parent->screen() != nullptr ? Parent->screen() : window->screen())
            ->availableGeometry();
    const int readable = browser->fontMetrics().averageCharWidth() * kGuideLineCharacters +
                         2 * static_cast<int>(browser->document()->documentMargin()) +
                         browser->verticalScrollBar()->sizeHint().width();
    window->resize(std::min(readable, static_cast<int>(room.width() * kGuideScreenShare)),
                   static_cast<int>(room.height() * kGuideScreenShare));
    window->show();
    return window;
}

}  // namespace mercaro

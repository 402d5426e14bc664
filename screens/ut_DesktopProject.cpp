#include "screens/ut_DesktopProject.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <array>
#include <string>
#include <system_error>
#include <utility>

#include "core/ut_ExportChoice.h"
#include "core/ut_Text.h"
#include "shell/frm_Main.h"
#include "shell/ut_QtText.h"
#include "shell/ut_Systemconst.h"
#include "store/ut_ProjectCopy.h"

namespace mercaro {

namespace {

// The files SQLite keeps beside a project in WAL mode; they travel with it when it moves.
constexpr std::array<std::string_view, 2> kSideFiles = {"-wal", "-shm"};

std::u16string RecentKey(size_t Index) {
    return u"Recent" + IntToText(static_cast<int32_t>(Index + 1));
}

RExportFilter ProjectFilter() {
    return {.Caption = FromQString(
                QCoreApplication::translate("mercaro::TDesktopProject", "Mercaro 项目")),
            .Ext = std::u16string(kProjectExt),
            .Format = TExportFileFormat::Screen};
}

// What a project left by the last session holds, as the start decides on it.
enum class TLeftContent { Empty, Rows, Damaged };

TLeftContent LeftContent(const std::filesystem::path& File) {
    try {
        const store::TProjectReader reader(File);
        const std::optional<store::RStoredSearchRun> run = reader.LastSearchRun();
        const std::optional<store::RStoredHarvest> harvest = reader.LastHarvest();
        return (run && !run->Websites.empty()) || (harvest && !harvest->Sites.empty())
                   ? TLeftContent::Rows
                   : TLeftContent::Empty;
    } catch (const store::EProjectError&) {
        return TLeftContent::Damaged;
    }
}

// Moves an autosave aside under a name with the time, its side files with it; the name.
std::filesystem::path MoveAside(const std::filesystem::path& File) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    std::filesystem::path aside =
        File.parent_path() /
        TextToPath(u"autosave-" + FromQString(stamp) + u"." + std::u16string(kProjectExt));
    for (int n = 2; std::filesystem::exists(aside); ++n) {
        aside = File.parent_path() / TextToPath(u"autosave-" + FromQString(stamp) + u"-" +
                                                IntToText(n) + u"." + std::u16string(kProjectExt));
    }
    std::error_code error;
    std::filesystem::rename(File, aside, error);
    for (const std::string_view side : kSideFiles) {
        std::filesystem::path from = File;
        from += side;
        std::filesystem::path to = aside;
        to += side;
        if (std::filesystem::exists(from, error)) {
            std::filesystem::rename(from, to, error);
        }
    }
    return aside;
}

}  // namespace

TDesktopProject::TDesktopProject(QObject* Parent) : QObject(Parent) {}

TDesktopProject::~TDesktopProject() = default;

std::filesystem::path TDesktopProject::AutosaveFile() {
    return GSystemconst->Paths().DataFolder / TextToPath(kAutosaveFileName);
}

std::filesystem::path TDesktopProject::AutosaveMarkerFile() {
    return GSystemconst->Paths().DataFolder / TextToPath(kAutosaveMarkerFileName);
}

void TDesktopProject::StartSession() {
    const std::filesystem::path markerFile = AutosaveMarkerFile();
    const bool markerLeft = std::filesystem::exists(markerFile);
    marker_ = TFileLock::TryAcquire(markerFile, TFileLock::TMode::Exclusive);
    if (markerLeft && !marker_) {
        // Another desktop is running on this autosave.
        return;
    }
    if (!marker_) {
        marker_ = TFileLock::Acquire(markerFile, TFileLock::TMode::Exclusive, true);
    }
    const std::optional<std::filesystem::path> named = LastNamedProject();
    if (named && ReopenNamed(*named, markerLeft)) {
        return;
    }
    const std::filesystem::path file = AutosaveFile();
    const TLeftContent content =
        std::filesystem::exists(file) ? LeftContent(file) : TLeftContent::Empty;
    // The autosave's rows are the last session's work only when no project of the user's
    // was open then; otherwise they are older, and so is a file that cannot be read.
    bool keep = content == TLeftContent::Rows && !named;
    if (keep && markerLeft) {
        keep = GSystemconst->MsgBox(FromQString(tr("上次未正常退出，是否恢复上次的结果？")), {},
                                    kMsgAsk) == IDYES;
    }
    if (content != TLeftContent::Empty && !keep) {
        // Below the user's own projects: the list stays in the order the user made.
        Remember(MoveAside(file), TRecentPlace::Last);
    }
    if (Switch(file, true)) {
        emit Opened();
    }
}

std::optional<std::filesystem::path> TDesktopProject::LastNamedProject() {
    const std::u16string last(
        TrimText(GSystemconst->ReadSetting(kProjectsSection, kLastProjectKey)));
    if (last.empty()) {
        return std::nullopt;
    }
    std::filesystem::path file = TextToPath(last);
    if (file == AutosaveFile()) {
        return std::nullopt;
    }
    return file;
}

bool TDesktopProject::ReopenNamed(const std::filesystem::path& File, bool MarkerLeft) {
    if (!std::filesystem::exists(File)) {
        // Moved or deleted since: the automatic project takes over without a word.
        return false;
    }
    if (MarkerLeft && LeftContent(File) == TLeftContent::Rows &&
        GSystemconst->MsgBox(FromQString(tr("上次未正常退出，是否重新打开项目“%1”并恢复其结果？")
                                             .arg(ToQString(PathToText(File.filename())))),
                             {}, kMsgAsk) != IDYES) {
        return false;
    }
    return Open(File);
}

void TDesktopProject::EndSession() {
    if (writer_ != nullptr) {
        try {
            writer_->Flush();
        } catch (const store::EProjectError& e) {
            WriteFailed(e);
        }
    }
    if (marker_) {
        std::error_code ignored;
        std::filesystem::remove(AutosaveMarkerFile(), ignored);
        marker_.reset();
    }
}

bool TDesktopProject::Switch(const std::filesystem::path& File, bool Autosave) {
    std::unique_ptr<store::TProjectWriter> writer;
    try {
        writer = std::make_unique<store::TProjectWriter>(File);
    } catch (const store::EProjectError& e) {
        GSystemconst->MsgBox(FromQString(tr("无法打开项目：")) + Utf8ToText(e.what()), {},
                             MB_ICONWARNING);
        return false;
    }
    emit Closing();
    if (writer_ != nullptr) {
        try {
            writer_->Flush();
        } catch (const store::EProjectError&) {
            // Reported as the writes failed; what was committed stays in the old file.
        }
    }
    writer_ = std::move(writer);
    file_ = File;
    autosave_ = Autosave;
    if (!Autosave) {
        Remember(File, TRecentPlace::First);
    }
    RememberLast(File);
    emit FileChanged();
    return true;
}

bool TDesktopProject::Open(const std::filesystem::path& File) {
    if (!std::filesystem::exists(File)) {
        GSystemconst->MsgBox(FromQString(tr("找不到项目文件：")) + PathToText(File), {},
                             MB_ICONWARNING);
        return false;
    }
    // Read first: a file that is no project must not become the current one.
    try {
        const store::TProjectReader check(File);
    } catch (const store::EProjectError& e) {
        GSystemconst->MsgBox(FromQString(tr("不是 Mercaro 项目：")) + Utf8ToText(e.what()), {},
                             MB_ICONWARNING);
        return false;
    }
    if (!Switch(File, false)) {
        return false;
    }
    emit Opened();
    return true;
}

bool TDesktopProject::New(const std::filesystem::path& File) {
    if (File == file_) {
        // Emptying the file in use would pull it from under its writer.
        GSystemconst->MsgBox(FromQString(tr("该项目正在使用中。")), {}, MB_ICONWARNING);
        return false;
    }
    // The save dialog asked before replacing a file there.
    std::error_code ignored;
    std::filesystem::remove(File, ignored);
    for (const std::string_view side : kSideFiles) {
        std::filesystem::path path = File;
        path += side;
        std::filesystem::remove(path, ignored);
    }
    if (!Switch(File, false)) {
        return false;
    }
    emit Opened();
    return true;
}

bool TDesktopProject::SaveAs(const std::filesystem::path& File) {
    if (writer_ == nullptr) {
        return false;
    }
    try {
        writer_->Flush();
        store::CopyProject(file_, File);
    } catch (const store::EProjectError& e) {
        GSystemconst->MsgBox(FromQString(tr("项目另存失败：")) + Utf8ToText(e.what()), {},
                             MB_ICONWARNING);
        return false;
    }
    // The screens go on writing into the copy: their runs and harvests keep their ids there.
    std::unique_ptr<store::TProjectWriter> writer;
    try {
        writer = std::make_unique<store::TProjectWriter>(File);
    } catch (const store::EProjectError& e) {
        GSystemconst->MsgBox(FromQString(tr("无法打开项目：")) + Utf8ToText(e.what()), {},
                             MB_ICONWARNING);
        return false;
    }
    std::swap(writer_, writer);
    emit WriterMoved();
    writer.reset();
    file_ = File;
    autosave_ = false;
    Remember(File, TRecentPlace::First);
    RememberLast(File);
    emit FileChanged();
    return true;
}

std::unique_ptr<store::TProjectReader> TDesktopProject::Reader() const {
    if (writer_ == nullptr) {
        return nullptr;
    }
    try {
        writer_->Flush();
        return std::make_unique<store::TProjectReader>(file_);
    } catch (const store::EProjectError&) {
        return nullptr;
    }
}

void TDesktopProject::WriteFailed(const store::EProjectError& Error) {
    if (writer_ == nullptr) {
        return;
    }
    emit Closing();
    writer_.reset();
    GSystemconst->MsgBox(
        FromQString(tr("项目写入失败，之后的结果不再保存：")) + Utf8ToText(Error.what()), {},
        MB_ICONWARNING);
    emit FileChanged();
}

QStringList TDesktopProject::RecentProjects() {
    QStringList files;
    for (size_t i = 0; i < kMaxRecent; ++i) {
        const std::u16string file(
            TrimText(GSystemconst->ReadSetting(kProjectsSection, RecentKey(i))));
        if (!file.empty() && !files.contains(ToQString(file))) {
            files.push_back(ToQString(file));
        }
    }
    return files;
}

void TDesktopProject::Remember(const std::filesystem::path& File, TRecentPlace Place) {
    QStringList files = RecentProjects();
    const QString file = ToQString(PathToText(File));
    files.removeAll(file);
    if (Place == TRecentPlace::First) {
        files.push_front(file);
    } else {
        files.push_back(file);
    }
    for (size_t i = 0; i < kMaxRecent; ++i) {
        const auto index = static_cast<qsizetype>(i);
        GSystemconst->WriteSetting(kProjectsSection, RecentKey(i),
                                   index < files.size() ? FromQString(files[index]) : u"");
    }
}

void TDesktopProject::RememberLast(const std::filesystem::path& File) {
    // Written as the project changes, not at the end: a crash must find it too.
    GSystemconst->WriteSetting(kProjectsSection, kLastProjectKey, PathToText(File));
}

void ConnectProjectCommands(TfrmMain& Main, TDesktopProject& Project) {
    const auto filters = std::make_shared<std::vector<RExportFilter>>(1, ProjectFilter());
    const auto showFile = [&Main, &Project] {
        Main.SetProjectName(
            Project.File().empty() ? QString() : ToQString(PathToText(Project.File().filename())));
        Main.SetRecentProjects(TDesktopProject::RecentProjects(), [&Project](const QString& File) {
            Project.Open(TextToPath(FromQString(File)));
        });
    };
    QObject::connect(&Project, &TDesktopProject::FileChanged, &Main, showFile);
    showFile();
    QObject::connect(Main.atnNewProject, &QAction::triggered, &Main, [&Main, &Project, filters] {
        const std::optional<RSaveChoice> choice = GSystemconst->SaveFileDialog(
            &Main, *filters,
            FromQString(QCoreApplication::translate("mercaro::TDesktopProject", "新建项目")));
        if (choice) {
            Project.New(choice->FileName);
        }
    });
    QObject::connect(Main.atnOpenProject, &QAction::triggered, &Main, [&Main, &Project, filters] {
        const std::optional<std::filesystem::path> file = GSystemconst->OpenFileDialog(
            &Main, *filters,
            FromQString(QCoreApplication::translate("mercaro::TDesktopProject", "打开项目")));
        if (file) {
            Project.Open(*file);
        }
    });
    QObject::connect(Main.atnSaveProjectAs, &QAction::triggered, &Main, [&Main, &Project, filters] {
        const std::optional<RSaveChoice> choice = GSystemconst->SaveFileDialog(
            &Main, *filters,
            FromQString(QCoreApplication::translate("mercaro::TDesktopProject", "项目另存为")));
        if (choice) {
            Project.SaveAs(choice->FileName);
        }
    });
}

}  // namespace mercaro

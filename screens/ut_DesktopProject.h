// The desktop's current project (store/ut_ProjectStore.h): the file the screens write their
// searches and harvests into as they come, so that a crash loses at most the last second of
// them. Without a project the user chose, the program keeps an automatic one in the user's
// data folder ("autosave.mercaro") beside a marker of the running session
// ("autosave.running"); a marker found at start tells of a session that ended abnormally, and
// the user is asked whether to restore its results. The next start goes on with the project
// the last session had open ([Projects] Last), named or automatic. The File menu (new, open, save
// as, the recent projects in "Orvanta.ini" [Projects] Recent1..8) works on it. GUI thread only; the
// writer takes the disk work to its own thread.
#pragma once

#include <QObject>
#include <QStringList>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/ut_FileLock.h"
#include "store/ut_ProjectStore.h"

namespace mercaro {

class TfrmMain;

inline constexpr std::u16string_view kProjectExt = u"mercaro";
inline constexpr std::u16string_view kAutosaveFileName = u"autosave.mercaro";
inline constexpr std::u16string_view kAutosaveMarkerFileName = u"autosave.running";
inline constexpr std::u16string_view kProjectsSection = u"Projects";
inline constexpr std::u16string_view kLastProjectKey = u"Last";

class TDesktopProject final : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kMaxRecent = 8;

    explicit TDesktopProject(QObject* Parent = nullptr);
    // Commits what is queued; the marker of a running session stays unless EndSession ran.
    ~TDesktopProject() override;
    TDesktopProject(const TDesktopProject&) = delete;
    TDesktopProject& operator=(const TDesktopProject&) = delete;

    // The project at the start of a session: the one the last session had open. A project of
    // the user's reopens (the screens restore from it); after a session that did not end
    // normally (its marker left behind) the user is asked first when it holds rows, and No
    // starts afresh with the automatic project. The automatic project reopens with its rows
    // when it was the last session's; after an abnormal end the user is asked, and No moves
    // it aside as "autosave-<time>.mercaro" (listed last among the recent projects) and
    // starts afresh, as does an autosave left from before a project of the user's. When
    // another running desktop holds the marker, this session keeps no automatic project.
    void StartSession();
    // A normal end: queued writes are committed and the marker goes.
    void EndSession();

    // Opens File as the current project and tells the screens to restore from it. A file
    // that is no project (or too new) is refused with a message naming it; the current
    // project stays as it was. Returns whether it opened.
    bool Open(const std::filesystem::path& File);
    // A new empty project in File (a file there is replaced); the screens empty their grids.
    bool New(const std::filesystem::path& File);
    // The current project copied to File (its queued writes committed first), which is the
    // current project from then on; the grids stay as they are.
    bool SaveAs(const std::filesystem::path& File);

    // The writer of the current project; null when there is none (or after a failed write).
    [[nodiscard]] store::TProjectWriter* Writer() const { return writer_.get(); }
    [[nodiscard]] const std::filesystem::path& File() const { return file_; }
    [[nodiscard]] bool IsAutosave() const { return autosave_; }
    // A reader of the current project; nothing when there is none or it cannot be read.
    [[nodiscard]] std::unique_ptr<store::TProjectReader> Reader() const;
    // A queued write failed (the writer's EProjectError): the user hears it once and the
    // screens stop writing; the project file keeps what was committed.
    void WriteFailed(const store::EProjectError& Error);

    // Recent projects from the settings file, newest first.
    [[nodiscard]] static QStringList RecentProjects();
    [[nodiscard]] static std::filesystem::path AutosaveFile();
    [[nodiscard]] static std::filesystem::path AutosaveMarkerFile();

signals:
    // The writer is about to change: screens drop what writes through the current one.
    void Closing();
    // A project was opened or made: screens show what it holds.
    void Opened();
    // Save as: the same project goes on in another file through another writer (Writer());
    // screens point what writes through the old one at it. The old writer is gone after.
    void WriterMoved();
    // The current file changed (title, recent list).
    void FileChanged();

private:
    enum class TRecentPlace { First, Last };

    bool Switch(const std::filesystem::path& File, bool Autosave);
    // The project of the user's the last session had open, if it had one.
    [[nodiscard]] static std::optional<std::filesystem::path> LastNamedProject();
    // Opens File as the last session left it, asking first after an abnormal end; whether it
    // is the current project now.
    bool ReopenNamed(const std::filesystem::path& File, bool MarkerLeft);
    static void Remember(const std::filesystem::path& File, TRecentPlace Place);
    static void RememberLast(const std::filesystem::path& File);

    std::unique_ptr<store::TProjectWriter> writer_;
    std::filesystem::path file_;
    bool autosave_ = false;
    std::optional<TFileLock> marker_;
};

// The File menu of the main window, working on Project; the title shows its file name.
void ConnectProjectCommands(TfrmMain& Main, TDesktopProject& Project);

}  // namespace mercaro

// The e-mail search screen "搜索邮件": the company websites handed over by the website search
// (TakeHandOver, connected to the website screen's HandOverRows where the screens are made),
// in a grid; the harvest over them with the user's thread count, time-out and depth; its
// progress; deleting rows; and the two e-mail exports. The grid's rules, the rows handed to
// the harvest and the exports are the harvest's own (TEmailGrid), and the rows, their
// recording and the events applied to them are the harvest session's (THarvestSession),
// shared with the command line; this screen presents them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include <QPointer>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harvest/ut_EmailSearchEngine.h"
#include "results/ut_AddressVerdicts.h"
#include "results/ut_EmailGrid.h"
#include "results/ut_HarvestSession.h"
#include "results/ut_ProjectHarvest.h"
#include "screens/ut_HandOver.h"
#include "shell/frm_ShowModel.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;

namespace mercaro {

class TDesktopProject;
class TEmailGridModel;
class TQtMessageTarget;

class TfrmSearchEmail : public TfrmShowModel {
    Q_OBJECT
public:
    // Rows loaded or deleted between two turns of the event loop.
    static constexpr int32_t kRowsPerTurn = 500;

    explicit TfrmSearchEmail(QWidget* Parent = nullptr);
    // Stops a running harvest and waits for it to wind down.
    ~TfrmSearchEmail() override;

    // Takes hand-over rows into the grid, in order (after emptying it with mIsInitGrid),
    // letting the event loop turn between batches.
    void LoadFromFile_DataSet(const THandOverRows& mData, bool mIsInitGrid);
    // A harvest runs or is paused.
    [[nodiscard]] bool IsSearching() const;

    [[nodiscard]] const TEmailGrid& Grid() const;
    // The settings the next harvest takes: the settings file's (CurrentHarvestSettings) with
    // the boxes' threads, time-out, depth and crawl, whose ranges and defaults are the record's.
    [[nodiscard]] RHarvestSettings HarvestSettings() const;
    [[nodiscard]] TStringList GetEmailList() const;
    [[nodiscard]] int32_t SearchEmailCount() const;
    [[nodiscard]] int32_t SelectRow() const { return FSelectRow; }
    // Selects a grid cell (grid row numbers count the title row as 0).
    void SelectCell(int32_t Col, int32_t Row);

    QAction* atnStart = nullptr;
    QAction* atnStop = nullptr;
    QAction* atnPause = nullptr;
    QAction* atnDeleteCurrentRow = nullptr;
    QAction* atnDeleteHaveEmail = nullptr;
    QAction* atnDeleteNoEmail = nullptr;
    QAction* atnClear = nullptr;
    QAction* atnExportFileAllEmail = nullptr;
    QAction* atnExportEmail = nullptr;
    // Adds the current row's addresses to the do-not-contact list and takes them out of the
    // grid.
    QAction* atnDoNotContact = nullptr;
    // Opens the addresses one a row with their pages and labels ("按地址查看").
    QAction* atnAddressView = nullptr;
    // Rows from a file of sites, read as `mercaro harvest` reads its input.
    QAction* atnImportSites = nullptr;
    // "验证地址": each distinct address of the grid judged as `mercaro verify` judges it, on a
    // thread of its own, without or with the probe of the mail servers; the verdicts go into
    // the verification column and the open project. atnStopVerify ends it early.
    QAction* atnVerify = nullptr;
    QAction* atnVerifyProbe = nullptr;
    QAction* atnStopVerify = nullptr;
    // Checkable, at most one: the exports write only the addresses judged deliverable, or all
    // but those judged undeliverable (FilterGridByVerdict). Neither: the exports as they were.
    QAction* atnExportDeliverableOnly = nullptr;
    QAction* atnExportHideUndeliverable = nullptr;

    QTableView* GridCustomer = nullptr;
    QLineEdit* EEmails = nullptr;
    QSpinBox* EThreads = nullptr;
    QSpinBox* ETimeOut = nullptr;
    QSpinBox* ELevel = nullptr;
    // Checked: the crawl of the links alone (RHarvestSettings::ClassicCrawl); first as the
    // settings file says.
    QCheckBox* ckClassicCrawl = nullptr;
    // Which pages are rendered in a browser (TRenderMode, as item data).
    QComboBox* ERender = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnPause = nullptr;
    QLabel* StatusPaneCaption = nullptr;
    QProgressBar* StatusProgress = nullptr;
    QLabel* StatuSearchCustomerCount = nullptr;
    QLabel* StatuSearchEmailCount = nullptr;

    // How the harvest turns host names into addresses (tests point it at their own web).
    THostResolver Resolver = DefaultHostResolver();
    // What a verification runs with: the settings file's (ReadVerifySetup); tests point it at
    // their own DNS and mail servers.
    std::function<RVerifySetup()> VerifySetup;

    // A verification runs.
    [[nodiscard]] bool IsVerifying() const { return FVerifying; }
    // The verdicts of the verifications so far and of the project's, by address.
    [[nodiscard]] const TAddressVerdicts& Verdicts() const { return FVerdicts; }

    // Writes every harvest into Project as it comes (THarvestRecorder) and shows the last
    // harvest Project holds, now and whenever another project is opened. A harvest the
    // project holds unfinished (stopped or cut off) is resumed by "开始": only its sites not
    // finished are crawled, into the same harvest. Project must outlive the screen or be
    // null.
    void UseProject(TDesktopProject* Project);
    // Rows "开始" crawls to go on with the project's harvest; empty when it starts afresh.
    [[nodiscard]] const std::vector<int32_t>& ResumeRows() const { return FResumeRows; }

public slots:
    // The website screen's rows: loaded afresh and harvested at once; while a harvest runs
    // the grid is kept and the user told to start again later.
    void TakeHandOver(const mercaro::THandOverRows& Rows);

private:
    void BuildKeyboard();
    // Takes the grid rows Rows (ascending, from 1) out of the project's harvest they belong to,
    // before the grid drops them.
    void ForgetStoredRows(const std::vector<int32_t>& Rows);
    void BuildControls();
    void BuildActions();
    void InitGrid();
    void StopSearch();
    // A crawl of the session whose messages come to this screen's thread.
    void StartNewHarvest();
    // Once per screen: a message box when the limit of open files is below what the thread
    // count needs, so that sites failing for want of a connection do not go unexplained.
    void WarnOfOpenFileLimit();

    void atnStartExecute();
    void atnStopExecute();
    void atnPauseExecute();
    // The pause action and button say what they do now: pause, or go on with a paused harvest.
    void ShowPauseCaption();
    void atnDeleteCurrentRowExecute();
    void DeleteRowsByEmail(bool HaveEmail);
    // Rebuilds the grid without the rows Drop picks, letting the event loop turn meanwhile.
    void RemoveRows(const std::function<bool(int32_t Row)>& Drop);
    void atnClearExecute();
    void atnExportFileAllEmailExecute();
    void atnExportEmailExecute();
    void atnDoNotContactExecute();
    void atnAddressViewExecute();
    void atnImportSitesExecute();
    void StartVerification(bool Probe);
    // Once for the settings file: the user is told what a probe may cost before the first.
    bool AgreeToProbe();
    void VerificationEnded(const std::vector<std::string>& Addresses,
                           const RVerification& Verification, bool Stopped);
    // The grid the exports write: the rows with the addresses the export filter passes.
    [[nodiscard]] TEmailGrid ExportedGrid() const;
    void LoadFreemailList();
    // The do-not-contact list read anew into the grid, for a harvest that starts.
    void LoadDoNotContactList();
    static std::filesystem::path DoNotContactFile();
    bool CanExport();
    bool RefuseWhileSearching(std::u16string_view Text);

    // The session applies a harvest's messages on the GUI thread and tells this screen.
    void ListenToSession();
    void WMEmailCustomerCount(std::intptr_t Handled);
    void WMEmailFinished(uint64_t RunId);

    void ShowEmailCount();
    // The project's last harvest in the grid, its unfinished rows kept for "开始".
    void RestoreFromProject();
    // A harvest starts: what it crawls (the session's CrawlRows) and the recorder writing it.
    void BeginRecording();
    void ForgetResume();
    // The progress bar at the rows the harvest has ended out of all.
    void ShowProgress();

    // The rows, the project's recording, the rows to crawl and the crawls themselves; the
    // model shows its rows.
    THarvestSession FSession;
    TEmailGridModel* FModel = nullptr;
    int32_t FSearchCustomerCount = 0;
    int32_t FSelectRow = 0;
    int32_t FSelectCol = 0;
    bool FBusy = false;
    bool FFileLimitWarned = false;

    QPointer<TDesktopProject> FProject;
    // The recorder's site keys by grid row, to point it at another writer after a save as.
    std::vector<std::u16string> FRecordKeys;
    // The project's unfinished harvest shown in the grid, and its rows to crawl.
    int64_t FResumeId = 0;
    // The project's harvest the grid shows (restored, or recorded last); 0 for none.
    int64_t FShownHarvestId = 0;
    std::vector<int32_t> FResumeRows;

    TAddressVerdicts FVerdicts;
    bool FVerifying = false;
    // How the verification's thread reaches the GUI thread: through a target whose lock the
    // thread waits on, never inside Qt. Closed before the thread is joined.
    std::shared_ptr<TQtMessageTarget> FVerifyTarget;
    // Declared last: stopped and joined first, before what its messages reach goes.
    std::jthread FVerifyThread;
};

}  // namespace mercaro

// The website search screen "搜索公司网站": the engine catalogue as a tree with check boxes,
// the keyword set and the record range, and the search run over the ticked engines, one job
// per engine and keyword set, one after another. The found company websites fill the result
// grid, which filters, deletes, exports them and hands them to the e-mail search screen.
//
// The rules (the query, the plug-in update, hit acceptance and cleaning, the filter, the
// exports, the hand-over rows) live in search/, catalogue/ and core/, and the run of the jobs
// is a TSearchRun (search/ut_SearchRun.h); this screen only shows what the run reports.
//
// A job's plug-in is fetched on the run's preparation thread, so that the window stays usable
// while a slow catalogue server answers; a stop or closing the screen ends the download at
// once. The driver's threads and the fetch report through the screen's message target, which
// closes when the screen goes. "[Search] PageMaxSize" of "Trawlix.ini" caps the bytes read of
// one result page (read when a search starts).
#pragma once

#include <QIcon>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ut_CatalogueNode.h"
#include "core/ut_DataType.h"
#include "core/ut_MessageTarget.h"
#include "core/ut_PluginAbi.h"
#include "results/ut_ProjectSearch.h"
#include "screens/ut_HandOver.h"
#include "search/ut_SearchRun.h"
#include "shell/frm_ShowModel.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableView;
class QTimer;
class QTreeWidgetItem;

namespace mercaro {

class TDesktopProject;
class TQtMessageTarget;
class TSearchResultRows;
class TSearchRowsModel;
class TsfcDBTree;

class TfrmSearchHttp : public TfrmShowModel {
    Q_OBJECT
public:
    // The record range's defaults where the settings file names none: the numeric edits take
    // their defaults and ranges from ReadSearchSettings (catalogue/ut_SearchSetup.h).
    static constexpr int kDefaultStartRecord = RSearchSettings{}.StartRecord.Default;
    static constexpr int kDefaultEndRecord = RSearchSettings{}.EndRecord.Default;
    // Rows walked between two turns of the event loop while the hand-over is built.
    static constexpr size_t kHandOverRowsPerTurn = 500;

    explicit TfrmSearchHttp(QWidget* Parent = nullptr);
    // Stops a running search: its threads can no longer reach the screen, then they end.
    ~TfrmSearchHttp() override;

    // A job is under way and searching: its plug-in being fetched, or its driver searching.
    [[nodiscard]] bool IsSearching() const;

    // Reads the engine catalogue into the tree; a failure is shown and leaves the tree empty.
    void LoadSearchEngineTree();
    // The filter on the rows shown (refused during a search).
    void ApplyHttpFilter(const RHttpFilterInfo& Filter);

    // The keyword set every job of the next search gets; set as the keyword dialog sets it.
    [[nodiscard]] const RKeywordInfo& KeywordInfo() const { return FKeywordInfo; }
    void SetKeywordInfo(const RKeywordInfo& Value);

    // The result rows (what the grid shows, batches aside) and the engine catalogue.
    [[nodiscard]] const TSearchResultRows& SearchRecords() const;
    // The catalogue as the engine tree holds it (empty when it could not be read).
    [[nodiscard]] const std::vector<RCatalogueNode>& SearchEngineTree() const;
    // Jobs waiting behind the current one.
    [[nodiscard]] size_t PendingJobCount() const;
    // Where the search threads report (the screen's window for its messages).
    [[nodiscard]] std::shared_ptr<TMessageTarget> SearchWindow() const;
    // The hand-over of the rows selected in the grid, in row order.
    [[nodiscard]] THandOverRows BuildHandOverData();

    // The engine tree's context menu for the node at Pos (the tree's viewport coordinates):
    // "设置..." opens the settings of that node's engine.
    [[nodiscard]] std::unique_ptr<QMenu> EngineTreeMenu(const QPoint& Pos);
    // The settings dialog of an engine node, saved into the user's "Trawlix.ini" on OK; a
    // group, or an engine whose plug-in is not the program's own, gets a message instead.
    // Its "Test" searches as this screen's search would, with the screen's time-out.
    void EditEngineSettings(QTreeWidgetItem* Node);
    // The same from the Settings menu: the tree's current node when it is an engine, else the
    // first engine ticked, else the current node (whose message then says to pick an engine).
    void EditChosenEngineSettings();

    // The icon an engine node shows for how its last search ended; none for Waiting. Made once
    // per screen: every node of an end shows the same icon.
    [[nodiscard]] QIcon JobEndIcon(TSearchJobEnd End) const;

    // Opens an address in the desktop's default browser; tests put a recorder here.
    std::function<void(const QUrl&)> OpenUrl;

    // Writes every search run into Project as it comes (its keywords, engines and range, its
    // rows as they are accepted, each engine's end) and shows the rows of the last run
    // Project holds, now and whenever another project is opened. Project must outlive the
    // screen or be null.
    void UseProject(TDesktopProject* Project);

    std::u16string _ShowTextSearchRecordCount;

    QAction* atnEnterKeywords = nullptr;
    QAction* atnStart = nullptr;
    QAction* atnStop = nullptr;
    // "暂停" holds the search before its next page and its next engine; "继续" (the same
    // action, F6) lets it go on.
    QAction* atnPause = nullptr;
    QAction* atnFilter = nullptr;
    QAction* atnDelete = nullptr;
    QAction* atnClear = nullptr;
    QAction* atnGoWebsite = nullptr;
    QAction* atnExtractSelected = nullptr;
    QAction* atnExtractAll = nullptr;
    QAction* atnExportFile = nullptr;
    QAction* atnExportUrl = nullptr;

    QLabel* StatusPaneCaption = nullptr;
    QProgressBar* StatusProgress = nullptr;
    QLabel* StatuSearchCount = nullptr;
    QLabel* PanelSearchEngineTreeCaption = nullptr;
    TsfcDBTree* treeSearchEngine = nullptr;
    QLabel* PanelOptionCaption = nullptr;
    QLineEdit* EKeyWord = nullptr;
    QPushButton* RzBitBtn5 = nullptr;
    QLineEdit* ESearchEngine = nullptr;
    QLineEdit* EUrls = nullptr;
    QSpinBox* ESearchStartRecord = nullptr;
    QSpinBox* ESearchEndRecord = nullptr;
    QCheckBox* ckAutoExtract = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QPushButton* RzBitBtn3 = nullptr;
    QPushButton* btnPause = nullptr;
    QSpinBox* EThreads = nullptr;
    QSpinBox* ETimeOut = nullptr;
    QTableView* GridSearchRecord = nullptr;
    // The welcome of a first start without a catalogue service or an account: what to do
    // first. Hidden otherwise, and for good once the user closed it.
    QFrame* PanelWelcome = nullptr;

signals:
    // The run status pane changed its text.
    void StatusTextChanged(const QString& Text);
    // A search run ended: finished, stopped and finished, or stopped on a failed job.
    void SearchRunEnded();
    // Rows for the e-mail search ("提取选中", "提取全部", or the end of a run with "自动抓取邮件"
    // or a Yes): never empty. Whoever made the screens connects it to the e-mail screen,
    // which comes to the front and harvests them unless it is busy.
    void HandOverRows(const mercaro::THandOverRows& Rows);

private:
    void BuildKeyboard();
    void BuildControls();
    void BuildActions();
    void BuildGrid();
    QAction* MakeAction(const QString& Name, const QString& Caption, void (TfrmSearchHttp::*Run)());

    void SetStatusText(std::u16string_view Text);
    void ShowRecordCount();
    void dsSearchRecordDataChange();
    void treeSearchEngineToggleCheckbox(QTreeWidgetItem* Node);
    void ScheduleRowHeights();
    void FitVisibleRowHeights();

    void atnEnterKeywordsExecute();
    void atnStartExecute();
    void atnStopExecute();
    void atnPauseExecute();
    void ShowPauseCaption();
    void atnFilterExecute();
    void atnDeleteExecute();
    void atnClearExecute();
    void atnGoWebsiteExecute();
    void atnExtractSelectedExecute();
    void atnExtractAllExecute();
    void atnExportFileExecute();
    void atnExportUrlExecute();
    bool RefuseWhileSearching();
    void ExportRows(bool UrlsOnly);
    void HandOverToSearchEmail(const THandOverRows& Rows);

    std::vector<RSearchEngineInfo> TickedSearchEngines() const;
    std::unique_ptr<TSearchRun> MakeSearchRun();
    // Widens the tree's pane from its 200 to the longest name shown, with room for the icon of
    // a job's end beside it, up to a quarter of the screen.
    void FitEngineTreeWidth();
    // The plug-in preparation of this screen's jobs, with the settings as they are now.
    static TPreparePlugin MakePreparePlugin();
    void ShowJobStarting(const RSearchJobState& Job);
    void ShowRunFinishing();
    void ShowJobEnd(const RSearchJobState& Job);
    void FinishRun();

    void WMSearchRecord(std::unique_ptr<RSearchRecord> Hit);
    void WMSearchPageTotal(std::intptr_t Pages);
    void WMSearchPageDone(std::intptr_t Page);

    RKeywordInfo FKeywordInfo;
    TSearchRowsModel* FModel = nullptr;
    // The project the runs are written into, and the run being written.
    TDesktopProject* FProject = nullptr;
    std::optional<TSearchRecorder> FRecorder;
    void RestoreFromProject();
    // Writes through the project's writer while there is one; a failure stops the writing.
    template <typename TWrite>
    void WriteToProject(TWrite&& Write);

    // The jobs of a search; FFinishTimer is the pause between its end and the counts and
    // the question.
    std::unique_ptr<TSearchRun> FRun;
    bool FBusy = false;
    // The context of the connections from the tree, the grid and its model.
    QObject* FViewEvents = nullptr;
    QTimer* FFinishTimer = nullptr;
    QTimer* FRowHeightTimer = nullptr;
    // Between the engine tree and the rest; its first pane fits the tree's names.
    QSplitter* FEngineSplitter = nullptr;
    // Rows fitted to their text at the current column widths.
    std::vector<bool> FRowFitted;
    std::shared_ptr<TQtMessageTarget> FSearchWindow;
    // JobEndIcon's icons, by the end's number.
    std::vector<QIcon> FJobEndIcons;
};

}  // namespace mercaro

#include "screens/ut_ShownTexts.h"

#include <QCoreApplication>
#include <QtGlobal>

#include "catalogue/ut_SearchEngineUpdate.h"
#include "shell/ut_QtText.h"

namespace mercaro {

namespace {

constexpr const char* kSearchRunStatusSources[] = {
    QT_TRANSLATE_NOOP("mercaro::SearchRunStatus", "开始搜索数据"),
    QT_TRANSLATE_NOOP("mercaro::SearchRunStatus", "搜索数据"),
    QT_TRANSLATE_NOOP("mercaro::SearchRunStatus", "正在更新搜索引擎..."),
    QT_TRANSLATE_NOOP("mercaro::SearchRunStatus", "更新搜索引擎失败"),
};

constexpr const char* kEmailGridStateSources[] = {
    QT_TRANSLATE_NOOP("mercaro::EmailGridState", "处理失败"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridState", "正在处理"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridState", "完成"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridState", "待处理"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridState", "失败"),
};

constexpr const char* kEmailGridFailureSources[] = {
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "域名无法解析"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "连接被拒绝"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "连接超时"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "证书错误"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "HTTP错误"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "页面过大"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "重定向错误"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "网址无效"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "已停止"),
    QT_TRANSLATE_NOOP("mercaro::EmailGridFailure", "网络错误"),
};

}  // namespace

std::u16string_view SearchRunStatusText(TSearchRunStatus Status) {
    switch (Status) {
        case TSearchRunStatus::StartingSearch:
            return kStatusStartingSearch;
        case TSearchRunStatus::UpdatingSearchEngine:
            return kStatusUpdatingSearchEngine;
        case TSearchRunStatus::Searching:
            return kStatusSearching;
        case TSearchRunStatus::UpdateSearchEngineFailed:
            break;
    }
    return kStatusUpdateSearchEngineFailed;
}

const RShownTextTable kSearchRunStatusTexts{"mercaro::SearchRunStatus", kSearchRunStatusSources};
const RShownTextTable kEmailGridStateTexts{"mercaro::EmailGridState", kEmailGridStateSources};
const RShownTextTable kEmailGridFailureTexts{"mercaro::EmailGridFailure", kEmailGridFailureSources};

QString JobEndCaption(const RSearchJobState& Job) {
    const auto text = [](const char* Source) {
        return QCoreApplication::translate("mercaro::TfrmSearchHttp", Source);
    };
    const auto with = [&](const char* What) {
        return Job.Reason.empty() ? text(What)
                                  : QStringLiteral("%1: %2").arg(text(What), ToQString(Job.Reason));
    };
    switch (Job.End) {
        case TSearchJobEnd::Waiting:
            return text(QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "not searched"));
        case TSearchJobEnd::Found:
            return text(Job.Hits == 1
                            ? QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "found %1 hit")
                            : QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "found %1 hits"))
                .arg(Job.Hits);
        case TSearchJobEnd::NoHits:
            return text(QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "no hits"));
        case TSearchJobEnd::Failed:
            return with(QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "failed"));
        case TSearchJobEnd::Stopped:
            return text(QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "stopped"));
        case TSearchJobEnd::NotReachable:
            if (Job.Pages.NotReachableStatus != 0) {
                return text(QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp",
                                              "the server answered %1: is the address right?"))
                    .arg(Job.Pages.NotReachableStatus);
            }
            return with(QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "not reachable"));
        case TSearchJobEnd::Refused:
            return with(QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "refused by the engine"));
        case TSearchJobEnd::Unreadable:
            return with(QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp", "pages not readable"));
        case TSearchJobEnd::PartlyFailed: {
            const QString found =
                text(Job.Hits == 1 ? QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp",
                                                       "found %1 hit, %2 of %3 pages failed")
                                   : QT_TRANSLATE_NOOP("mercaro::TfrmSearchHttp",
                                                       "found %1 hits, %2 of %3 pages failed"))
                    .arg(Job.Hits)
                    .arg(Job.Pages.Failed())
                    .arg(Job.Pages.Ended());
            return Job.Reason.empty() ? found
                                      : QStringLiteral("%1: %2").arg(found, ToQString(Job.Reason));
        }
    }
    return {};
}

}  // namespace mercaro

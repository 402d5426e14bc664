#include "screens/ut_ShownTexts.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <iterator>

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

// The verification's words as `mercaro verify` prints them, and their texts on the screens,
// item for item.
constexpr std::u16string_view kVerdictStateWords[] = {u"deliverable", u"undeliverable", u"risky",
                                                      u"unknown"};
constexpr const char* kVerdictStateSources[] = {
    QT_TRANSLATE_NOOP("mercaro::VerdictState", "可送达"),
    QT_TRANSLATE_NOOP("mercaro::VerdictState", "不可送达"),
    QT_TRANSLATE_NOOP("mercaro::VerdictState", "有风险"),
    QT_TRANSLATE_NOOP("mercaro::VerdictState", "未知"),
};

constexpr std::u16string_view kVerdictReasonWords[] = {
    u"ok",          u"syntax",    u"no-domain",       u"null-mx",   u"no-mail-server",
    u"disposable",  u"catch-all", u"mailbox-refused", u"temporary", u"smtp-unreachable",
    u"dns-failure", u"not-probed"};
constexpr const char* kVerdictReasonSources[] = {
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "正常"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "格式错误"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "域名不存在"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "域名不收邮件"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "无邮件服务器"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "一次性邮箱"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "全收邮箱"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "邮箱被拒绝"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "暂时无法判断"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "邮件服务器无法连接"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "域名解析失败"),
    QT_TRANSLATE_NOOP("mercaro::VerdictReason", "未探测"),
};
static_assert(std::size(kVerdictStateWords) == std::size(kVerdictStateSources));
static_assert(std::size(kVerdictReasonWords) == std::size(kVerdictReasonSources));

template <size_t N>
QString ShownWord(const RShownTextTable& Table, const std::u16string_view (&Words)[N],
                  std::u16string_view Word) {
    for (size_t i = 0; i < N; ++i) {
        if (Words[i] == Word) {
            return ShownText(Table, QString::fromUtf8(Table.Sources[i]).toStdU16String());
        }
    }
    return QString::fromStdU16String(std::u16string(Word));
}

constexpr const char* kExportCaptionSources[] = {
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "公司名称"),
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "网址"),
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "描述"),
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "标题"),
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "电话"),
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "传真"),
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "地址"),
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
const RShownTextTable kVerdictStateTexts{"mercaro::VerdictState", kVerdictStateSources};
const RShownTextTable kVerdictReasonTexts{"mercaro::VerdictReason", kVerdictReasonSources};

QString ShownVerdictState(std::u16string_view Word) {
    return ShownWord(kVerdictStateTexts, kVerdictStateWords, Word);
}

QString ShownVerdictReason(std::u16string_view Word) {
    return ShownWord(kVerdictReasonTexts, kVerdictReasonWords, Word);
}

const RShownTextTable kExportCaptionTexts{"mercaro::ExportCaptions", kExportCaptionSources};

TStringList ShownExportCaptions(const TStringList& Captions) {
    TStringList shown;
    shown.reserve(Captions.size());
    for (const std::u16string& caption : Captions) {
        shown.push_back(FromQString(ShownText(kExportCaptionTexts, caption)));
    }
    return shown;
}

std::vector<RExportColumn> ShownExportColumns(std::span<const RExportColumn> Columns) {
    std::vector<RExportColumn> shown(Columns.begin(), Columns.end());
    for (RExportColumn& column : shown) {
        column.Caption = FromQString(ShownText(kExportCaptionTexts, column.Caption));
    }
    return shown;
}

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

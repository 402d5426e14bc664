#include "screens/ut_ShownTexts.h"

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

constexpr const char* kExportCaptionSources[] = {
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "公司名称"),
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "网址"),
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "描述"),
    QT_TRANSLATE_NOOP("mercaro::ExportCaptions", "标题"),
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

}  // namespace mercaro

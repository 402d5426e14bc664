#include "screens/ut_ExportDialog.h"

#include <optional>

#include "core/ut_Text.h"
#include "screens/ut_ScreenWidgets.h"
#include "shell/ut_Systemconst.h"

namespace mercaro {

bool ExportThroughDialog(QWidget* Parent, std::span<const RExportFilter> Filters,
                         const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                         const std::function<void(const std::filesystem::path&)>& ScreenExport) {
    const std::optional<RSaveChoice> choice = GSystemconst->SaveFileDialog(Parent, Filters);
    if (!choice) {
        return false;
    }
    try {
        const TOverrideCursor busy(Qt::WaitCursor);
        WriteExportFile(ExportFormatOf(Filters, choice->FilterIndex), DataSet, Columns,
                        ScreenExport, choice->FileName);
    } catch (const EExportError& e) {
        GSystemconst->MsgBox(Utf8ToText(e.what()), {}, MB_ICONERROR);
        return false;
    }
    GSystemconst->MsgBox(u"导出完成!");
    return true;
}

}  // namespace mercaro

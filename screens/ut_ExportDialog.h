// An export of a result screen through its save dialog, on the GUI thread: the user picks the
// file and the format among the export's filters (core/ut_ExportChoice.h), the chosen
// filter's writer writes it, and the user is told it is done or why it failed.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "core/ut_ExportChoice.h"

class QWidget;

namespace mercaro {

// Writes DataSet's Columns in the chosen format, the export's own through ScreenExport, and
// says "导出完成!", or shows the reason it could not. Nothing happens when the dialog is
// cancelled. Returns true once a file was written.
bool ExportThroughDialog(QWidget* Parent, std::span<const RExportFilter> Filters,
                         const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                         const std::function<void(const std::filesystem::path&)>& ScreenExport);

// A table of its own that one more filter of the dialog writes, offered after the export's
// filters: the same data seen another way (one address a row rather than one site a row).
// Its filter's format is one of the table formats, never the export's own (Screen). An
// extra with a Write of its own (a file for another program, such as a CRM's) is written by
// it instead, and needs no table.
struct RExportExtra {
    RExportFilter Filter;
    const TExportDataSet* DataSet = nullptr;
    std::span<const RExportColumn> Columns;
    std::function<void(const std::filesystem::path&)> Write;
};

// ExportThroughDialog with Extras' filters after Filters; an extra's filter writes its table.
bool ExportThroughDialog(QWidget* Parent, std::span<const RExportFilter> Filters,
                         const TExportDataSet& DataSet, std::span<const RExportColumn> Columns,
                         const std::function<void(const std::filesystem::path&)>& ScreenExport,
                         std::span<const RExportExtra> Extras);

}  // namespace mercaro

#include "shell/ut_Systemconst.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <system_error>
#include <utility>

#include "catalogue/ut_IniFile.h"
#include "catalogue/ut_TrawlixService.h"
#include "core/ut_Text.h"
#include "harvest/ut_HarvestSettings.h"
#include "shell/ut_QtText.h"
#include "shell/ut_SettingsFile.h"
#include "shell/ut_ShownText.h"

#ifndef MERCARO_FACTORY_NAME
#error "MERCARO_FACTORY_NAME comes from the build"
#endif

namespace mercaro {

std::unique_ptr<TSystemconst> GSystemconst;

namespace {

constexpr int32_t kButtonMask = 0xF;
constexpr int32_t kIconMask = 0xF0;
constexpr int32_t kDefaultButtonMask = 0xF00;

struct TButtonSet {
    std::vector<std::pair<QMessageBox::StandardButton, int32_t>> Buttons;
};

TButtonSet ButtonsOf(int32_t Flags) {
    using B = QMessageBox::StandardButton;
    switch (Flags & kButtonMask) {
        case MB_OKCANCEL:
            return {{{B::Ok, IDOK}, {B::Cancel, IDCANCEL}}};
        case MB_YESNOCANCEL:
            return {{{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}}};
        case MB_YESNO:
            return {{{B::Yes, IDYES}, {B::No, IDNO}}};
        default:
            return {{{B::Ok, IDOK}}};
    }
}

size_t DefaultButtonIndex(int32_t Flags, size_t Count) {
    const size_t index = static_cast<size_t>((Flags & kDefaultButtonMask) >> 8);
    return index < Count ? index : 0;
}

QMessageBox::Icon IconOf(int32_t Flags) {
    switch (Flags & kIconMask) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// "Excel File|*.csv" as Qt writes a filter: "Excel File (*.csv)".
QString QtFilter(std::u16string_view Filter) {
    const size_t bar = Filter.find(u'|');
    if (bar == std::u16string_view::npos) {
        return ToQString(Filter);
    }
    return ToQString(Filter.substr(0, bar)) + QStringLiteral(" (") +
           ToQString(Filter.substr(bar + 1)) + QLatin1Char(')');
}

std::filesystem::path WithDefaultExt(std::filesystem::path FileName, std::u16string_view Ext) {
    if (!FileName.has_extension() && !Ext.empty()) {
        FileName += "." + TextToUtf8(Ext);
    }
    return FileName;
}

}  // namespace

std::filesystem::path TextToPath(std::u16string_view Text) {
    return std::filesystem::path(TextToUtf8(Text));
}

std::u16string PathToText(const std::filesystem::path& Path) {
    return Utf8ToText(Path.string());
}

std::u16string AppPathOf(const std::filesystem::path& ProgramFile) {
    std::u16string path = PathToText(ProgramFile.parent_path());
    if (path.empty()) {
        path = u".";
    }
    if (path.back() != u'/') {
        path += u'/';
    }
    return path;
}

int32_t DefaultMsgBoxAnswer(int32_t Flags) {
    const TButtonSet set = ButtonsOf(Flags);
    return set.Buttons[DefaultButtonIndex(Flags, set.Buttons.size())].second;
}

TSystemconst::TSystemconst(const std::filesystem::path& ProgramFile)
    : TSystemconst(ProgramFile,
                   AppPathsOf(ProgramFile.parent_path().empty() ? std::filesystem::path(".")
                                                                : ProgramFile.parent_path())) {}

TSystemconst::TSystemconst(const std::filesystem::path& ProgramFile, RAppPaths Paths)
    : paths_(std::move(Paths)) {
    TrawlixWebService =
        std::make_unique<TMyTrawlixService>(FindIniFile(paths_, kTrawlixIniFileName));
    // A log that cannot be opened costs the log only; requests go on without it.
    ApplyNetworkSettings(TrawlixWebService->IniFileName());
    AppPath = AppPathOf(ProgramFile);
    // A folder that cannot be made only costs the plug-in fetch its place later, which then
    // fails with its own message.
    CreateDataFolders(paths_);
    TempFilePath = PathToText(paths_.TempFolder) + u'/';
    SearchEngineFile = PathToText(paths_.SearchEngineFile);

    KeywordNotIncludeDefaultValue = ReadSetting(u"Keyword", u"NotInclude");
    // Each harvest the e-mail screen makes reads its settings from "[Harvest]" of the
    // settings file as the file stands then, by the rules the command line's options share.
    SetHarvestSettingsSource([paths = paths_] {
        const std::optional<TIniFile> ini =
            TIniFile::Load(FindIniFile(paths, TextToUtf8(kSettingsFileName)));
        return ReadHarvestSettings([&ini](std::string_view Key) {
            return ini ? ini->ReadString("Harvest", Key, {}) : std::string();
        });
    });

    if (ApplicationVerType.empty()) {
        ApplicationVerType = u"CRM";
    }
    ApplicationName = u"Mercaro";
    // A Linux program file carries no version resource: the build writes the version in.
    ApplicationVerNo = ProgramVerNo();
    FactoryName = Utf8ToText(MERCARO_FACTORY_NAME);
}

TSystemconst::~TSystemconst() {
    TrawlixWebService.reset();
    // The password lives for the session only: do not leave it in freed memory.
    std::fill(UserInfo.LoginPassword.begin(), UserInfo.LoginPassword.end(), u'\0');
}

std::filesystem::path TSystemconst::SettingsFile() const {
    return FindIniFile(paths_, TextToUtf8(kSettingsFileName));
}

std::u16string TSystemconst::ReadSetting(std::u16string_view Section,
                                         std::u16string_view Key) const {
    const std::optional<TIniFile> ini = TIniFile::Load(SettingsFile());
    return ini ? Utf8ToText(ini->ReadString(TextToUtf8(Section), TextToUtf8(Key), {}))
               : std::u16string();
}

bool TSystemconst::WriteSetting(std::u16string_view Section, std::u16string_view Key,
                                std::u16string_view Value) const {
    const std::filesystem::path target = paths_.IniWriteFolder / TextToPath(kSettingsFileName);
    const std::filesystem::path read = SettingsFile();
    std::error_code error;
    if (read != target) {
        std::filesystem::create_directories(paths_.IniWriteFolder, error);
        if (!std::filesystem::copy_file(read, target, error)) {
            return false;
        }
    }
    return WriteIniString(target, Section, Key, Value);
}

void TSystemconst::UseTrawlixIniFile(const std::filesystem::path& IniFileName) {
    if (TrawlixWebService == nullptr || TrawlixWebService->IniFileName() != IniFileName) {
        TrawlixWebService = std::make_unique<TMyTrawlixService>(IniFileName);
    }
}

int32_t TSystemconst::MsgBox(std::u16string_view Msg, std::u16string_view Title, int32_t Flags,
                             int32_t /*mSec*/) {
    const std::u16string caption(Title.empty() ? std::u16string_view(ApplicationName) : Title);
    if (scripted_) {
        msgBoxCalls_.push_back({std::u16string(Msg), caption, Flags});
        if (msgBoxAnswers_.empty()) {
            return DefaultMsgBoxAnswer(Flags);
        }
        const int32_t answer = msgBoxAnswers_.front();
        msgBoxAnswers_.pop_front();
        return answer;
    }

    QMessageBox box(IconOf(Flags), ToQString(caption), ToQString(Msg), QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    const TButtonSet set = ButtonsOf(Flags);
    std::vector<std::pair<QAbstractButton*, int32_t>> answers;
    for (const auto& [button, answer] : set.Buttons) {
        answers.emplace_back(box.addButton(button), answer);
    }
    box.setDefaultButton(
        static_cast<QPushButton*>(answers[DefaultButtonIndex(Flags, answers.size())].first));
    // Escape gives the safe answer: Cancel, or No on a plain question.
    for (const auto& [button, answer] : answers) {
        if (answer == IDCANCEL || (answer == IDNO && (Flags & kButtonMask) == MB_YESNO)) {
            box.setEscapeButton(button);
        }
    }
    box.exec();
    for (const auto& [button, answer] : answers) {
        if (box.clickedButton() == button) {
            return answer;
        }
    }
    return (Flags & kButtonMask) == MB_YESNO ? IDNO : IDCANCEL;
}

std::filesystem::path TSystemconst::SaveDialogFolder() const {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return ExportStartFolder(TextToPath(ReadSetting(kExportSection, kExportLastFolderKey)),
                             TextToPath(FromQString(documents)),
                             TextToPath(FromQString(QDir::homePath())));
}

std::optional<RSaveChoice> TSystemconst::SaveFileDialog(QWidget* Parent,
                                                        std::span<const RExportFilter> Filters,
                                                        std::u16string_view Caption) {
    const std::filesystem::path startFolder = SaveDialogFolder();
    const std::u16string firstExt = Filters.empty() ? std::u16string() : Filters.front().Ext;
    std::optional<RSaveChoice> choice;
    if (scripted_) {
        saveDialogCalls_.push_back({ExportFilterText(Filters), firstExt, startFolder});
        if (!saveChoices_.empty()) {
            choice = std::move(saveChoices_.front());
            saveChoices_.pop_front();
        }
    } else {
        QStringList names;
        for (const RExportFilter& filter : Filters) {
            names.push_back(QtFilter(FromQString(ShownText(kExportFilterTexts, filter.Caption)) +
                                     u"|*." + filter.Ext));
        }
        // The export dialogs' own caption is the program's text; a caller's caption comes
        // translated.
        QFileDialog dialog(
            Parent, Caption == u"Export FileName"
                        ? QCoreApplication::translate("mercaro::TSystemconst", "Export FileName")
                        : ToQString(Caption));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDirectory(ToQString(PathToText(startFolder)));
        dialog.setNameFilters(names);
        dialog.setDefaultSuffix(ToQString(firstExt));
        // The suffix follows the filter, so that "name" saved as a workbook is "name.xlsx".
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog, &names, Filters](const QString& name) {
                const auto index = names.indexOf(name);
                if (index >= 0) {
                    dialog.setDefaultSuffix(ToQString(Filters[static_cast<size_t>(index)].Ext));
                }
            });
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            const auto index = names.indexOf(dialog.selectedNameFilter());
            choice = RSaveChoice{TextToPath(FromQString(dialog.selectedFiles().constFirst())),
                                 index < 0 ? 0 : static_cast<size_t>(index)};
        }
    }
    if (!choice) {
        return std::nullopt;
    }
    if (choice->FilterIndex < Filters.size()) {
        choice->FileName =
            WithDefaultExt(std::move(choice->FileName), Filters[choice->FilterIndex].Ext);
    }
    // A folder that cannot be kept only costs the next dialog its start there.
    const std::filesystem::path folder = choice->FileName.parent_path();
    if (!folder.empty()) {
        WriteSetting(kExportSection, kExportLastFolderKey, PathToText(folder));
    }
    return choice;
}

std::vector<RMsgBoxCall> TSystemconst::TakeMsgBoxCalls() {
    return std::exchange(msgBoxCalls_, {});
}

std::vector<RSaveDialogCall> TSystemconst::TakeSaveDialogCalls() {
    return std::exchange(saveDialogCalls_, {});
}

std::optional<std::filesystem::path> TSystemconst::OpenFileDialog(
    QWidget* Parent, std::span<const RExportFilter> Filters, std::u16string_view Caption) {
    const std::filesystem::path startFolder = SaveDialogFolder();
    if (scripted_) {
        openDialogCalls_.push_back({ExportFilterText(Filters),
                                    Filters.empty() ? std::u16string() : Filters.front().Ext,
                                    startFolder});
        if (openChoices_.empty()) {
            return std::nullopt;
        }
        std::optional<std::filesystem::path> choice = std::move(openChoices_.front());
        openChoices_.pop_front();
        return choice;
    }
    QStringList names;
    for (const RExportFilter& filter : Filters) {
        names.push_back(QtFilter(filter.Caption + u"|*." + filter.Ext));
    }
    QFileDialog dialog(Parent, ToQString(Caption));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(ToQString(PathToText(startFolder)));
    dialog.setNameFilters(names);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return TextToPath(FromQString(dialog.selectedFiles().constFirst()));
}

std::vector<RSaveDialogCall> TSystemconst::TakeOpenDialogCalls() {
    return std::exchange(openDialogCalls_, {});
}

}  // namespace mercaro

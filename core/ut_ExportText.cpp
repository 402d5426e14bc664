#include "core/ut_ExportText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

#include "core/ut_FileDescriptor.h"

namespace mercaro {

namespace {

std::string SystemReason(const std::string& what, const std::filesystem::path& file, int error) {
    return what + " '" + file.string() + "': " + std::strerror(error);
}

// Closes the descriptor and removes the half-written file unless the write went through.
class TTempFile {
public:
    explicit TTempFile(const std::filesystem::path& target) {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
            std::string name(1, '.');
            name.append(target.filename().string())
                .append(".tmp-")
                .append(std::to_string(::getpid()))
                .append("-")
                .append(std::to_string(counter.fetch_add(1)))
                .append("-")
                .append(std::to_string(random()));
            path_ = target;
            path_.replace_filename(name);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            throw EExportError(SystemReason("cannot create", target, errno));
        }
    }
    ~TTempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    [[nodiscard]] int Fd() const { return fd_; }
    [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
    // Closes the file; false with errno set when the data did not reach the disk.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void Committed() { committed_ = true; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    bool committed_ = false;
};

void WriteAll(int fd, std::string_view bytes, const std::filesystem::path& target) {
    if (!WriteAllBytes(fd, bytes)) {
        throw EExportError(SystemReason("cannot write", target, errno));
    }
}

bool IsWrittenInPlace(const struct stat& Info) {
    return S_ISFIFO(Info.st_mode) || S_ISCHR(Info.st_mode);
}

}  // namespace

std::optional<size_t> TExportTable::ExportFieldIndex(std::u16string_view FieldName) const {
    for (size_t i = 0; i < FieldNames.size(); ++i) {
        if (FieldNames[i] == FieldName) {
            return i;
        }
    }
    return std::nullopt;
}

std::u16string TExportTable::ExportFieldText(size_t Row, size_t Field) const {
    const TStringList& cells = Rows.at(Row);
    return Field < cells.size() ? cells[Field] : std::u16string();
}

std::u16string CleanExportCell(std::u16string_view Cell) {
    std::u16string out;
    out.reserve(Cell.size());
    for (const char16_t c : Cell) {
        if (c == u'\n') {
            continue;
        }
        out.push_back(c == u'\t' || c == u'\r' ? u' ' : c);
    }
    return out;
}

bool LooksLikeFormula(std::u16string_view Cell) {
    // Spreadsheets skip blanks and NULs in front of a formula and run it all the same; the
    // line feeds go with the cleaning.
    constexpr std::u16string_view kSkipped(u"\n \0\v\f\u0085\u2028\u2029", 8);
    const size_t first = Cell.find_first_not_of(kSkipped);
    return first != std::u16string_view::npos &&
           std::u16string_view(u"=+-@\t\r").find(Cell[first]) != std::u16string_view::npos;
}

std::u16string SpreadsheetExportCell(std::u16string_view Cell) {
    std::u16string out;
    out.reserve(Cell.size() + 1);
    if (LooksLikeFormula(Cell)) {
        out.push_back(u'\'');
    }
    for (const char16_t c : Cell) {
        switch (c) {
            case u'\n':
                break;
            case u'\t':
            case u'\r':
            case u'\v':
            case u'\f':
            case u'\u0085':
            case u'\u2028':
            case u'\u2029':
                out.push_back(u' ');
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

void AppendExportLine(std::u16string& Out, std::span<const std::u16string> Cells) {
    for (size_t i = 0; i < Cells.size(); ++i) {
        if (i > 0) {
            Out.push_back(u'\t');
        }
        Out += Cells[i];
    }
    Out += u"\r\n";
}

std::u16string BuildExportText(const TExportDataSet& DataSet, const TStringList& FieldNames,
                               const TStringList& Captions, TExportCells Cells) {
    if (FieldNames.size() != Captions.size()) {
        throw EExportError("the export has " + std::to_string(FieldNames.size()) + " fields but " +
                           std::to_string(Captions.size()) + " captions");
    }
    std::vector<size_t> columns;
    columns.reserve(FieldNames.size());
    for (const std::u16string& name : FieldNames) {
        const auto column = DataSet.ExportFieldIndex(name);
        if (!column) {
            throw EExportError("the table has no field '" + TextToUtf8(name) + "'");
        }
        columns.push_back(*column);
    }

    const auto clean = Cells == TExportCells::Spreadsheet ? SpreadsheetExportCell : CleanExportCell;
    std::u16string text;
    AppendExportLine(text, Captions);
    TStringList cells(columns.size());
    const size_t rows = DataSet.ExportRowCount();
    for (size_t row = 0; row < rows; ++row) {
        for (size_t i = 0; i < columns.size(); ++i) {
            cells[i] = clean(DataSet.ExportFieldText(row, columns[i]));
        }
        AppendExportLine(text, cells);
    }
    if (const std::u16string attribution = DataSet.ExportAttribution(); !attribution.empty()) {
        AppendExportLine(text, std::span(&attribution, 1));
    }
    return text;
}

std::string EncodeUtf16LeWithBom(std::u16string_view Text) {
    std::string bytes;
    bytes.reserve(2 + Text.size() * 2);
    bytes += "\xFF\xFE";
    for (const char16_t unit : Text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

bool ExportWritesInPlace(const std::filesystem::path& FileName) {
    struct stat info {};
    // Missing, or a link to nothing: a new file.
    if (::stat(FileName.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        return false;
    }
    if (IsWrittenInPlace(info)) {
        return true;
    }
    throw EExportError(
        "cannot write '" + FileName.string() + "': " +
        (S_ISDIR(info.st_mode) ? "it is a folder" : "it is no file, FIFO or character device"));
}

void WriteIntoPlace(const std::filesystem::path& FileName, std::string_view Bytes) {
    // Links followed, as a shell's redirection does (/dev/stdout); a FIFO waits for its reader.
    TFileDescriptor fd(::open(FileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0) {
        throw EExportError(SystemReason("cannot open", FileName, errno));
    }
    // What was opened is what is written: a regular file put there meanwhile is not.
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0 || !IsWrittenInPlace(info)) {
        throw EExportError("cannot write '" + FileName.string() +
                           "': it is no longer a FIFO or character device");
    }
    WriteAll(fd.Get(), Bytes, FileName);
    if (!fd.Close()) {
        throw EExportError(SystemReason("cannot write", FileName, errno));
    }
}

void WriteFileReplacing(const std::filesystem::path& FileName, std::string_view Bytes) {
    if (ExportWritesInPlace(FileName)) {
        WriteIntoPlace(FileName, Bytes);
        return;
    }
    TTempFile temp(FileName);
    WriteAll(temp.Fd(), Bytes, FileName);
    // A file that is replaced keeps its permissions; a new one gets the umask's.
    struct stat old {};
    if (::stat(FileName.c_str(), &old) == 0) {
        ::fchmod(temp.Fd(), old.st_mode & 07777);
    }
    if (::fsync(temp.Fd()) != 0) {
        throw EExportError(SystemReason("cannot write", FileName, errno));
    }
    if (!temp.Close()) {
        throw EExportError(SystemReason("cannot write", FileName, errno));
    }
    if (::rename(temp.Path().c_str(), FileName.c_str()) != 0) {
        throw EExportError(SystemReason("cannot replace", FileName, errno));
    }
    temp.Committed();
}

void ExportDataSetUnicode(const TExportDataSet& DataSet, const TStringList& FieldNames,
                          const TStringList& Captions, TExportCells Cells,
                          const std::filesystem::path& FileName) {
    WriteFileReplacing(FileName,
                       EncodeUtf16LeWithBom(BuildExportText(DataSet, FieldNames, Captions, Cells)));
}

void ExportDataSetUtf8(const TExportDataSet& DataSet, const TStringList& FieldNames,
                       const TStringList& Captions, TExportCells Cells,
                       const std::filesystem::path& FileName) {
    WriteFileReplacing(FileName, TextToUtf8(BuildExportText(DataSet, FieldNames, Captions, Cells)));
}

}  // namespace mercaro

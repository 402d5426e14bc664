#include "store/ut_ProjectCopy.h"

#include <string>
#include <system_error>

#include "store/ut_ProjectDatabase.h"
#include "store/ut_ProjectStore.h"

namespace mercaro::store {

void CopyProject(const std::filesystem::path& From, const std::filesystem::path& To) {
    std::error_code ignored;
    // Copying a project onto itself would empty it first.
    if (std::filesystem::equivalent(From, To, ignored)) {
        return;
    }
    // Opened as a project first: a file that is no project is refused before anything is
    // replaced. Create false: a missing source is no empty project.
    TDatabase source = TDatabase::OpenProject(From, false, {});
    std::filesystem::remove(To, ignored);
    try {
        TStatement copy = source.Prepare("VACUUM INTO ?1");
        copy.BindUtf8(1, To.string());
        copy.Run();
    } catch (const EProjectError& e) {
        std::filesystem::remove(To, ignored);
        throw EProjectError("project " + To.string() + ": cannot be written (" + e.what() + ")");
    }
}

}  // namespace mercaro::store

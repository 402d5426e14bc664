// The addresses and domains a harvest never reports: one entry a line in a UTF-8 text file,
// letter case ignored, blank lines and lines starting with "#" skipped.
//
//   info@example.com   that address
//   example.com        every address at example.com (not at its subdomains)
//   *.example.com      every address at example.com and at any of its subdomains
//
// The desktop keeps the list in the user's data folder ("DoNotContact.txt"); the command line
// reads the file named by --exclude-list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mercaro {

inline constexpr char kDoNotContactFileName[] = "DoNotContact.txt";

class TDoNotContactList {
public:
    // Lines that are no address and no domain (blanks inside, no dot, a "*" elsewhere) are
    // skipped; Skipped (when given) counts them.
    static TDoNotContactList Parse(std::string_view Text, size_t* Skipped = nullptr);
    // The file's list; an empty list when the file does not exist, nothing (and Error) when it
    // exists but cannot be read.
    static std::optional<TDoNotContactList> Load(const std::filesystem::path& File,
                                                 std::string* Error = nullptr);

    [[nodiscard]] bool Matches(std::u16string_view Address) const;
    [[nodiscard]] bool Empty() const {
        return addresses_.empty() && domains_.empty() && withSubdomains_.empty();
    }

private:
    std::unordered_set<std::u16string> addresses_;
    std::unordered_set<std::u16string> domains_;
    std::unordered_set<std::u16string> withSubdomains_;
};

// Adds Entries (one a line) to the end of File, making the file and its folder when missing.
// False, with Error, when it cannot be written.
bool AppendToDoNotContactList(const std::filesystem::path& File,
                              const std::vector<std::u16string>& Entries,
                              std::string* Error = nullptr);

}  // namespace mercaro

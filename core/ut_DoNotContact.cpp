#include "core/ut_DoNotContact.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

// A domain as an entry may name it: labels of letters, digits, "-" and "_" (and any non-ASCII,
// for names written in their own script), separated by single dots.
bool IsDomain(std::u16string_view Text) {
    if (Text.empty() || Text.front() == u'.' || Text.back() == u'.' ||
        Text.find(u'.') == std::u16string_view::npos ||
        Text.find(u"..") != std::u16string_view::npos) {
        return false;
    }
    for (const char16_t c : Text) {
        const bool ascii = c < 0x80;
        const bool allowed = !ascii || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                             c == u'-' || c == u'_' || c == u'.';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace

TDoNotContactList TDoNotContactList::Parse(std::string_view Text, size_t* Skipped) {
    TDoNotContactList list;
    size_t skipped = 0;
    // A list saved by a Windows editor starts with a byte-order mark.
    if (Text.starts_with("\xEF\xBB\xBF")) {
        Text.remove_prefix(3);
    }
    while (!Text.empty()) {
        const size_t end = Text.find('\n');
        const std::string_view line = Text.substr(0, end);
        Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
        const std::u16string entry = AsciiLowerCase(TrimText(Utf8ToText(line)));
        if (entry.empty() || entry.starts_with(u'#')) {
            continue;
        }
        const size_t at = entry.find(u'@');
        if (at != std::u16string::npos) {
            if (at > 0 && entry.find(u'@', at + 1) == std::u16string::npos &&
                IsDomain(std::u16string_view(entry).substr(at + 1))) {
                list.addresses_.insert(entry);
                continue;
            }
        } else if (entry.starts_with(u"*.") && IsDomain(std::u16string_view(entry).substr(2))) {
            list.withSubdomains_.insert(entry.substr(2));
            continue;
        } else if (IsDomain(entry)) {
            list.domains_.insert(entry);
            continue;
        }
        ++skipped;
    }
    if (Skipped != nullptr) {
        *Skipped = skipped;
    }
    return list;
}

std::optional<TDoNotContactList> TDoNotContactList::Load(const std::filesystem::path& File,
                                                         std::string* Error) {
    std::error_code code;
    if (!std::filesystem::exists(File, code) && !code) {
        return TDoNotContactList();
    }
    std::ifstream in(File, std::ios::binary);
    std::ostringstream bytes;
    if (in && !std::filesystem::is_directory(File, code)) {
        bytes << in.rdbuf();
    }
    if (!in || std::filesystem::is_directory(File, code)) {
        if (Error != nullptr) {
            *Error = "cannot read the do-not-contact list '" + File.string() + "'";
        }
        return std::nullopt;
    }
    return Parse(bytes.str());
}

bool TDoNotContactList::Matches(std::u16string_view Address) const {
    if (Empty()) {
        return false;
    }
    const std::u16string address = AsciiLowerCase(TrimText(Address));
    if (addresses_.contains(address)) {
        return true;
    }
    const size_t at = address.rfind(u'@');
    if (at == std::u16string::npos) {
        return false;
    }
    std::u16string_view domain = std::u16string_view(address).substr(at + 1);
    if (domains_.contains(std::u16string(domain))) {
        return true;
    }
    // The domain itself, then each parent: "a.b.example.com", "b.example.com", "example.com", …
    while (!domain.empty()) {
        if (withSubdomains_.contains(std::u16string(domain))) {
            return true;
        }
        const size_t dot = domain.find(u'.');
        if (dot == std::u16string_view::npos) {
            break;
        }
        domain.remove_prefix(dot + 1);
    }
    return false;
}

bool AppendToDoNotContactList(const std::filesystem::path& File,
                              const std::vector<std::u16string>& Entries, std::string* Error) {
    std::error_code code;
    if (File.has_parent_path()) {
        std::filesystem::create_directories(File.parent_path(), code);
    }
    std::string text;
    // A list last saved by hand may lack its final line end: the first entry must not join it.
    if (std::ifstream last(File, std::ios::binary | std::ios::ate); last && last.tellg() > 0) {
        last.seekg(-1, std::ios::end);
        if (last.get() != '\n') {
            text += '\n';
        }
    }
    for (const std::u16string& entry : Entries) {
        text += TextToUtf8(TrimText(entry));
        text += '\n';
    }
    std::ofstream out(File, std::ios::binary | std::ios::app);
    out << text;
    out.flush();
    if (!out) {
        if (Error != nullptr) {
            *Error = "cannot write the do-not-contact list '" + File.string() + "'";
        }
        return false;
    }
    return true;
}

}  // namespace mercaro

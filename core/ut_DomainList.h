// Lists of domains read from the program's data files and the user's own: the disposable-mail
// services of `verify`, the sites a company search leaves out. One domain a line, "#" starts
// a comment. A domain on the list covers its subdomains. Also the registrable domain of a
// host by the public suffix list, which tells which hosts belong to one owner.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace mercaro {

class TDomainList {
public:
    // One domain a line, "#" starts a comment; a missing file adds nothing.
    void AddFile(const std::filesystem::path& File);
    void Add(std::string_view Domain);
    // True for a domain on the list and for any subdomain of one, ASCII case-blind.
    [[nodiscard]] bool Contains(std::string_view Domain) const;
    [[nodiscard]] size_t Size() const { return domains_.size(); }

private:
    std::set<std::string, std::less<>> domains_;
};

// The registrable domain of Host by the public suffix list (libpsl's built-in one, private
// suffixes included): "shop.x.com" and "www.x.com" give "x.com", "a.x.co.uk" "x.co.uk". In
// lower case, without a trailing dot; an IP address, a public suffix itself or a name the
// list cannot place gives the host as it stands (lower case).
std::string RegistrableDomain(std::string_view Host);

}  // namespace mercaro

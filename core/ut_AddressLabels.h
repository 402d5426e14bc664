// What a harvested address is, beside where it was found: a role account that reaches a
// department rather than a person ("info@", "sales@"), an address at a free-mail provider
// rather than at a company's own domain, and whether it sits at the site's own domain.
//
// The role names are few and settled, so they live in code; the free-mail providers change
// and are many, so they ship as data (kFreemailFileName, one domain a line) that a user or a
// packager can extend without a build.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace mercaro {

inline constexpr char kFreemailFileName[] = "FreemailDomains.txt";

// True when the part before "@" is, letter case ignored, one of the role names as a whole:
// "Info@example.com" is, "information@example.com" and "info.smith@example.com" are not.
bool IsRoleAddress(std::u16string_view Address);

// The part after the last "@", lower-cased, without a trailing dot; empty without an "@".
std::u16string AddressDomain(std::u16string_view Address);

// True when the address's domain is the website's host, or a parent or child domain of it,
// a leading "www." ignored on both and letter case ignored: for the site "www.example.com"
// the addresses at example.com, sales.example.com and (for the site shop.example.com)
// example.com are; those at example.com.evil.example or myexample.com are not. False when
// either side has no domain.
bool IsSameDomain(std::u16string_view Address, std::u16string_view Website);

class TFreemailList {
public:
    // One domain a line, UTF-8, letter case ignored; blank lines and lines starting with "#"
    // are skipped, as is anything after the domain on its line.
    static TFreemailList Parse(std::string_view Text);
    // The file's list; an empty list (no address is free-mail) when the file is missing or
    // cannot be read.
    static TFreemailList Load(const std::filesystem::path& File);

    // True when the address's domain is one of the list exactly: "gmail.com.evil.example"
    // and "notgmail.com" are not "gmail.com".
    [[nodiscard]] bool Contains(std::u16string_view Address) const;
    [[nodiscard]] size_t Size() const { return domains_.size(); }

private:
    std::unordered_set<std::u16string> domains_;
};

// The labels of one address as the exports write them.
struct RAddressLabels {
    bool Role = false;
    bool Freemail = false;
    bool SameDomain = false;

    bool operator==(const RAddressLabels&) const = default;
};

RAddressLabels LabelAddress(std::u16string_view Address, std::u16string_view Website,
                            const TFreemailList& Freemail);

}  // namespace mercaro

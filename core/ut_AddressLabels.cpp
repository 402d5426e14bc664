#include "core/ut_AddressLabels.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/ut_Text.h"
#include "core/ut_UrlHelper.h"

namespace mercaro {

namespace {

// Mailboxes that reach a function of a company, not one person: the names companies use
// most for them in the languages their sites are written in most.
constexpr std::u16string_view kRoleNames[] = {
    u"info",          u"sales",     u"export",          u"contact",    u"contacts",   u"admin",
    u"administrator", u"support",   u"office",          u"service",    u"services",   u"hr",
    u"jobs",          u"careers",   u"recruitment",     u"press",      u"media",      u"pr",
    u"marketing",     u"enquiries", u"enquiry",         u"inquiries",  u"inquiry",    u"hello",
    u"mail",          u"webmaster", u"postmaster",      u"hostmaster", u"abuse",      u"noreply",
    u"no-reply",      u"billing",   u"accounts",        u"accounting", u"finance",    u"help",
    u"helpdesk",      u"team",      u"orders",          u"order",      u"purchasing", u"import",
    u"trade",         u"business",  u"customerservice", u"kontakt",    u"vertrieb",   u"verkauf",
    u"contacto",      u"ventas",    u"vendas",          u"commercial", u"reception",  u"privacy",
    u"legal",
};

std::u16string_view WithoutWww(std::u16string_view Host) {
    if (Host.starts_with(u"www.")) {
        Host.remove_prefix(4);
    }
    return Host;
}

// Inner is Outer or a subdomain of it; Outer must itself be a domain (hold a dot), so that
// no address at a bare top-level name matches every site below it.
bool IsWithin(std::u16string_view Inner, std::u16string_view Outer) {
    if (Outer.find(u'.') == std::u16string_view::npos) {
        return false;
    }
    if (Inner == Outer) {
        return true;
    }
    return Inner.size() > Outer.size() && Inner.ends_with(Outer) &&
           Inner[Inner.size() - Outer.size() - 1] == u'.';
}

}  // namespace

bool IsRoleAddress(std::u16string_view Address) {
    const size_t at = Address.rfind(u'@');
    if (at == std::u16string_view::npos) {
        return false;
    }
    const std::u16string local = AsciiLowerCase(TrimText(Address.substr(0, at)));
    return std::find(std::begin(kRoleNames), std::end(kRoleNames), local) != std::end(kRoleNames);
}

std::u16string AddressDomain(std::u16string_view Address) {
    const size_t at = Address.rfind(u'@');
    if (at == std::u16string_view::npos) {
        return {};
    }
    std::u16string domain = AsciiLowerCase(TrimText(Address.substr(at + 1)));
    while (!domain.empty() && domain.back() == u'.') {
        domain.pop_back();
    }
    return domain;
}

bool IsSameDomain(std::u16string_view Address, std::u16string_view Website) {
    const std::u16string domain = AddressDomain(Address);
    std::u16string host = AsciiLowerCase(TrimText(GetUrlHost(TrimText(Website))));
    while (!host.empty() && host.back() == u'.') {
        host.pop_back();
    }
    const std::u16string_view a = WithoutWww(domain);
    const std::u16string_view s = WithoutWww(host);
    if (a.empty() || s.empty()) {
        return false;
    }
    return IsWithin(a, s) || IsWithin(s, a);
}

TFreemailList TFreemailList::Parse(std::string_view Text) {
    TFreemailList list;
    if (Text.starts_with("\xEF\xBB\xBF")) {
        Text.remove_prefix(3);
    }
    while (!Text.empty()) {
        const size_t end = Text.find('\n');
        std::string_view line = Text.substr(0, end);
        Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
        const size_t blank = line.find_first_of(" \t\r#");
        const std::string_view first = line.substr(0, blank);
        if (first.empty()) {
            continue;
        }
        std::u16string domain = AsciiLowerCase(Utf8ToText(first));
        while (!domain.empty() && domain.back() == u'.') {
            domain.pop_back();
        }
        if (!domain.empty()) {
            list.domains_.insert(std::move(domain));
        }
    }
    return list;
}

TFreemailList TFreemailList::Load(const std::filesystem::path& File) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(File, error)) {
        return {};
    }
    std::ifstream in(File, std::ios::binary);
    if (!in) {
        return {};
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Parse(text);
}

bool TFreemailList::Contains(std::u16string_view Address) const {
    const std::u16string domain = AddressDomain(Address);
    return !domain.empty() && domains_.contains(domain);
}

RAddressLabels LabelAddress(std::u16string_view Address, std::u16string_view Website,
                            const TFreemailList& Freemail) {
    return {.Role = IsRoleAddress(Address),
            .Freemail = Freemail.Contains(Address),
            .SameDomain = IsSameDomain(Address, Website)};
}

}  // namespace mercaro

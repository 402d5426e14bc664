#include "core/ut_DomainList.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <fstream>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

std::string Trimmed(std::string_view Text) {
    const size_t first = Text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = Text.find_last_not_of(" \t\r\n");
    return std::string(Text.substr(first, last - first + 1));
}

std::string WithoutTrailingDots(std::string Domain) {
    while (!Domain.empty() && Domain.back() == '.') {
        Domain.pop_back();
    }
    return Domain;
}

}  // namespace

void TDomainList::AddFile(const std::filesystem::path& File) {
    std::ifstream in(File);
    std::string line;
    while (std::getline(in, line)) {
        const size_t comment = line.find('#');
        Add(Trimmed(std::string_view(line).substr(0, comment)));
    }
}

void TDomainList::Add(std::string_view Domain) {
    std::string domain = WithoutTrailingDots(AsciiLowerCase(Trimmed(Domain)));
    if (!domain.empty()) {
        domains_.insert(std::move(domain));
    }
}

bool TDomainList::Contains(std::string_view Domain) const {
    const std::string domain = WithoutTrailingDots(AsciiLowerCase(Domain));
    std::string_view rest = domain;
    while (!rest.empty()) {
        if (domains_.contains(rest)) {
            return true;
        }
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    return false;
}

std::string RegistrableDomain(std::string_view Host) {
    std::string host = WithoutTrailingDots(AsciiLowerCase(Host));
    in6_addr address{};
    if (host.empty() || ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
        ::inet_pton(AF_INET6, host.c_str(), &address) == 1) {
        return host;
    }
    const psl_ctx_t* psl = psl_builtin();
    const char* domain = psl != nullptr ? psl_registrable_domain(psl, host.c_str()) : nullptr;
    return domain != nullptr ? std::string(domain) : host;
}

}  // namespace mercaro

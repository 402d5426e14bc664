// The team store's answers as a harvest is read from them, from a store that other programs
// may share: input is the three answers (harvest, sites, addresses) apart by form feeds, rows
// by line feeds, cells by tabs. Either ETeamError refuses them, or every site row is one site
// in the answer's order with its texts, and every address is in the site its row names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"
#include "team/ut_TeamStore.h"

namespace {

using mercaro::team::TStoreRows;

std::vector<std::string_view> Split(std::string_view Text, char Separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t end = Text.find(Separator);
        parts.push_back(Text.substr(0, end));
        if (end == std::string_view::npos) {
            return parts;
        }
        Text.remove_prefix(end + 1);
    }
}

TStoreRows Rows(std::string_view Answer) {
    TStoreRows rows;
    if (Answer.empty()) {
        return rows;
    }
    for (const std::string_view line : Split(Answer, '\n')) {
        std::vector<std::string>& row = rows.emplace_back();
        for (const std::string_view cell : Split(line, '\t')) {
            row.emplace_back(cell);
        }
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    std::vector<std::string_view> answers = Split(fuzz::Bytes(Data, Size), '\f');
    answers.resize(3);
    const TStoreRows harvest = Rows(answers[0]);
    const TStoreRows sites = Rows(answers[1]);
    const TStoreRows addresses = Rows(answers[2]);
    store::RStoredHarvest read;
    try {
        read = team::HarvestFromAnswers(harvest, sites, addresses);
    } catch (const team::ETeamError&) {
        return 0;
    }
    fuzz::Require(read.Name == Utf8ToText(harvest.at(0).at(1)), "the harvest's name is read");
    fuzz::Require(read.Sites.size() == sites.size(), "one site a row");
    size_t found = 0;
    for (size_t i = 0; i < read.Sites.size(); ++i) {
        const store::RStoredSite& site = read.Sites[i];
        fuzz::Require(
            site.Site == Utf8ToText(sites[i][0]) && site.Reason == Utf8ToText(sites[i][4]),
            "a site's texts are its row's");
        fuzz::Require(site.Position == std::stoll(sites[i][5]), "the position is the row's");
        found += site.Addresses.size();
    }
    fuzz::Require(found <= addresses.size(), "one address a row at most");
    for (const store::RStoredSite& site : read.Sites) {
        for (const store::RStoredAddress& address : site.Addresses) {
            bool named = false;
            for (const std::vector<std::string>& row : addresses) {
                named = named ||
                        (Utf8ToText(row[0]) == site.Site && Utf8ToText(row[1]) == address.Address);
            }
            fuzz::Require(named, "an address is in the site its row names");
        }
    }
    return 0;
}

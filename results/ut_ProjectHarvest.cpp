#include "results/ut_ProjectHarvest.h"

#include <utility>

#include "core/ut_Text.h"
#include "harvest/ut_SiteList.h"

namespace mercaro {

std::u16string ProjectSiteKey(const TEmailGrid& Grid, int32_t Row) {
    const std::u16string website(TrimText(Grid.Cell(TEmailGrid::kWebsiteCol, Row)));
    return website.empty() ? u"#" + IntToText(Row) : SiteKey(website);
}

THarvestRecorder::THarvestRecorder(store::TProjectWriter& Writer, int64_t HarvestId,
                                   std::vector<std::u16string> SiteKeys, TFreemailList Freemail)
    : writer_(&Writer),
      harvestId_(HarvestId),
      siteKeys_(std::move(SiteKeys)),
      freemail_(std::move(Freemail)) {}

THarvestRecorder THarvestRecorder::BeginNew(store::TProjectWriter& Writer, const TEmailGrid& Grid,
                                            TFreemailList Freemail) {
    std::vector<std::u16string> keys;
    std::vector<store::RStoredSite> sites;
    for (int32_t row = 1; row <= Grid.DataRowCount(); ++row) {
        keys.push_back(ProjectSiteKey(Grid, row));
        store::RStoredSite& site = sites.emplace_back();
        site.Site = keys.back();
        site.Website = Grid.Cell(TEmailGrid::kWebsiteCol, row);
        site.Company = Grid.Cell(TEmailGrid::kTitleCol, row);
        site.Position = row;
    }
    const int64_t id = Writer.BeginHarvest(sites);
    return THarvestRecorder(Writer, id, std::move(keys), std::move(Freemail));
}

void THarvestRecorder::Record(const THarvestEvent& Event, int32_t Row, const TEmailGrid& Grid) {
    if (Row < 1 || static_cast<size_t>(Row) > siteKeys_.size()) {
        return;
    }
    const std::u16string& site = siteKeys_[static_cast<size_t>(Row - 1)];
    if (const auto* state = std::get_if<RHarvestRowState>(&Event)) {
        if (state->State == THarvestRowState::Extracting) {
            writer_->BeginSite(harvestId_, site);
        } else if (state->State == THarvestRowState::Finished ||
                   state->State == THarvestRowState::Failed) {
            const TEmailGrid::ROutcome outcome = Grid.RowOutcome(Row);
            writer_->EndSite(harvestId_, site, outcome.State, outcome.Reason);
        }
    } else if (const auto* find = std::get_if<RHarvestAddress>(&Event);
               find != nullptr && find->Kind != TFindKind::Email) {
        writer_->AddFind(harvestId_, site,
                         {.Kind = find->Kind, .Value = find->Address, .Page = find->Page});
    } else if (const auto* address = std::get_if<RHarvestAddress>(&Event)) {
        const RAddressLabels labels =
            LabelAddress(address->Address, Grid.Cell(TEmailGrid::kWebsiteCol, Row), freemail_);
        store::RStoredAddress stored;
        stored.Address = address->Address;
        stored.Page = address->Page;
        stored.Role = labels.Role;
        stored.Freemail = labels.Freemail;
        stored.SameDomain = labels.SameDomain;
        writer_->AddAddress(harvestId_, site, stored);
    }
}

std::vector<int32_t> FillGrid(const store::RStoredHarvest& Harvest, TUnfinishedSite Unfinished,
                              TEmailGrid& Grid) {
    std::vector<int32_t> unfinished;
    for (const store::RStoredSite& site : Harvest.Sites) {
        const std::u16string code = IntToText(site.Position);
        const bool ended = site.State != store::kSitePending && site.State != store::kSiteStopped;
        if (!ended && Unfinished == TUnfinishedSite::Crawl) {
            unfinished.push_back(Grid.AddRow(code, site.Company, site.Website));
            continue;
        }
        std::vector<TEmailGrid::RAddressEntry> addresses;
        addresses.reserve(site.Addresses.size());
        for (const store::RStoredAddress& address : site.Addresses) {
            addresses.push_back({.Address = address.Address,
                                 .Page = address.Page,
                                 .Labels = {.Role = address.Role,
                                            .Freemail = address.Freemail,
                                            .SameDomain = address.SameDomain}});
        }
        std::vector<RFind> others;
        others.reserve(site.Finds.size());
        for (const store::RStoredFind& find : site.Finds) {
            others.push_back(
                {.Kind = find.Kind, .Value = find.Value, .Page = find.Page, .Labels = {}});
        }
        const int32_t row =
            Grid.AddEndedRow(code, site.Company, site.Website, addresses,
                             ended ? site.State : store::kSiteStopped, site.Reason, others);
        if (!ended) {
            unfinished.push_back(row);
        }
    }
    return unfinished;
}

std::vector<std::u16string> StoredSiteKeys(const store::RStoredHarvest& Harvest) {
    std::vector<std::u16string> keys;
    keys.reserve(Harvest.Sites.size());
    for (const store::RStoredSite& site : Harvest.Sites) {
        keys.push_back(site.Site);
    }
    return keys;
}

}  // namespace mercaro

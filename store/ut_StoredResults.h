// A harvest as a results store keeps it: its sites in input order, each with its state and the
// addresses found there in order of discovery, with their labels. Both stores produce it and
// `mercaro export` writes it in the export formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mercaro::store {
struct RStoredAddress {
    std::u16string Address;
    std::u16string Page;
    bool Role = false;
    bool Freemail = false;
    bool SameDomain = false;
};
struct RStoredSite {
    std::u16string Site;
    std::u16string Website;
    std::u16string Company;
    std::u16string State;
    std::u16string Reason;
    int32_t Position = 0;
    std::vector<RStoredAddress> Addresses;
};  // in found_order
struct RStoredHarvest {
    int64_t Id = 0;
    std::u16string Name;
    bool Finished = false;
    std::vector<RStoredSite> Sites;
};  // in position order
}  // namespace mercaro::store

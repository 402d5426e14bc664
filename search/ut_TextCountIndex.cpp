#include "search/ut_TextCountIndex.h"

#include <functional>
#include <stdexcept>
#include <utility>

namespace mercaro {

namespace {

constexpr size_t kFirstCapacity = 64;

}  // namespace

uint64_t TTextCountIndex::HashOf(std::u16string_view Text) {
    return std::hash<std::u16string_view>{}(Text);
}

size_t TTextCountIndex::Find(std::u16string_view Text, uint64_t Hash) const {
    if (slots_.empty()) {
        return kNotFound;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t slot = Hash & mask; slots_[slot].Count != 0; slot = (slot + 1) & mask) {
        if (slots_[slot].Hash == Hash && texts_[slots_[slot].Text] == Text) {
            return slot;
        }
    }
    return kNotFound;
}

size_t TTextCountIndex::SlotOfText(uint32_t Text) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = hashes_[Text] & mask;
    while (slots_[slot].Text != Text || slots_[slot].Count == 0) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

bool TTextCountIndex::Contains(std::u16string_view Text) const {
    return Find(Text, HashOf(Text)) != kNotFound;
}

uint32_t TTextCountIndex::Count(std::u16string_view Text) const {
    const size_t slot = Find(Text, HashOf(Text));
    return slot == kNotFound ? 0 : slots_[slot].Count;
}

void TTextCountIndex::Add(std::u16string_view Text) {
    const uint64_t hash = HashOf(Text);
    if (const size_t slot = Find(Text, hash); slot != kNotFound) {
        ++slots_[slot].Count;
        return;
    }
    if (texts_.size() >= UINT32_MAX) {
        throw std::length_error("text index full");
    }
    if ((texts_.size() + 1) * 2 > slots_.size()) {
        Grow();
    }
    const size_t mask = slots_.size() - 1;
    size_t slot = hash & mask;
    while (slots_[slot].Count != 0) {
        slot = (slot + 1) & mask;
    }
    texts_.emplace_back(Text);
    hashes_.push_back(hash);
    slots_[slot] = {hash, static_cast<uint32_t>(texts_.size() - 1), 1};
}

void TTextCountIndex::Remove(std::u16string_view Text) {
    const size_t slot = Find(Text, HashOf(Text));
    if (slot == kNotFound || --slots_[slot].Count > 0) {
        return;
    }
    // The last text takes the place of the one that goes, so the list stays dense.
    const uint32_t gone = slots_[slot].Text;
    const auto last = static_cast<uint32_t>(texts_.size() - 1);
    EraseSlot(slot);
    if (gone != last) {
        slots_[SlotOfText(last)].Text = gone;
        texts_[gone] = std::move(texts_[last]);
        hashes_[gone] = hashes_[last];
    }
    texts_.pop_back();
    hashes_.pop_back();
}

void TTextCountIndex::Clear() {
    slots_.clear();
    texts_.clear();
    hashes_.clear();
}

void TTextCountIndex::Grow() {
    std::vector<TSlot> old = std::exchange(
        slots_, std::vector<TSlot>(slots_.empty() ? kFirstCapacity : slots_.size() * 2));
    const size_t mask = slots_.size() - 1;
    for (const TSlot& entry : old) {
        if (entry.Count == 0) {
            continue;
        }
        size_t slot = entry.Hash & mask;
        while (slots_[slot].Count != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = entry;
    }
}

// Backward-shift deletion: the entries after the hole move up when their home slot allows,
// so that no probe ever stops early at the hole.
void TTextCountIndex::EraseSlot(size_t Slot) {
    const size_t mask = slots_.size() - 1;
    size_t hole = Slot;
    for (size_t next = (hole + 1) & mask; slots_[next].Count != 0; next = (next + 1) & mask) {
        const size_t home = slots_[next].Hash & mask;
        // The entry stays when its home lies cyclically in (hole, next].
        const bool stays =
            hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!stays) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = {};
}

}  // namespace mercaro

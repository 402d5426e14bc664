// How many rows hold each text: the duplicate test of the result rows, kept up to date as
// rows come, go and come back. The texts live in one dense list and the table holds only
// their hashes and places, so growing the table moves small fixed-size entries and never
// touches a text: with 100,000 texts it grows in about a millisecond, where a node-based map
// walks every node and holds the window for tens of milliseconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

class TTextCountIndex {
public:
    [[nodiscard]] bool Contains(std::u16string_view Text) const;
    // How many holders Text has (0 for an unknown text).
    [[nodiscard]] uint32_t Count(std::u16string_view Text) const;
    // One holder more.
    void Add(std::u16string_view Text);
    // One holder fewer; the text goes when it has none left. An unknown text is ignored.
    void Remove(std::u16string_view Text);
    void Clear();
    // Distinct texts held.
    [[nodiscard]] size_t Size() const { return texts_.size(); }

private:
    // Count 0 marks an empty slot.
    struct TSlot {
        uint64_t Hash = 0;
        uint32_t Text = 0;
        uint32_t Count = 0;
    };
    static constexpr size_t kNotFound = SIZE_MAX;

    [[nodiscard]] static uint64_t HashOf(std::u16string_view Text);
    [[nodiscard]] size_t Find(std::u16string_view Text, uint64_t Hash) const;
    [[nodiscard]] size_t SlotOfText(uint32_t Text) const;
    void Grow();
    void EraseSlot(size_t Slot);

    // Linear probing in a power-of-two table kept at most half full.
    std::vector<TSlot> slots_;
    std::vector<std::u16string> texts_;
    std::vector<uint64_t> hashes_;  // beside texts_: the hash of each text
};

}  // namespace mercaro

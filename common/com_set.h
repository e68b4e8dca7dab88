// COM numbers and the COM map. The bridge serves COM1 to COM1024; the GUI works with COM1 to
// COM256. The COM map is 128 bytes in which bit b of byte n stands for COM 8n + b + 1 (the same
// bits as 32 little-endian words with COM1 in bit 0 of the first); the GUI's map is its first 32
// bytes.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace com {

constexpr int NUMBER_MIN = 1;
constexpr int NUMBER_MAX = 1024;
constexpr int GUI_NUMBER_MAX = 256;
constexpr size_t MAP_SIZE = NUMBER_MAX / 8;         // 128
constexpr size_t GUI_MAP_SIZE = GUI_NUMBER_MAX / 8; // 32

constexpr bool number_ok(int n) { return n >= NUMBER_MIN && n <= NUMBER_MAX; }

class ComSet {
public:
    // false (and nothing changes) for a number outside 1 to 1024.
    bool add(int n);
    void remove(int n);
    bool contains(int n) const;
    bool empty() const { return bits_.none(); }
    size_t count() const { return bits_.count(); }
    // The members in ascending order.
    std::vector<int> numbers() const;

    // Writes the first `size` bytes of the map (at most MAP_SIZE; COM numbers beyond them are
    // left out).
    void to_map(uint8_t* out, size_t size = MAP_SIZE) const;
    // The set of a map of `size` bytes (MAP_SIZE, or fewer for the GUI's map); bytes beyond
    // MAP_SIZE are ignored.
    static ComSet from_map(const uint8_t* map, size_t size);

    bool operator==(const ComSet&) const = default;

private:
    std::bitset<NUMBER_MAX> bits_;
};

} // namespace com

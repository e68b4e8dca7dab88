// COM sets and the COM map (see com_set.h).
#include "com_set.h"

namespace com {

bool ComSet::add(int n)
{
    if (!number_ok(n))
        return false;
    // COM n is bit n - 1, so COM1024 is bit 1023. The range check must come first, because set()
    // throws beyond the last bit.
    bits_.set(size_t(n - 1));
    return true;
}

void ComSet::remove(int n)
{
    if (number_ok(n))
        bits_.reset(size_t(n - 1));
}

bool ComSet::contains(int n) const { return number_ok(n) && bits_.test(size_t(n - 1)); }

std::vector<int> ComSet::numbers() const
{
    std::vector<int> out;
    for (int n = NUMBER_MIN; n <= NUMBER_MAX; ++n)
        if (bits_.test(size_t(n - 1)))
            out.push_back(n);
    return out;
}

void ComSet::to_map(uint8_t* out, size_t size) const
{
    if (size > MAP_SIZE)
        size = MAP_SIZE;
    // Bytes are built whole, so old content of `out` does not matter. COM10 is bit 9: byte 1, bit
    // 1, value 0x02.
    for (size_t byte = 0; byte < size; ++byte) {
        uint8_t v = 0;
        for (size_t bit = 0; bit < 8; ++bit)
            if (bits_.test(8 * byte + bit))
                v = uint8_t(v | (1u << bit));
        out[byte] = v;
    }
}

ComSet ComSet::from_map(const uint8_t* map, size_t size)
{
    ComSet s;
    if (size > MAP_SIZE)
        size = MAP_SIZE;
    // The inverse of to_map(): byte 31, bit 7 gives bit 255, which is COM256, the last of a
    // 32-byte map.
    for (size_t byte = 0; byte < size; ++byte)
        for (size_t bit = 0; bit < 8; ++bit)
            if (map[byte] & (1u << bit))
                s.bits_.set(8 * byte + bit);
    return s;
}

} // namespace com

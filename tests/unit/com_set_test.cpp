// COM sets and the 128-byte COM map (COM1 = bit 0 of byte 0), and the GUI's 32-byte part of it.
#include "com_set.h"

#include <gtest/gtest.h>

#include <array>

using com::ComSet;

TEST(ComSet, LimitsAndMembers)
{
    ComSet s;
    for (int n : { 0, -1, 1025 })
        EXPECT_FALSE(s.add(n)) << n;
    for (int n : { 1024, 1, 9, 256, 257 })
        EXPECT_TRUE(s.add(n)) << n;
    EXPECT_EQ(s.numbers(), (std::vector<int> { 1, 9, 256, 257, 1024 }));
    EXPECT_TRUE(s.contains(9));
    EXPECT_FALSE(s.contains(0));
    EXPECT_FALSE(s.contains(1025));
    s.remove(9);
    s.remove(5000);
    EXPECT_EQ(s.count(), 4u);
}

TEST(ComSet, MapBytesBothWays)
{
    ComSet s;
    for (int n : { 1, 9, 16, 256, 257, 1024 })
        s.add(n);
    std::array<uint8_t, com::MAP_SIZE> map;
    map.fill(0xEE);
    s.to_map(map.data());
    EXPECT_EQ(map[0], 0x01); // COM1
    EXPECT_EQ(map[1], 0x81); // COM9 and COM16
    EXPECT_EQ(map[2], 0x00);
    EXPECT_EQ(map[31], 0x80);  // COM256
    EXPECT_EQ(map[32], 0x01);  // COM257
    EXPECT_EQ(map[127], 0x80); // COM1024
    EXPECT_EQ(ComSet::from_map(map.data(), map.size()), s);

    // The GUI's map covers COM1 to COM256 only.
    std::array<uint8_t, com::GUI_MAP_SIZE + 1> gui;
    gui.fill(0xEE);
    s.to_map(gui.data(), com::GUI_MAP_SIZE);
    EXPECT_EQ(gui.back(), 0xEE) << "nothing written past the size asked for";
    EXPECT_EQ(ComSet::from_map(gui.data(), com::GUI_MAP_SIZE).numbers(), (std::vector<int> { 1, 9, 16, 256 }));

    std::array<uint8_t, com::MAP_SIZE + 4> longer {};
    longer.fill(0xFF);
    EXPECT_EQ(ComSet::from_map(longer.data(), longer.size()).count(), 1024u) << "bytes past the map are ignored";
}

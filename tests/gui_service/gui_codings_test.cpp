// The box setting codings of the engine's request service: the packed serial settings word, the
// console bits and the settings table.
#include "gui_setting_codings.h"

#include <string>

#include <gtest/gtest.h>

using namespace guiwire;

TEST(GuiSerialWord, PacksFieldsAndRefusesCodesThatSpill)
{
    // The data bits code 3 fills the lowest bits and the flow code 1 lands on bit 8: 0x100 + 3 =
    // 0x103.
    EXPECT_EQ(pack_serial_word({ 3, 0, 0, 1, 0 }), 0x103u);
    SerialCodes all { 3, 1, 4, 3, 3 };
    ASSERT_TRUE(serial_codes_fit(all));
    SerialCodes back = unpack_serial_word(pack_serial_word(all));
    EXPECT_EQ(back.data_bits, 3u);
    EXPECT_EQ(back.stop_bits, 1u);
    EXPECT_EQ(back.parity, 4u);
    EXPECT_EQ(back.flow, 3u);
    EXPECT_EQ(back.interface, 3u);
    // Codes that the reads could not give back unchanged.
    EXPECT_FALSE(serial_codes_fit({ 8, 0, 0, 0, 0 }));
    // Each line pushes one field past its limit and leaves the others at 0. The refused values 8,
    // 2, 8, 4 and 4 are the first that no longer fit in 3, 1, 3, 2 and 2 bits.
    EXPECT_FALSE(serial_codes_fit({ 0, 2, 0, 0, 0 }));
    EXPECT_FALSE(serial_codes_fit({ 0, 0, 8, 0, 0 }));
    EXPECT_FALSE(serial_codes_fit({ 0, 0, 0, 4, 0 }));
    EXPECT_FALSE(serial_codes_fit({ 0, 0, 0, 0, 4 }));
}

TEST(GuiConsoleBits, MapsGuiBitsToBoxBitsKeepingTheRest)
{
    // GUI bits 0, 1 and 2 go to box bits 0, 1 and 3, so 7 becomes 1 + 2 + 8 = 11.
    EXPECT_EQ(console_gui_to_box(7, 0), 11u);
    EXPECT_EQ(console_gui_to_box(0, 0xF4), 0xF4u) << "box bit 2 and bits above 3 are kept";
    // Mapped bits that the GUI leaves out are cleared: the old 0x3 goes and only bit 3 is set.
    EXPECT_EQ(console_gui_to_box(4, 0x3), 0x8u);
    EXPECT_EQ(console_box_to_gui(8), 4u);
    EXPECT_EQ(console_box_to_gui(0xFF), 7u);
}

TEST(GuiSettingsTable, EverySettingCodeHasItsRow)
{
    // Requests in this range have odd codes, since a reply takes the request's code + 1. Three
    // assignments are passed over.
    for (int code = 27; code <= 131; code += 2) {
        if (code == GUI_REQ_IP_ASSIGN || code == GUI_REQ_PASSWORD_CHANGE || code == GUI_REQ_SERIAL_SETTINGS_ASSIGN)
            continue;
        const SettingDesc* d = find_setting(uint8_t(code));
        ASSERT_NE(d, nullptr) << code;
        EXPECT_EQ(d->is_set, std::string(req_name(code)).find("_ASSIGN") != std::string::npos) << code;
    }
    for (int code : { 164, 166, 168, 170 })
        EXPECT_NE(find_setting(uint8_t(code)), nullptr) << code;
    EXPECT_STREQ(find_setting(GUI_REQ_2_DNS_QUERY)->name, "Ss_DS2");
    EXPECT_EQ(find_setting(GUI_REQ_SEARCH), nullptr);
}

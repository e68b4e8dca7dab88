// The request service's device table: for each box the GUI has worked with, its MAC and address
// texts as the GUI sends them, its device-manager slot and the password of its last successful
// login. One entry per MAC: a lookup for a MAC finds its entry wherever it is, so a freed entry
// earlier in the table never hides a kept password.
#pragma once

#include <array>
#include <string>

constexpr int GUI_DEVICE_TABLE_SIZE = 1024;

struct DeviceInfoEntry {
    int slot = -1;   // device-manager slot, -1 for none
    std::string mac; // empty = entry free
    std::string address;
    std::string password; // kept password (wiped when the entry is cleared)
};

class DeviceInfoTable {
public:
    DeviceInfoTable() = default;
    ~DeviceInfoTable();
    DeviceInfoTable(const DeviceInfoTable&) = delete;
    DeviceInfoTable& operator=(const DeviceInfoTable&) = delete;

    // The slot of the entry with both texts, -1 when there is none.
    int find_deviceInfo_vmccSerial(const std::string& address, const std::string& mac) const;
    // Stores the slot in the entry with both texts; 0, or -1 when there is none.
    int set_deviceInfo_vmccSerial(int slot, const std::string& address, const std::string& mac);
    // That entry's slot := -1; 0, or -1 when there is none.
    int delete_deviceInfo_vmccSerial(const std::string& address, const std::string& mac);
    // Stores address and slot in the MAC's entry, or in the first free one; -1 when full.
    int add_deviceInfo_vmccSerial(int slot, const std::string& address, const std::string& mac);
    // The slot of the MAC's entry, -1 when there is none; `address` gets the entry's address
    // ("" when there is no entry).
    int mac_vmccSerial(const std::string& mac, std::string* address) const;
    // The MAC's kept password, "" when none is kept.
    std::string get_deviceInfo_password(const std::string& mac) const;
    // Keeps the password (and the address) in the MAC's entry, or in the first free one;
    // nothing is kept when the table is full.
    void add_deviceInfo_password(const std::string& address, const std::string& mac, const std::string& password);
    // Empties the entry with both texts.
    void clear_deviceInfo(const std::string& address, const std::string& mac);

    // Empties every entry.
    void clear_all();

private:
    DeviceInfoEntry* find(const std::string& address, const std::string& mac);
    DeviceInfoEntry* find_mac(const std::string& mac);
    DeviceInfoEntry* first_free();

    std::array<DeviceInfoEntry, GUI_DEVICE_TABLE_SIZE> entries_ {};
};

// The request service's device table (see gui_devtable.h).
#include "gui_devtable.h"

#include "gui_print.h"
#include "ky_log.h"
#include "secret.h"

#include <cstring>

namespace {

// An empty MAC is what marks an entry free, so clearing it releases the entry. The password is
// wiped and not just cleared, to leave no readable bytes behind.
void empty_entry(DeviceInfoEntry* e)
{
    secret::wipe(&e->password);
    e->mac.clear();
    e->address.clear();
    e->slot = -1;
}

} // namespace

// Makes sure that kept passwords are wiped when the table goes away.
DeviceInfoTable::~DeviceInfoTable() { clear_all(); }

DeviceInfoEntry* DeviceInfoTable::find(const std::string& address, const std::string& mac)
{
    // Free entries have an empty MAC and address, so without this check a lookup of two empty
    // texts would return a free entry as if it were a box.
    if (mac.empty())
        return nullptr;
    for (DeviceInfoEntry& e : entries_)
        if (e.mac == mac && e.address == address)
            return &e;
    return nullptr;
}

// Ignores the address, so a box is still found after its address has changed.
DeviceInfoEntry* DeviceInfoTable::find_mac(const std::string& mac)
{
    if (mac.empty())
        return nullptr;
    for (DeviceInfoEntry& e : entries_)
        if (e.mac == mac)
            return &e;
    return nullptr;
}

DeviceInfoEntry* DeviceInfoTable::first_free()
{
    for (DeviceInfoEntry& e : entries_)
        if (e.mac.empty())
            return &e;
    return nullptr;
}

int DeviceInfoTable::find_deviceInfo_vmccSerial(const std::string& address, const std::string& mac) const
{
    // The lookup is non-const because it hands out writable entries; the cast is sound here since
    // the entry is only read.
    const DeviceInfoEntry* e = const_cast<DeviceInfoTable*>(this)->find(address, mac);
    return e ? e->slot : -1;
}

int DeviceInfoTable::set_deviceInfo_vmccSerial(int slot, const std::string& address, const std::string& mac)
{
    DeviceInfoEntry* e = find(address, mac);
    if (!e)
        return -1;
    e->slot = slot;
    return 0;
}

int DeviceInfoTable::delete_deviceInfo_vmccSerial(const std::string& address, const std::string& mac)
{
    DeviceInfoEntry* e = find(address, mac);
    if (!e)
        return -1;
    // Only the slot goes. MAC, address and password stay, so the password can still be looked up
    // by MAC.
    e->slot = -1;
    gui_print_at("delete_deviceInfo_vmccSerial", __LINE__, "delete %0d \n", -1);
    return 0;
}

int DeviceInfoTable::add_deviceInfo_vmccSerial(int slot, const std::string& address, const std::string& mac)
{
    if (mac.empty())
        return -1;
    // The MAC is searched before a free entry is taken, which keeps one entry per MAC. A known box
    // arriving with a new address gets its entry updated and keeps its password.
    DeviceInfoEntry* e = find_mac(mac);
    if (!e)
        e = first_free();
    if (!e)
        return -1;
    e->mac = mac;
    e->address = address;
    e->slot = slot;
    return 0;
}

int DeviceInfoTable::mac_vmccSerial(const std::string& mac, std::string* address) const
{
    const DeviceInfoEntry* e = const_cast<DeviceInfoTable*>(this)->find_mac(mac);
    *address = e ? e->address : std::string();
    // -1 can also mean a known box without a slot; a non-empty `*address` tells that case from a
    // missing entry.
    return e ? e->slot : -1;
}

std::string DeviceInfoTable::get_deviceInfo_password(const std::string& mac) const
{
    const DeviceInfoEntry* e = const_cast<DeviceInfoTable*>(this)->find_mac(mac);
    return e ? e->password : std::string();
}

void DeviceInfoTable::add_deviceInfo_password(const std::string& address, const std::string& mac,
                                              const std::string& password)
{
    if (mac.empty())
        return;
    DeviceInfoEntry* e = find_mac(mac);
    bool fresh = false;
    if (!e) {
        e = first_free();
        fresh = true;
    }
    if (!e)
        return;
    // Wiped before the assignment, which might move to a new buffer and release the old password's
    // bytes as they are.
    secret::wipe(&e->password);
    e->password = password;
    e->address = address;
    // Only a new entry needs its MAC, and writing it is what takes the entry; its slot is still
    // -1. An existing entry keeps its slot.
    if (fresh) {
        e->mac = mac;
        KY_LOG(KY_LOG_EVENT, KY_TAG_GUI, "DeviceInfo IP=%s MAC=%s\n", e->address.c_str(), e->mac.c_str());
    }
}

void DeviceInfoTable::clear_deviceInfo(const std::string& address, const std::string& mac)
{
    // Both texts must match: a known MAC with another address leaves the entry and its password in
    // place.
    if (DeviceInfoEntry* e = find(address, mac))
        empty_entry(e);
}

void DeviceInfoTable::clear_all()
{
    for (DeviceInfoEntry& e : entries_)
        empty_entry(&e);
}

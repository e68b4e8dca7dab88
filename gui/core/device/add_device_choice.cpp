// The add-device dialog's choice in device mode (see add_device_choice.h).
#include "device/add_device_choice.h"

#include "device/device_list.h"
#include "model/model_lookups.h"

#include <memory>

namespace zgui {

namespace {

// Offers found boxes as rows, checks the user's choice and copies the chosen boxes to the device
// list. Rows carry only the MAC as their link to a box, so each step looks the box up again and
// passes over one that is no longer found. Checks return an empty string or the language key of
// the refusal, and they change nothing in the device list. The add step runs after them.
const std::string& ShownAddress(const CDeviceInfo& device, bool use_ipv6)
{
    return use_ipv6 ? device.IPv6 : device.IPv4;
}

} // namespace

std::vector<AddDeviceRow> AddDeviceRows(GuiState& state, AddDeviceMode mode, bool use_ipv6)
{
    std::vector<AddDeviceRow> rows;
    for (const auto& found : state.FoundDeviceList) {
        AddDeviceRow row;
        row.mac = found->Mac;
        row.number = std::to_string(found->Id);
        row.model = found->ModelName;
        row.address = ShownAddress(*found, use_ipv6);
        // The device page recognises a box by its MAC, so a box without an address can still start
        // checked. The other two modes go by the shown address and need one.
        if (mode == AddDeviceMode::Device)
            row.checked = FindDeviceByMac(state, found->Mac) == nullptr;
        else if (mode == AddDeviceMode::Com)
            row.checked = !row.address.empty() && FindComInfoByIp(state, row.address) == nullptr;
        else
            row.checked = !row.address.empty() && FindMonitorByIp(state, row.address) == nullptr;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool AllRowsPrechecked(const std::vector<AddDeviceRow>& rows)
{
    // Without this an empty list would count as fully checked.
    if (rows.empty())
        return false;
    for (const AddDeviceRow& row : rows)
        if (!row.checked)
            return false;
    return true;
}

std::string CheckFoundChoice(GuiState& state, const std::vector<AddDeviceRow>& rows, bool use_ipv6)
{
    bool any_checked = false;
    for (const AddDeviceRow& row : rows)
        any_checked = any_checked || row.checked;
    if (!any_checked)
        return "ID_NO_DEVICE_SELECTED";

    // Unchecked rows are walked too, because a shared address matters even if only one of the
    // boxes is chosen.
    for (const AddDeviceRow& row : rows) {
        const CDeviceInfo* found = FindFoundDeviceByMac(state, row.mac);
        if (!found)
            continue; // no longer a search result: nothing to add or to clash with
        if (row.checked && ShownAddress(*found, use_ipv6).empty())
            return use_ipv6 ? "ID_NULL_IP6" : "ID_NULL_IP4";
        if (CountSameIp(*found, state.FoundDeviceList))
            return "ID_DUPLICATE_IP";
    }
    return "";
}

// On a refusal *chosen may already hold the boxes of earlier rows, so use it only when "" comes
// back. Its pointers refer to the found boxes themselves and are good only while those stay in the
// list.
std::string CheckedFoundBoxes(GuiState& state, const std::vector<AddDeviceRow>& rows, bool use_ipv6,
                              const std::function<bool(const std::string&)>& taken,
                              std::vector<const CDeviceInfo*>* chosen)
{
    // Runs before any box is collected, so taken is never asked about a checked box with an empty
    // address.
    if (std::string refusal = CheckFoundChoice(state, rows, use_ipv6); !refusal.empty())
        return refusal;
    for (const AddDeviceRow& row : rows) {
        const CDeviceInfo* found = row.checked ? FindFoundDeviceByMac(state, row.mac) : nullptr;
        if (!found)
            continue;
        if (taken(ShownAddress(*found, use_ipv6)))
            return use_ipv6 ? "ID_SAME_IP6" : "ID_SAME_IP4";
        chosen->push_back(found);
    }
    return "";
}

std::string CheckAddDevices(GuiState& state, const std::vector<AddDeviceRow>& rows, bool use_ipv6)
{
    std::vector<const CDeviceInfo*> chosen;
    // The address test is switched off here because this mode compares MACs and addresses with the
    // device page itself, in the loop below.
    if (std::string refusal = CheckedFoundBoxes(
            state, rows, use_ipv6, [](const std::string&) { return false; }, &chosen);
        !refusal.empty())
        return refusal;
    for (const CDeviceInfo* found : chosen) {
        if (FindDeviceByMac(state, found->Mac))
            return use_ipv6 ? "ID_SAME_IP6" : "ID_SAME_IP4";
        if (CountSameIp(*found, state.DeviceList))
            return "ID_DUPLICATE_IP";
    }
    return "";
}

// Assumes the choice was checked, but still skips a box whose MAC is already listed. As each copy
// joins the list at once, a second row with the same MAC is skipped as well.
int AddCheckedDevices(GuiState& state, const std::vector<AddDeviceRow>& rows, bool use_ipv6)
{
    int added = 0;
    for (const AddDeviceRow& row : rows) {
        const CDeviceInfo* found = row.checked ? FindFoundDeviceByMac(state, row.mac) : nullptr;
        if (!found || FindDeviceByMac(state, found->Mac))
            continue;
        // A copy, so the search result keeps its own entry and is not changed by the fields set
        // next.
        auto copy = std::make_unique<CDeviceInfo>(*found);
        copy->ListedByIPv6 = use_ipv6 ? 1 : 0;
        // Cleared first so that a box without a mapping at this address ends up with no COM
        // numbers.
        copy->ComNumbers.clear();
        if (const CComInfo* mapping = FindComInfoByIp(state, ShownAddress(*copy, use_ipv6)))
            copy->ComNumbers = FormatPortList(*mapping);
        state.DeviceList.push_back(std::move(copy));
        ++added;
    }
    return added;
}

} // namespace zgui

// The device page's commands (see device_page.h).
#include "device/device_page.h"

#include "device/device_list.h"
#include "pipe/gui_request.h"
#include "model/address_checks.h"
#include "model/model_lookups.h"

#include <algorithm>

namespace zgui {

// Decides which commands the selected rows allow and answers with a message, something to open or
// requests to send. Commands on one device go through SelectedDevice, and the settings, file and
// address ones also through ConfigurableDevice; selection changes, removal and logout walk the
// selected rows themselves. Devices are looked up by MAC in the shared state at each command, so
// no device pointer is kept between calls.
std::string WebAddressOf(const CDeviceInfo& device)
{
    if (device.ListedByIPv6) {
        std::string v6 = NormaliseIPv6Text(device.IPv6);
        // A URL needs brackets around an IPv6 address, whose colons would otherwise be read as the
        // start of a port.
        return v6.empty() ? std::string() : "http://[" + v6 + "]";
    }
    std::string v4 = NormaliseIPv4Text(device.IPv4);
    return v4.empty() ? std::string() : "http://" + v4;
}

bool DevicePage::SelectionChanged()
{
    // Busy rows have to go first, so that the count below sees only the rows that stay selected.
    if (!DropBusyRows())
        return false;
    int selected = 0, last = -1;
    for (int row = 0; row < p_.rows.RowCount(); ++row) {
        if (p_.rows.IsSelected(row)) {
            ++selected;
            last = row;
        }
    }
    // With several rows left the view context stays as it is, since their address families may
    // differ.
    if (selected == 1) {
        if (const CDeviceInfo* device = FindDeviceByMac(p_.state, p_.rows.Key(last).id))
            p_.view_context.Set(device->ListedByIPv6 ? VIEW_DEVICE_IPV6 : VIEW_DEVICE_IPV4);
    }
    return true;
}

bool DevicePage::DropBusyRows()
{
    bool any = false;
    for (int row = 0; row < p_.rows.RowCount(); ++row) {
        if (!p_.rows.IsSelected(row))
            continue;
        const CDeviceInfo* device = FindDeviceByMac(p_.state, p_.rows.Key(row).id);
        // A row whose device is gone is not busy: it stays selected and counts towards the result.
        if (device && IsBusy(*device))
            p_.rows.SetSelected(row, false);
        else
            any = true;
    }
    return any;
}

PageAnswer DevicePage::Remove()
{
    // The MACs are collected before anything is erased, as the rebuild below empties the rows this
    // loop walks.
    std::vector<std::string> macs;
    bool refused = false;
    for (int row = 0; row < p_.rows.RowCount(); ++row) {
        if (!p_.rows.IsSelected(row))
            continue;
        std::string mac = p_.rows.Key(row).id;
        const CDeviceInfo* device = FindDeviceByMac(p_.state, mac);
        // The test of `job_running` itself matters: calling an empty std::function throws.
        if (device && (IsBusy(*device) || (p_.job_running && p_.job_running(mac)))) {
            refused = true;
            continue;
        }
        // The MAC of a row without a device gets here too; the erase then finds nothing and the
        // rebuild drops the row.
        macs.push_back(std::move(mac));
    }
    auto& list = p_.state.DeviceList;
    for (const std::string& mac : macs)
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& d) { return d->Mac == mac; }), list.end());
    // Runs even when nothing was removed, and numbers the remaining rows from 1 again.
    RebuildDeviceList(p_.state, p_.rows, p_.texts);
    PageAnswer answer;
    if (refused)
        answer.message = p_.texts("ID_DEVICE_BUSY_NO_REMOVE");
    return answer;
}

CDeviceInfo* DevicePage::SelectedDevice(int* row, PageAnswer* answer)
{
    int count = 0;
    for (int r = 0; r < p_.rows.RowCount(); ++r) {
        if (p_.rows.IsSelected(r)) {
            ++count;
            *row = r;
        }
    }
    if (count != 1) {
        answer->message = p_.texts("ID_SEL_ONLY_ONE");
        return nullptr;
    }
    // Gives nullptr without a message when the row's device is gone, so a null result does not
    // promise a refusal in `answer`.
    return FindDeviceByMac(p_.state, p_.rows.Key(*row).id);
}

CDeviceInfo* DevicePage::ConfigurableDevice(PageAnswer* answer)
{
    int row = -1;
    CDeviceInfo* device = SelectedDevice(&row, answer);
    if (!device)
        return nullptr;
    // Asked before the busy test, so a device that is both latched and busy gets the login
    // message.
    if (device->LoginState == LOGIN_REQUIRED) {
        answer->message
            = p_.texts("ID_LOGIN_FIRST_HEAD") + p_.rows.Text(row, DEVICE_COL_NO) + " " + p_.texts("ID_LOGIN_FIRST_END");
        return nullptr;
    }
    // A busy device is turned away without a message; the command then opens nothing.
    return IsBusy(*device) ? nullptr : device;
}

PageAnswer DevicePage::OpenOnConfigurable(PageOpen open)
{
    PageAnswer answer;
    if (const CDeviceInfo* device = ConfigurableDevice(&answer)) {
        answer.open = open;
        // The answer carries the MAC, not the pointer, because the device may be removed before
        // the opened flow ends.
        answer.mac = device->Mac;
    }
    return answer;
}

PageAnswer DevicePage::Configure() { return OpenOnConfigurable(PageOpen::Configure); }
PageAnswer DevicePage::ExportSettings() { return OpenOnConfigurable(PageOpen::ExportSettings); }
PageAnswer DevicePage::ImportSettings() { return OpenOnConfigurable(PageOpen::ImportSettings); }
PageAnswer DevicePage::UpdateFirmware() { return OpenOnConfigurable(PageOpen::UpdateFirmware); }
PageAnswer DevicePage::AssignAddress() { return OpenOnConfigurable(PageOpen::AssignAddress); }

PageAnswer DevicePage::OpenWeb()
{
    PageAnswer answer;
    int row = -1;
    const CDeviceInfo* device = SelectedDevice(&row, &answer);
    if (!device)
        return answer;
    // Neither the login state nor a countdown is asked about here; an empty URL leaves nothing to
    // open and no message.
    answer.url = WebAddressOf(*device);
    if (!answer.url.empty())
        answer.open = PageOpen::Web;
    return answer;
}

PageAnswer DevicePage::Login()
{
    PageAnswer answer;
    int row = -1;
    const CDeviceInfo* device = SelectedDevice(&row, &answer);
    if (!device || IsBusy(*device))
        return answer;
    // Only LOGIN_REQUIRED opens the dialog; other states answer with a message whose kind must be
    // changed from the default Error.
    if (device->LoginState == LOGIN_REQUIRED) {
        answer.open = PageOpen::Login;
        answer.mac = device->Mac;
    } else {
        answer.message = p_.texts("ID_DEVICE_LOGGED_IN");
        answer.message_kind = MessageKind::Information;
    }
    return answer;
}

std::vector<LogoutRequest> DevicePage::Logout()
{
    std::vector<LogoutRequest> logouts;
    for (int row = 0; row < p_.rows.RowCount(); ++row) {
        if (!p_.rows.IsSelected(row))
            continue;
        const std::string mac = p_.rows.Key(row).id;
        const CDeviceInfo* device = FindDeviceByMac(p_.state, mac);
        if (!device)
            break;
        if (IsBusy(*device))
            continue;
        // The key is built for each device, so one batch may mix IPv4 and IPv6 keys.
        logouts.push_back({ mac, KeyOf(*device, device->ListedByIPv6 != 0) });
    }
    return logouts;
}

} // namespace zgui

// The device page's commands (see device_page.h).
#include "device_page.h"

#include "address_checks.h"
#include "device_list.h"
#include "device_login.h"
#include "model_lookups.h"

#include <algorithm>

namespace zgui {

namespace {

// Carries out the device page's commands by going from a selected row to its MAC text and from
// there to the device in DeviceList, so rows and list need not share an order. Commands on one
// device pass through SelectedDevice, and the settings, file and address commands add the login
// and busy gates of ConfigurableDevice. Remove and Logout walk the selected rows themselves. A
// logout is split in two: the request carries copies of the key and MAC, and LogoutAnswered later
// applies the reply.
guiwire::DeviceKey KeyOfListed(const CDeviceInfo& device)
{
    return KeyOf(device, device.ListedByIPv6 != 0);
}

} // namespace

std::string WebAddressOf(const CDeviceInfo& device)
{
    // The brackets keep the colons of an IPv6 address from being read as the start of a port
    // number.
    if (device.ListedByIPv6) {
        std::string v6 = NormaliseIPv6Text(device.IPv6);
        return v6.empty() ? std::string() : "http://[" + v6 + "]";
    }
    std::string v4 = NormaliseIPv4Text(device.IPv4);
    return v4.empty() ? std::string() : "http://" + v4;
}

bool DevicePage::SelectionChanged()
{
    // Busy rows go first, so the count below sees only rows that stay selected; when none stays,
    // the view context is left alone.
    if (!DropBusyRows())
        return false;
    int selected = 0, last = -1;
    for (int row = 0; row < p_.rows.RowCount(); ++row) {
        if (p_.rows.IsSelected(row)) {
            ++selected;
            last = row;
        }
    }
    // With several rows selected the view context keeps its value; with exactly one, `last` is
    // that row.
    if (selected == 1) {
        if (const CDeviceInfo* device = FindDeviceByMac(p_.state, p_.rows.Text(last, DEVICE_COL_MAC)))
            p_.view_context = device->ListedByIPv6 ? VIEW_DEVICE_IPV6 : VIEW_DEVICE_IPV4;
    }
    return true;
}

bool DevicePage::DropBusyRows()
{
    bool any = false;
    for (int row = 0; row < p_.rows.RowCount(); ++row) {
        if (!p_.rows.IsSelected(row))
            continue;
        const CDeviceInfo* device = FindDeviceByMac(p_.state, p_.rows.Text(row, DEVICE_COL_MAC));
        // A row whose MAC finds no device cannot be busy, so it stays selected and counts.
        if (device && IsBusy(*device))
            p_.rows.SetSelected(row, false);
        else
            any = true;
    }
    return any;
}

void DevicePage::Search()
{
    p_.dialogs.StartBroadcastSearch();
}

void DevicePage::AddDevice()
{
    p_.dialogs.OpenAddDevice();
}

void DevicePage::SearchByAddress()
{
    p_.dialogs.OpenSearchByAddress();
}

void DevicePage::Remove()
{
    // The MACs are gathered while the rows are still intact; the list is changed and the rows
    // rebuilt only after the walk.
    std::vector<std::string> macs;
    bool refused = false;
    for (int row = 0; row < p_.rows.RowCount(); ++row) {
        if (!p_.rows.IsSelected(row))
            continue;
        std::string mac = p_.rows.Text(row, DEVICE_COL_MAC);
        const CDeviceInfo* device = FindDeviceByMac(p_.state, mac);
        // job_running may be unset, and calling an empty std::function throws, hence the test
        // before the call.
        if (device && (IsBusy(*device) || (p_.job_running && p_.job_running(mac)))) {
            refused = true;
            continue;
        }
        macs.push_back(std::move(mac));
    }
    auto& list = p_.state.DeviceList;
    for (const std::string& mac : macs)
        list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& d) { return d->Mac == mac; }), list.end());
    RebuildDeviceList(p_.state, p_.rows, p_.texts);
    if (refused)
        p_.messages.ShowMessage(MessageKind::Error, p_.texts("ID_DEVICE_BUSY_NO_REMOVE"));
}

CDeviceInfo* DevicePage::SelectedDevice(int* row)
{
    int count = 0;
    for (int r = 0; r < p_.rows.RowCount(); ++r) {
        if (p_.rows.IsSelected(r)) {
            ++count;
            *row = r;
        }
    }
    // No selection is refused with the same message as several. Past this check the result can
    // still be nullptr, without a message, when no device has the row's MAC.
    if (count != 1) {
        p_.messages.ShowMessage(MessageKind::Error, p_.texts("ID_SEL_ONLY_ONE"));
        return nullptr;
    }
    return FindDeviceByMac(p_.state, p_.rows.Text(*row, DEVICE_COL_MAC));
}

bool DevicePage::NeedsLogin(const CDeviceInfo& device, int row)
{
    if (device.LoginState != LOGIN_REQUIRED)
        return false;
    p_.messages.ShowMessage(MessageKind::Error, p_.texts("ID_LOGIN_FIRST_HEAD") + p_.rows.Text(row, DEVICE_COL_NO) + " "
                                                    + p_.texts("ID_LOGIN_FIRST_END"));
    return true;
}

CDeviceInfo* DevicePage::ConfigurableDevice()
{
    int row = -1;
    CDeviceInfo* device = SelectedDevice(&row);
    // NeedsLogin has already told the user why; a busy device ends the command silently.
    if (!device || NeedsLogin(*device, row) || IsBusy(*device))
        return nullptr;
    return device;
}

// The member pointer lets the four commands below differ only in the dialog they open, so a change
// to the gate reaches them all. The returned device says that the gate was passed, not how the
// dialog ended.
CDeviceInfo* DevicePage::OpenOnConfigurable(void (IDialogLauncher::*open)(CDeviceInfo&))
{
    CDeviceInfo* device = ConfigurableDevice();
    if (device)
        (p_.dialogs.*open)(*device);
    return device;
}

CDeviceInfo* DevicePage::Configure() { return OpenOnConfigurable(&IDialogLauncher::OpenSettings); }
CDeviceInfo* DevicePage::ExportSettings() { return OpenOnConfigurable(&IDialogLauncher::OpenSettingsExport); }
CDeviceInfo* DevicePage::ImportSettings() { return OpenOnConfigurable(&IDialogLauncher::OpenSettingsImport); }
CDeviceInfo* DevicePage::UpdateFirmware() { return OpenOnConfigurable(&IDialogLauncher::OpenFirmwareUpdate); }

void DevicePage::AssignAddress()
{
    if (CDeviceInfo* device = ConfigurableDevice())
        p_.dialogs.OpenAssignAddress(*device);
}

void DevicePage::OpenWeb()
{
    int row = -1;
    CDeviceInfo* device = SelectedDevice(&row);
    // Login and busy state do not matter here: the console needs only one selected device with a
    // usable address.
    if (!device)
        return;
    std::string url = WebAddressOf(*device);
    if (!url.empty())
        p_.urls.OpenUrl(url);
}

void DevicePage::Login()
{
    int row = -1;
    CDeviceInfo* device = SelectedDevice(&row);
    if (!device || IsBusy(*device))
        return;
    if (device->LoginState == LOGIN_REQUIRED)
        p_.dialogs.OpenLogin(*device);
    else
        p_.messages.ShowMessage(MessageKind::Information, p_.texts("ID_DEVICE_LOGGED_IN"));
}

void DevicePage::Logout()
{
    for (int row = 0; row < p_.rows.RowCount(); ++row) {
        if (!p_.rows.IsSelected(row))
            continue;
        const std::string mac = p_.rows.Text(row, DEVICE_COL_MAC);
        const CDeviceInfo* device = FindDeviceByMac(p_.state, mac);
        if (!device)
            return;
        if (IsBusy(*device))
            continue;
        // The key is built now and captured by value, so the request does not depend on the device
        // still being listed when it runs.
        const guiwire::DeviceKey key = KeyOfListed(*device);
        StartBoxRequest<ReplyKind>(
            p_.requests, mac, [key](IRequestChannel& channel) { return SendLogout(channel, key); },
            [this, mac](ReplyKind reply) { LogoutAnswered(mac, reply); });
    }
}

void DevicePage::LogoutAnswered(const std::string& mac, ReplyKind reply)
{
    // The reply is applied before the redraw, so the rows show the new state by the time a message
    // appears; an empty key means nothing to show.
    const DialogAnswer answer = ApplyLogout(p_.state, mac, reply, p_.log);
    RefreshDeviceList(p_.state, p_.rows, p_.texts);
    if (!answer.message_key.empty())
        p_.messages.ShowMessage(answer.message_kind, p_.texts(answer.message_key));
}

} // namespace zgui

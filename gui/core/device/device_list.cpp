// The device page's list (see device_list.h).
#include "device/device_list.h"

#include "model/address_checks.h"
#include "model/model_lookups.h"
#include "model/text_codec.h"

namespace zgui {

// Turns device state into the rows of the list. A rebuild recomputes the COM texts and then
// refills the emptied rows; a refresh rewrites cells in place and shows the COM texts as last
// computed. Both draw the info text and the row style from the same device fields, but only the
// refresh counts uploads.
const std::string& DeviceAddressText(const CDeviceInfo& device)
{
    return device.ListedByIPv6 ? device.IPv6 : device.IPv4;
}

bool IsBusy(const CDeviceInfo& device) { return device.RebootCountdown != 0 || device.UploadCountdown != 0; }

std::string DeviceInfoText(const CDeviceInfo& device, const LanguageTexts& texts, bool count_upload,
                           const std::string& unknown)
{
    // With 5 upload and 30 reboot seconds, `count_upload` shows the 5; without it the upload is
    // passed over and the 30 shows.
    if (count_upload && device.UploadCountdown != 0)
        return texts("ID_UPLOADING_COLON") + numstr(uint32_t(device.UploadCountdown)) + texts("ID_S");
    if (device.RebootCountdown != 0)
        return texts("ID_REBOOTING_COLON") + numstr(uint32_t(device.RebootCountdown)) + texts("ID_S");
    switch (device.LoginState) {
    case LOGIN_NONE: return {};
    case LOGIN_REQUIRED: return texts("ID_LATCHED");
    case LOGIN_LOGGED_IN: return texts("ID_LOGGED_IN");
    default: return unknown;
    }
}

RowStyle DeviceRowStyle(const CDeviceInfo& device, bool count_upload)
{
    // Must keep the same conditions as DeviceInfoText, or a row's style and its text would
    // disagree.
    const bool counting = (count_upload && device.UploadCountdown != 0) || device.RebootCountdown != 0;
    return counting ? RowStyle::Countdown : RowStyle::Normal;
}

std::string FormatPortList(const CComInfo& entry)
{
    if (entry.Ports.empty())
        return "---";
    std::string text;
    for (const CComPortInfo& port : entry.Ports) {
        // Any value of Created other than 1 leaves the port out: 3 created, 5 not and 12 created
        // give "3,12".
        if (port.Created != 1)
            continue;
        // Asking the text rather than the position avoids a leading comma when the first ports are
        // skipped.
        if (!text.empty())
            text += ',';
        text += std::to_string(port.ComPort);
    }
    return text;
}

void UpdateDeviceComNumbers(GuiState& state)
{
    for (auto& device : state.DeviceList) {
        // Cleared first, so that a device whose mapping has gone does not keep its old numbers.
        device->ComNumbers.clear();
        for (const CComInfo& entry : state.Mappings.ComMappingList()) {
            // The empty checks keep an address the device lacks out of the comparison.
            if ((!device->IPv4.empty() && SameAddressText(entry.IP, device->IPv4))
                || (!device->IPv6.empty() && SameAddressText(entry.IP, device->IPv6))) {
                device->ComNumbers = FormatPortList(entry);
                break;
            }
        }
    }
}

void RebuildDeviceList(GuiState& state, IRowList& rows, const LanguageTexts& texts)
{
    // Comes before the rows are filled, as each row copies ComNumbers.
    UpdateDeviceComNumbers(state);
    rows.Clear();
    int number = 0;
    for (const auto& device : state.DeviceList) {
        const std::string info = DeviceInfoText(*device, texts, false);
        rows.AddRow({ device->Mac },
                    { numstr(uint32_t(++number)), device->ModelName, device->Mac, DeviceAddressText(*device),
                      device->ServerName, info, device->ComNumbers });
        rows.SetRowStyle(rows.RowCount() - 1, DeviceRowStyle(*device, false));
    }
    rows.Repaint();
}

void RefreshDeviceList(GuiState& state, IRowList& rows, const LanguageTexts& texts)
{
    for (int row = 0; row < rows.RowCount(); ++row) {
        const CDeviceInfo* device = FindDeviceByMac(state, rows.Key(row).id);
        if (!device)
            continue;
        // The cell's present text goes in as the fallback, so an unknown login state leaves the
        // cell unchanged; a rebuild shows "" for it.
        const std::string info = DeviceInfoText(*device, texts, true, rows.Text(row, DEVICE_COL_INFO));
        rows.SetText(row, DEVICE_COL_IP, DeviceAddressText(*device));
        rows.SetText(row, DEVICE_COL_NAME, device->ServerName);
        rows.SetText(row, DEVICE_COL_INFO, info);
        rows.SetText(row, DEVICE_COL_COM, device->ComNumbers);
        rows.SetRowStyle(row, DeviceRowStyle(*device, true));
    }
    rows.Repaint();
}

} // namespace zgui

// Pictures of the dialogs (see dialog_shots.h).
#include "dialog_shots.h"

#include "about_dialog.h"
#include "add_device_dialog.h"
#include "assign_ipv4_dialog.h"
#include "com_number_dialog.h"
#include "device_settings_dialog.h"
#include "dialog_texts.h"
#include "qt_text.h"
#include "input_com_dialog.h"
#include "login_dialog.h"
#include "processing_dialog.h"
#include "search_address_dialog.h"
#include "searching_dialog.h"
#include "select_file_dialog.h"
#include "serial_settings_dialog.h"
#include "settings_job_runner.h"
#include "window_gate.h"
#include "window_notices.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstring>
#include <deque>
#include <memory>

namespace zgui {

namespace {

// The digit n is appended to fixed text, so it has to be a single digit for the MAC to stay well
// formed. For n = 1 the box is 00:90:E8:3A:10:01 at 192.168.1.101. The samples differ on purpose:
// the second has no IPv6 address and the third is the eight-port model.
guiwire::DiscoveryRecord SampleRecord(int n, uint32_t login_state)
{
    guiwire::DiscoveryRecord r;
    r.more = guiwire::MORE_RECORD;
    r.mac = "00:90:E8:3A:10:0" + std::to_string(n);
    r.ipv4 = "192.168.1." + std::to_string(100 + n);
    r.netmask = "255.255.255.0";
    r.ipv6 = n == 2 ? "" : "fe80::290:e8ff:fe3a:100" + std::to_string(n);
    r.model = n == 3 ? "NV540-8" : "NV540-2";
    r.server_name = "Line " + std::to_string(n);
    r.login_state = login_state;
    r.port_count = n == 3 ? 8 : 2;
    return r;
}

// The engine for the pictures: search results from the samples, every other request accepted,
// nothing sent anywhere.
class SampleChannel final : public IRequestChannel {
public:
    // A search query puts its replies in the queue at once, under the tag of the request so that
    // the reader can match them. Any other request is reported as fully sent by returning its
    // length, but queues no reply.
    int PipeSend(char, int tag, int code, int length, const void*) override
    {
        if (code == guiwire::GUI_REQ_SEARCH_RESULT_QUERY) {
            for (int n = 1; n <= 3; ++n)
                replies_.push_back({ tag, guiwire::reply_search_result(guiwire::STATUS_OK, SampleRecord(n, 1)) });
            // A default record names no box and closes the search after the three samples.
            guiwire::DiscoveryRecord last;
            replies_.push_back({ tag, guiwire::reply_search_result(guiwire::STATUS_OK, last) });
        }
        return length;
    }
    // Hands out the oldest queued reply and does not wait: an empty queue gives -1 immediately, so
    // drawing a picture cannot hang on an answer.
    int PipeReceive(char, int* tag, int* code, unsigned max_length, void* buffer) override
    {
        if (replies_.empty())
            return -1; // nothing more: a job started for a picture ends at once
        // This copies the front entry. A reference would dangle after the pop_front that follows.
        auto [reply_tag, payload] = replies_.front();
        replies_.pop_front();
        *tag = reply_tag;
        *code = guiwire::reply_code(uint8_t(reply_tag));
        // The copy is limited to the size the caller gave, so a longer payload cannot run past the
        // buffer.
        std::memcpy(buffer, payload.data(), std::min<size_t>(max_length, payload.size()));
        return int(payload.size());
    }

private:
    // Tag and payload of each waiting reply, first in, first out, which keeps the closing record
    // behind the samples.
    std::deque<std::pair<int, std::vector<uint8_t>>> replies_;
};

// Takes the place of both the log and the message display, which is why the same object is passed
// twice to the dialog context. Nothing is written and no message box opens.
struct QuietServices final : IInfoLog, IMessageDisplay {
    void AddInfoLog(const std::string&) override {}
    using IMessageDisplay::ShowMessage;
    // The continuation is dropped without being called, so a step that waits for a message to be
    // closed does not go on while the pictures are made.
    void ShowMessage(QWidget*, MessageKind, const std::string&, Then) override {}
    void CloseAll() override {}
};

// The dialog is drawn off screen by grab(), without being shown. expandedTo takes the larger value
// for width and height separately: a minimum of 320x180 and a hint of 300x200 give 320x200, so
// neither side is cut short.
QImage Picture(QDialog* dialog)
{
    dialog->adjustSize();
    dialog->resize(dialog->minimumSizeHint().expandedTo(dialog->sizeHint()));
    return dialog->grab().toImage();
}

} // namespace

// The dialogs share one state, so the order of the blocks matters: the search has to run before
// the login and Add COM pictures, which use the boxes it found. Each block ends the life of its
// dialog before the next one starts.
std::vector<std::pair<QString, QImage>> RenderDialogShots(const LanguageFile& texts, const std::string& language)
{
    GuiState state;
    SampleChannel channel;
    QuietServices services;
    WindowNotices notices;
    const ViewContext view { VIEW_DEVICE_IPV4 };
    // The job runner uses the state and the channel, and the gate uses the runner, so they are
    // declared after what they use and destroyed before it.
    SettingsJobRunner jobs(state, channel);
    WindowGate gate(jobs);
    const DialogContext context { state, channel, texts, services, view, services, notices, jobs, gate };
    std::vector<std::pair<QString, QImage>> shots;

    // The device page holds the first sample box; the search finds all three.
    state.DeviceList.push_back(std::make_unique<CDeviceInfo>(SampleRecord(1, LOGIN_LOGGED_IN), 1));
    state.DeviceList.back()->RebootCountdown = 30;

    {
        AboutDialog about(LanguageTexts(texts, language), "Ver:3.9.1");
        shots.emplace_back("dialog_about", Picture(&about));
    }
    int dots = 3;
    {
        // Creating this dialog is what fills FoundDeviceList from the sample channel. Moved
        // further down, it would leave the login block indexing an empty list.
        SearchingDialog searching(context, language, SearchKind::Broadcast, SearchOrigin::AddDeviceDialog, dots, 60000);
        shots.emplace_back("dialog_searching", Picture(&searching));
    }
    {
        AddDeviceDialog add(context, language, AddDeviceMode::Device);
        shots.emplace_back("dialog_add_device", Picture(&add));
    }
    {
        SearchAddressDialog search(context, language);
        search.AddressEdit()->setText("192.168.1.102");
        shots.emplace_back("dialog_search_address", Picture(&search));
    }
    {
        // The second found box, whose MAC ends in 02. It is not on the device page, so the login
        // here is for a box known from the search alone.
        LoginDialog login(context, language, state.FoundDeviceList[1]->Mac);
        login.PasswordEdit()->setText("secret");
        shots.emplace_back("dialog_login", Picture(&login));
    }
    {
        AssignIPv4Dialog assign(context, language, state.DeviceList[0]->Mac);
        assign.AddressEdit()->setText("192.168.1.150");
        shots.emplace_back("dialog_assign_ipv4", Picture(&assign));
    }
    {
        InputComDialog input_com(context, language);
        input_com.AddressEdit()->setText("2001:db8::290:e8ff:fe3a:1004");
        // This is a position in the list, counted from zero, so it selects the third entry and not
        // a count of two ports.
        input_com.PortCountBox()->setCurrentIndex(2);
        shots.emplace_back("dialog_input_com", Picture(&input_com));
    }
    {
        // The settings of the device page's box as a read left them: its pages, then the serial
        // settings of its second port (RS-232 or two-wire RS-485).
        CDeviceInfo& d = *state.DeviceList[0];
        d.FirmwareVersion = "2.7.1";
        d.TimeZone = 21;
        // The five values are packed into one number and do not overlap: 3 fits the four bits
        // below bit 26, 14 and 9 fit five bits each, and 30 fits six. The lowest six bits stay
        // zero.
        d.DateTime = (26u << 26) | (3u << 22) | (14u << 17) | (9u << 12) | (30u << 6);
        d.TimeServer = "pool.ntp.org";
        d.ConsoleState = 3;
        d.SubMask = "255.255.255.0";
        d.Gatewayv4 = "192.168.1.1";
        d.DNSv4 = "192.168.1.1";
        d.IPv6Config = 1;
        d.Prefix = 64;
        d.SnmpState = 1;
        d.Community = "public";
        d.InterfaceMask = 0x51;
        d.Ports = { { 1, "Scale", 12, 0, 3, 0, 0, 0 }, { 2, "Printer", 16, 2, 3, 1, 1, 2 } };
        // The fields are set before this point because the dialog is built from the device found
        // by this MAC. One dialog serves all three pages.
        DeviceSettingsDialog settings(context, language, d.Mac);
        const std::pair<int, const char*> pages[]
            = { { DeviceSettingsDialog::TAB_BASIC, "dialog_device_settings" },
                { DeviceSettingsDialog::TAB_NETWORK, "dialog_device_settings_network" },
                { DeviceSettingsDialog::TAB_SERIAL, "dialog_device_settings_serial" } };
        for (const auto& [tab, name] : pages) {
            settings.Tabs()->setCurrentIndex(tab);
            // The dialog is measured again for each tab, so the pictures may differ in size.
            shots.emplace_back(name, Picture(&settings));
        }
        // The 2 is the port number from the first field of the Ports entries, not an index, which
        // would lie past the two entries.
        SerialSettingsDialog serial(LanguageTexts(texts, language), d.Ports, { 2 }, d.InterfaceMask, services);
        shots.emplace_back("dialog_serial_settings", Picture(&serial));
    }
    {
        // A created mapping on COM5: its own number, in use, is preselected.
        auto entry = std::make_unique<CComInfo>();
        // The address and port number 1 have to match the pair given to the COM number dialog
        // below, or it would not find this mapping.
        entry->IP = "192.168.1.101";
        CComPortInfo port(1);
        port.ComPort = 5;
        port.Created = port.Enabled = 1;
        entry->Ports.push_back(port);
        ComInfoList mappings;
        mappings.push_back(std::move(entry));
        state.Mappings.Load(std::move(mappings));
        ComNumberList used;
        used.Append(5);
        // The numbers in use are kept apart from the mappings, so COM5 has to be entered here as
        // well as on the port.
        state.Mappings.TakeUsedComList(used);
        ComNumberDialog com_number(context, language, { { "192.168.1.101", 1 } });
        shots.emplace_back("dialog_com_number", Picture(&com_number));
        // Both are emptied again, so that the dialogs drawn later do not see this mapping or COM5
        // as taken.
        state.Mappings.Load({});
        state.Mappings.TakeUsedComList({});
    }
    {
        SelectFileDialog select_file(context, language, SelectFileMode::ExportComList,
                                     ToQString(LanguageTexts(texts, language)("ID_EXPORT_COM_LIST")));
        // The path is handed over directly, as if it had been picked. It is long and has spaces,
        // which shows how the dialog fits such a path.
        select_file.PathChosen("/home/user/Documents/com ports of the second floor.ini");
        shots.emplace_back("dialog_select_file", Picture(&select_file));
    }
    {
        // Add COM: the first box found already has COM ports, the others are offered.
        ComInfoList mappings;
        mappings.push_back(std::make_unique<CComInfo>());
        mappings.back()->IP = state.FoundDeviceList[0]->IPv4;
        state.Mappings.Load(std::move(mappings));
        AddDeviceDialog add_com(context, language, AddDeviceMode::Com);
        shots.emplace_back("dialog_add_com", Picture(&add_com));
        state.Mappings.Load({});
    }
    // The processing dialog shows what its model shows at the step's start.
    auto processing = [&](JobMode mode, const char* name) {
        ProcessingSetup setup;
        setup.mode = mode;
        setup.mac = state.DeviceList[0]->Mac;
        setup.language = language;
        ProcessingMachine machine(setup, state, texts, jobs);
        machine.Start();
        if (mode == JobMode::ReadForSettings) // as far as a one-port box's read goes
            machine.OnStep(machine.Job(), 30);
        ProcessingDialog dialog(LanguageTexts(texts, language), mode, 60000);
        dialog.Display(machine.Shown());
        shots.emplace_back(name, Picture(&dialog));
    };
    state.DeviceList[0]->UploadCountdown = 140; // the firmware's upload wait
    state.DeviceList[0]->RebootCountdown = 30;
    processing(JobMode::UploadWait, "dialog_processing_upload");
    // Cleared after the upload picture, so the read and reboot pictures are not taken with an
    // upload wait still pending on the device.
    state.DeviceList[0]->UploadCountdown = 0;
    processing(JobMode::ReadForSettings, "dialog_processing_read");
    processing(JobMode::RebootWait, "dialog_processing_reboot");
    return shots;
}

} // namespace zgui

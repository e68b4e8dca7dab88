// The box settings table: every row consistent with the file, the requests and the dialog (one
// key, requests that pair, a field that fits the payloads), and every setting carried by the
// export, the import, the dialog's form and the writer into its own member of the device.
#include "fake_channel.h"
#include "files/config_export.h"
#include "jobs/write_job.h"
#include "recording_sink.h"
#include "settings_table.h"
#include "settings/box_settings.h"
#include "settings/device_settings.h"
#include "settings/settings_import.h"

#include "gui_codes.h"
#include "gui_payloads.h"

#include <set>
#include <string>
#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// "GUI_REQ_TIMEZONE" of both "GUI_REQ_TIMEZONE_QUERY" and "GUI_REQ_TIMEZONE_ASSIGN".
std::string SettingOfCode(int code)
{
    std::string name = req_name(code);
    for (const char* end : { "_QUERY", "_ASSIGN" })
        if (name.ends_with(end))
            name.resize(name.size() - std::string(end).size());
    return name;
}

} // namespace

TEST(BoxSettings, EveryKeyAndRequestCodeBelongsToOneSetting)
{
    std::set<std::string> keys;
    std::set<int> codes;
    FileSection last = FileSection::None;
    for (const DeviceSetting& s : DeviceSettings()) {
        SCOPED_TRACE(s.name);
        if (s.section == FileSection::None) {
            EXPECT_TRUE(s.key == nullptr && s.switches.empty()) << "a key outside the file";
        } else {
            EXPECT_GE(s.section, last) << "each section is one block of the file, in order";
            last = s.section;
            std::vector<const char*> own = { s.key };
            if (!s.switches.empty())
                own.clear();
            for (const SwitchBit& b : s.switches)
                own.push_back(b.key);
            for (const char* key : own) {
                ASSERT_NE(key, nullptr);
                EXPECT_TRUE(keys.insert(key).second) << key;
                EXPECT_EQ(FindDeviceSetting(key), &s) << key;
            }
        }
        if (s.get) {
            EXPECT_TRUE(codes.insert(s.get).second) << int(s.get);
            const std::string name = req_name(s.get);
            EXPECT_TRUE(name.ends_with("_QUERY") || s.get == GUI_REQ_FIRMWARE_VERSION) << name;
        }
        if (s.set) {
            EXPECT_TRUE(codes.insert(s.set).second) << int(s.set);
            EXPECT_TRUE(std::string(req_name(s.set)).ends_with("_ASSIGN")) << req_name(s.set);
        }
        if (s.get && s.set) {
            EXPECT_EQ(SettingOfCode(s.get), SettingOfCode(s.set)) << "a query and an assignment of one setting";
        }
        if (s.sent_after) {
            const DeviceSetting* before = FindDeviceSetting(s.sent_after);
            EXPECT_TRUE(before && before->set && !before->sent_after) << s.sent_after;
        }
    }

    std::set<std::string> port_keys;
    for (const PortSetting& s : PortSettings()) {
        SCOPED_TRACE(s.key);
        EXPECT_TRUE(port_keys.insert(s.key).second);
        EXPECT_EQ(FindPortSetting(s.key), &s);
        EXPECT_TRUE(codes.insert(s.get).second) << int(s.get);
        EXPECT_TRUE(std::string(req_name(s.get)).ends_with("_QUERY"));
        if (IsText(s)) {
            EXPECT_TRUE(codes.insert(s.set).second) << int(s.set);
            EXPECT_EQ(SettingOfCode(s.get), SettingOfCode(s.set));
        } else {
            EXPECT_EQ(s.set, GUI_REQ_SERIAL_SETTINGS_ASSIGN) << "the indexes travel together";
            EXPECT_GT(s.count, 0u);
        }
    }

    // The writer sends every setting that has a request once.
    std::multiset<const DeviceSetting*> sent(SendOrder().begin(), SendOrder().end());
    for (const DeviceSetting& s : DeviceSettings())
        EXPECT_EQ(sent.count(&s), s.set ? 1u : 0u) << s.name;
}

// Every setting the box declares is one the window keeps: a row added in common/ never goes past
// the window unread.
TEST(BoxSettings, EveryRowOfTheBoxIsTakenByTheWindow)
{
    for (const boxrows::DeviceRow& row : boxrows::device_rows()) {
        const auto taken = std::ranges::find(DeviceSettings(), &row, &DeviceSetting::row);
        EXPECT_NE(taken, DeviceSettings().end()) << "a device row the window does not keep: " << row.name;
    }
    for (const boxrows::PortRow& row : boxrows::port_rows()) {
        const PortSetting* taken = FindPortSetting(row.key);
        EXPECT_TRUE(taken && taken->row == &row) << "a port row the window does not keep: " << row.key;
    }
}

// The order the boxes see their settings in, from the rows: a read asks (after the alive query)
// every device setting once in the rows' order, every port's settings in the port rows' order,
// and the address report's last; a write sends every setting once in the rows' order, each one
// that waits for another right after it. Every other test takes its requests and counts from the
// table (settings_table.h).
TEST(BoxSettings, TheBoxesSeeTheSettingsInTheirOrder)
{
    const int ports = 2;
    const std::vector<int> read = ReadQueries(ports);
    std::vector<int> device_gets, report_gets, port_gets;
    for (const boxrows::DeviceRow& row : boxrows::device_rows())
        if (row.get.code)
            (row.section == FileSection::Report ? report_gets : device_gets).push_back(row.get.code);
    for (const boxrows::PortRow& row : boxrows::port_rows())
        port_gets.push_back(row.get.code);
    std::vector<int> want = device_gets;
    for (int p = 0; p < ports; ++p)
        want.insert(want.end(), port_gets.begin(), port_gets.end());
    want.insert(want.end(), report_gets.begin(), report_gets.end());
    EXPECT_EQ(read, want);
    EXPECT_EQ(read.front(), GUI_REQ_FIRMWARE_VERSION);
    EXPECT_FALSE(report_gets.empty());

    // The rows' order, but for a setting that waits for another: it comes right after that one.
    std::vector<const DeviceSetting*> sent(SendOrder().begin(), SendOrder().end());
    auto row_index = [](const DeviceSetting* s) {
        return std::ranges::find(boxrows::device_rows(), s->name, &boxrows::DeviceRow::name)
            - boxrows::device_rows().begin();
    };
    const DeviceSetting* previous = nullptr;
    for (const DeviceSetting* s : sent) {
        SCOPED_TRACE(s->name);
        if (s->sent_after) {
            ASSERT_NE(previous, nullptr);
            EXPECT_STREQ(previous->key, s->sent_after);
            EXPECT_LT(row_index(s), row_index(previous)) << "a setting that waits is one the rows put earlier";
        } else if (previous) {
            const DeviceSetting* before = previous->sent_after ? FindDeviceSetting(previous->sent_after) : previous;
            EXPECT_GT(row_index(s), row_index(before));
        }
        previous = s;
    }
}

TEST(BoxSettings, TextsFitTheirRequestsAndEditsAreBoundToTheForm)
{
    std::set<SettingsField> fields;
    for (const DeviceSetting& s : DeviceSettings()) {
        SCOPED_TRACE(s.name);
        if (IsText(s)) {
            EXPECT_GE(s.size, 2u);
            EXPECT_LE(s.size, TEXT_VALUE_SIZE) << "the set requests' and text replies' field";
            EXPECT_EQ(NumberWidth(s), 0u);
        } else {
            EXPECT_EQ(s.size, 0u);
            EXPECT_TRUE(NumberWidth(s) == 1 || NumberWidth(s) == 2 || NumberWidth(s) == 4);
        }
        const bool address = s.kind == SettingKind::IPv4 || s.kind == SettingKind::IPv6;
        if (address) {
            EXPECT_LE(s.size, KEY_ADDRESS_SIZE) << "a box is reached by its address in the device key";
        }
        EXPECT_TRUE(!s.pending || address);
        EXPECT_TRUE(s.check.kind != TextCheck::Fits || s.kind == SettingKind::Text);
        EXPECT_EQ(s.label != nullptr, s.set != 0) << "a failed write names the setting it failed on";
        EXPECT_TRUE(s.engine == EngineCheck::None || s.field != SettingsField::None) << "a refusal names its field";
        if (s.check.kind != TextCheck::None || s.field != SettingsField::None) {
            // What the check reads, and the edit that shows it: its label names it in a refusal.
            EXPECT_TRUE(std::holds_alternative<std::string ConfigValues::*>(s.form)
                        || (std::holds_alternative<KeptByName>(s.form) && IsText(s)));
            EXPECT_NE(s.field, SettingsField::None);
            ASSERT_NE(s.label, nullptr);
            EXPECT_STREQ(FieldLabelKey(s.field), s.label);
            EXPECT_TRUE(fields.insert(s.field).second) << "one edit, one setting";
        }
    }
    for (const PortSetting& s : PortSettings()) {
        if (IsText(s)) {
            EXPECT_LE(s.size, TEXT_VALUE_SIZE) << s.key;
            EXPECT_NE(s.label, nullptr) << s.key;
        }
    }
}

namespace {

// A device whose every setting holds a value of its own kind, the same for each call with the
// same `mark`, different between marks.
CDeviceInfo Marked(int mark)
{
    CDeviceInfo d;
    d.Mac = "00:90:E8:11:22:33";
    int n = 0;
    for (const DeviceSetting& s : DeviceSettings()) {
        ++n;
        const std::string tag = std::to_string(mark * 40 + n);
        switch (s.kind) {
        case SettingKind::Text:
        case SettingKind::ReportServer: CachedText(d, s) = "v" + tag; break;
        case SettingKind::IPv4: CachedText(d, s) = "10." + std::to_string(mark) + "." + std::to_string(n) + ".1"; break;
        case SettingKind::IPv6: CachedText(d, s) = "2001:db8::" + tag; break;
        case SettingKind::Choice:
        case SettingKind::Prefix: SetCachedNumber(d, s, mark ? s.highest : s.lowest); break;
        case SettingKind::Switch: SetCachedNumber(d, s, mark ? 1 : 0); break;
        case SettingKind::Switches: // with a bit the dialog does not show
            SetCachedNumber(d, s, mark ? 0x105 : 0x100);
            break;
        case SettingKind::DateTime: SetCachedNumber(d, s, PackDateTime(2024, 5, 17, 10, 30, mark ? 45 : 44)); break;
        case SettingKind::Number: SetCachedNumber(d, s, 50 + mark); break;
        }
    }
    d.PortCount = 2;
    for (uint8_t p = 1; p <= 2; ++p) {
        CPortInfo port;
        port.PortNumber = p;
        for (const PortSetting& s : PortSettings()) {
            if (IsText(s))
                PortText(port, s) = "p" + std::to_string(mark * 10 + p);
            else
                PortIndex(port, s) = mark ? s.count - 1 : 0;
        }
        d.Ports.push_back(port);
    }
    return d;
}

void ExpectSameSetting(const CDeviceInfo& got, const CDeviceInfo& want, const DeviceSetting& s)
{
    if (IsText(s))
        EXPECT_EQ(CachedText(got, s), CachedText(want, s));
    else
        EXPECT_EQ(CachedNumber(got, s), CachedNumber(want, s));
}

} // namespace

TEST(BoxSettings, EverySettingTravelsThroughTheFileAndTheDialogIntoItsOwnMember)
{
    const CDeviceInfo box = Marked(1);
    const CDeviceInfo cached = Marked(0);

    // The export read back over another box's cache: every setting the writer could send.
    SettingsImport imported;
    ImportRefusal refusal;
    ASSERT_TRUE(ImportSettingsFile(FormatConfigExport(box), cached, &imported, &refusal)) << refusal.line;
    for (const DeviceSetting& s : DeviceSettings()) {
        SCOPED_TRACE(s.name);
        ExpectSameSetting(imported.shown, s.section != FileSection::None && s.set ? box : cached, s);
    }
    EXPECT_EQ(imported.shown.Ports, box.Ports);

    // The dialog showing one box, written over the other's cache: each setting once, in the
    // writer's order, into its own member.
    WriteJobInput in;
    in.device = cached;
    in.values = LoadSettingsForm(box).values;
    in.working_ports = box.Ports;
    in.serial_settings_changed = true;
    FakeChannel channel;
    RecordingSink sink;
    std::atomic<bool> stop { false };
    ASSERT_EQ(RunWriteJob(in, channel, stop, sink).outcome, JobOutcome::Completed) << sink.diagnostics.at(0);
    std::vector<int> codes;
    for (const DeviceSetting* s : SendOrder())
        codes.push_back(s->set);
    for (int p = 0; p < 2; ++p)
        codes.insert(codes.end(), { GUI_REQ_PORT_DESCRIPTION_ASSIGN, GUI_REQ_SERIAL_SETTINGS_ASSIGN });
    EXPECT_EQ(channel.codes(), codes);
    CDeviceInfo written = cached;
    CDeviceInfo found = cached;
    sink.ApplyTo(written, &found);
    for (const DeviceSetting* s : SendOrder()) {
        SCOPED_TRACE(s->name);
        if (s->pending) {
            EXPECT_EQ(written.*s->pending, CachedText(box, *s));
            ExpectSameSetting(found, box, *s);
            ExpectSameSetting(written, cached, *s);
        } else {
            ExpectSameSetting(written, box, *s);
        }
    }
    EXPECT_EQ(written.Ports, box.Ports);
}

// A setting the window adds nothing to (a new row) keeps its values by its row's name, in the
// device record and in the dialog's form: nothing kept reads as empty or 0, and a number is kept
// in the width its requests carry.
TEST(BoxSettings, ASettingWithoutMembersKeepsItsValuesByItsRowsName)
{
    const boxrows::DeviceRow text_row { .name = "Greeting", .wire = boxrows::WireShape::Text, .size = 32 };
    const boxrows::DeviceRow item_row { .name = "Level",
                                        .wire = boxrows::WireShape::Prefix,
                                        .kind = SettingKind::Choice };
    const DeviceSetting text {
        .row = &text_row, .name = text_row.name, .member = KeptByName {}, .form = KeptByName {}
    };
    const DeviceSetting item {
        .row = &item_row, .name = item_row.name, .member = KeptByName {}, .form = KeptByName {}
    };
    EXPECT_TRUE(IsText(text));
    EXPECT_EQ(NumberWidth(item), 1u);

    const CDeviceInfo empty;
    EXPECT_EQ(CachedText(empty, text), "");
    EXPECT_EQ(CachedNumber(empty, item), 0u);
    CDeviceInfo device;
    CachedText(device, text) = "hello";
    SetCachedNumber(device, item, 0x1FF);
    const CDeviceInfo copy = device;
    EXPECT_EQ(CachedText(copy, text), "hello");
    EXPECT_EQ(CachedNumber(copy, item), 0xFFu);
    EXPECT_EQ(copy.other_texts.size() + copy.other_numbers.size(), 2u) << "one entry each, by the row's name";

    ConfigValues values;
    EXPECT_EQ(FormText(std::as_const(values), text), "");
    FormText(values, text) = "typed";
    FormItem(values, item) = 1;
    EXPECT_EQ(FormText(std::as_const(values), text), "typed");
    EXPECT_EQ(FormItem(std::as_const(values), item), 1);
}

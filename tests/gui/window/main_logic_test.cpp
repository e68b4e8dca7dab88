// The main window's decisions without widgets: the language it starts in and its language menu,
// the device list's rows, sorting, the device page's commands over a scripted engine, the
// start-up order, the information log and the run-at-log-in entry.
#include "files/autostart.h"
#include "device/device_list.h"
#include "device/device_login.h"
#include "device/device_page.h"
#include "fake_channel.h"
#include "gui_fakes.h"
#include "files/ini_paths.h"
#include "window/list_sort.h"
#include "window/log_book.h"
#include "window/main_startup.h"
#include "files/language_texts.h"
#include "window/main_texts.h"
#include "jobs/job_registry.h"
#include "mem_row_list.h"
#include "pipe/pipe_client.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// A language file with three languages; "Klingon" has no section of its own.
const char* kLanguageFile = "[Language]\n"
                            "ID_NUMBER=3\n"
                            "0=English\n"
                            "1=ChineseS\n"
                            "2=Klingon\n"
                            "DefaultLanguage=1\n"
                            "[Language_group]\n"
                            "0=456E676C697368\n"
                            "1=E4B8AD\n"
                            "2=4B6C\n"
                            "[English]\n"
                            "ID_LATCHED=Login required\n"
                            "ID_LOGGED_IN=Logged in\n"
                            "ID_UPLOADING_COLON=Uploading:\n"
                            "ID_REBOOTING_COLON=Restarting:\n"
                            "ID_S=s\n"
                            "ID_NA=Not open\n"
                            "ID_DISCONNECTED=Open\n"
                            "ID_CONNECTED=Connected\n"
                            "ID_SEL_ONLY_ONE=one only\n"
                            "ID_LOGIN_FIRST_HEAD=Log in to #\n"
                            "ID_LOGIN_FIRST_END=first\n"
                            "ID_DEVICE_LOGGED_IN=no login needed\n"
                            "ID_DEVICE_LOGGED_OUT=logged out\n"
                            "ID_LOGOUT_FAILED=logout failed\n"
                            "ID_DEVICE_BUSY_NO_REMOVE=busy stays\n"
                            "[ChineseS]\n"
                            "ID_S=73\n";

// Checks the window's decisions by calling them directly and comparing plain values, with fakes
// for the engine, the row list and the log. The device page's tests share PageRig: a test selects
// rows, calls a command and hands the answer to Follow, which records the message and what would
// open. Cells are copies of the state, so after changing DeviceList a test must rebuild or refresh
// before it reads them. A FakeChannel needs its script set before the call that sends requests.
LanguageFile TestLanguages()
{
    LanguageFile file;
    file.LoadText(kLanguageFile);
    return file;
}

std::unique_ptr<CDeviceInfo> Device(const std::string& mac, const std::string& ipv4, uint32_t login = LOGIN_REQUIRED)
{
    auto d = std::make_unique<CDeviceInfo>();
    d->Mac = mac;
    d->IPv4 = ipv4;
    d->ModelName = "NV540-4";
    // Takes the last two digits of a 17-character MAC: "00:90:E8:00:00:01" gives "BOX-01". A text
    // shorter than 15 characters would make substr throw.
    d->ServerName = "BOX-" + mac.substr(15);
    d->LoginState = login;
    return d;
}

} // namespace

TEST(MainTexts, ChoosesTheLanguageAndFallsBackFromOnesTheFileDoesNotOffer)
{
    const LanguageFile file = TestLanguages();
    struct Case {
        const char* what;
        bool read;
        uint8_t index;
        const char* name;
        uint8_t chosen;
    } cases[] = {
        { "GUI.ini names language 0", true, 0, "English", 0 },
        { "GUI.ini names language 1", true, 1, "ChineseS", 1 },
        { "no GUI.ini: the file's default", false, 0, "ChineseS", 1 },
        { "an index beyond the languages: the default", true, 7, "ChineseS", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiOptions options;
        options.DefaultLanguage = c.index;
        // The flag tells whether GUI.ini was read. When it is false the index in the options does
        // not count: the third case passes 0 and still gets language 1, the file's own default.
        LanguageChoice choice = ChooseLanguage(file, options, c.read);
        EXPECT_EQ(choice.name, c.name);
        EXPECT_EQ(choice.index, c.chosen);
    }
    LanguageFile broken_default;
    // Here the file's default is itself out of range for two languages, so the choice has to fall
    // back once more, to the first language.
    broken_default.LoadText("[Language]\nID_NUMBER=2\n0=English\n1=ChineseS\nDefaultLanguage=12345\n");
    EXPECT_EQ(ChooseLanguage(broken_default, GuiOptions {}, false).name, "English");
    EXPECT_EQ(ChooseLanguage(LanguageFile {}, GuiOptions {}, false).name, "Error") << "no language file at all";
}

TEST(MainTexts, TheVersionLineTakesItsLabelFromTheLanguage)
{
    LanguageFile file;
    // "版本：" as the language file keeps Chinese texts.
    file.LoadText("[English]\nID_VERSION_LABEL=Ver:\n[ChineseS]\nID_VERSION_LABEL=E78988E69CACEFBC9A\n");
    // The table below holds references to these two objects, so they must be declared before it
    // and live as long as it does.
    const LanguageTexts english(file, "English"), chinese(file, "ChineseS");
    struct Case {
        const char* engine;
        const LanguageTexts& texts;
        const char* shown;
    } cases[] = {
        { "Ver:3.9.1", english, "Ver:3.9.1" },
        { "Ver:3.9.1", chinese,
          "\xE7\x89\x88\xE6\x9C\xAC\xEF\xBC\x9A"
          "3.9.1" },
        { "3.9.1", chinese,
          "\xE7\x89\x88\xE6\x9C\xAC\xEF\xBC\x9A"
          "3.9.1" },
        { "ver:3.9.1", english, "Ver:ver:3.9.1" },
        { "", chinese, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        // A leading "Ver:" from the engine is replaced by the language's label, and a bare number
        // gets the label put in front. The match is case-sensitive: "ver:3.9.1" is not recognised
        // as labelled and ends up as "Ver:ver:3.9.1". An empty version stays empty, with no label
        // standing alone.
        EXPECT_EQ(VersionLine(c.engine, c.texts), c.shown);
    }
}

TEST(MainTexts, LanguageMenuHasAnEntryPerLanguageOfTheFile)
{
    const LanguageFile file = TestLanguages();
    // The second argument is the name of the language in use, which decides the checked entry.
    // Captions come from the [Language_group] section, where they are kept as hex, and not from
    // the names: "Klingon" is captioned "Kl". A language without a section of its own is still
    // listed.
    std::vector<LanguageMenuEntry> entries = LanguageMenuEntries(file, "ChineseS");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "English");
    EXPECT_EQ(entries[0].caption, "English");
    EXPECT_EQ(entries[1].caption, "\xE4\xB8\xAD");
    EXPECT_EQ(entries[2].name, "Klingon");
    EXPECT_EQ(entries[2].caption, "Kl");
    EXPECT_FALSE(entries[0].checked);
    EXPECT_TRUE(entries[1].checked);
    EXPECT_EQ(entries[2].index, 2);
    EXPECT_EQ(LanguageMenuEntries(LanguageFile {}, "English").size(), 1u) << "a missing file still offers one entry";
}

TEST(DeviceList, InfoTextFollowsCountdownsAndLoginState)
{
    const LanguageFile file = TestLanguages();
    const LanguageTexts en(file, "English");
    struct Case {
        const char* what;
        uint8_t upload, reboot;
        uint32_t login;
        bool count_upload;
        const char* info;
    } cases[] = {
        { "no login", 0, 0, LOGIN_NONE, true, "" },
        { "login required", 0, 0, LOGIN_REQUIRED, true, "Login required" },
        { "logged in", 0, 0, LOGIN_LOGGED_IN, true, "Logged in" },
        { "unknown state keeps the old text", 0, 0, 9, true, "old" },
        { "rebooting", 0, 25, LOGIN_LOGGED_IN, true, "Restarting:25s" },
        { "upload first", 140, 30, LOGIN_LOGGED_IN, true, "Uploading:140s" },
        { "a fresh row leaves the upload out", 140, 30, LOGIN_LOGGED_IN, false, "Restarting:30s" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDeviceInfo d;
        d.UploadCountdown = c.upload;
        d.RebootCountdown = c.reboot;
        d.LoginState = c.login;
        // The last argument is the text the row already shows; it comes back only when no
        // countdown runs and the login state is unknown. Otherwise an upload that is counted goes
        // first, then a reboot, then the login state.
        const std::string info = DeviceInfoText(d, en, c.count_upload, "old");
        EXPECT_EQ(info, c.info);
        // The expected style leaves count_upload out. That holds for this table because its one
        // case with the flag off also has a reboot running; a case with an upload alone and the
        // flag off would need an expected style of its own.
        EXPECT_EQ(DeviceRowStyle(d, c.count_upload), c.reboot || c.upload ? RowStyle::Countdown : RowStyle::Normal);
    }
    CDeviceInfo rebooting;
    rebooting.RebootCountdown = 3;
    EXPECT_EQ(DeviceInfoText(rebooting, LanguageTexts(file, "ChineseS"), true), "Error3s")
        << "a key missing from ChineseS shows as Error, the countdown still ends in its 's'";
}

TEST(DeviceList, RebuildNumbersRowsAndRefreshRewritesOnlyKnownRows)
{
    const LanguageFile file = TestLanguages();
    const LanguageTexts en(file, "English");
    GuiState state;
    state.DeviceList.push_back(Device("00:90:E8:00:00:01", "10.0.0.1"));
    state.DeviceList.push_back(Device("00:90:E8:00:00:02", "10.0.0.2", LOGIN_LOGGED_IN));
    state.DeviceList[1]->IPv6 = "fd00::2";
    state.DeviceList[1]->ListedByIPv6 = 1;
    auto mapping = std::make_unique<CComInfo>();
    // The mapping belongs to the first box through this address alone. Both its ports are created,
    // so that row's COM cell reads "3,12", while the second box has no mapping and gets an empty
    // cell.
    mapping->IP = "10.0.0.1";
    CComPortInfo p1(1), p2(2);
    p1.ComPort = 3;
    p1.Created = 1;
    p2.ComPort = 12;
    p2.Created = 1;
    mapping->Ports = { p1, p2 };
    ComInfoList mappings;
    mappings.push_back(std::move(mapping));
    state.Mappings.Load(std::move(mappings));

    MemRowList rows;
    // A row left from before, with an empty key. The rebuild has to drop it, or the count below
    // would be 3.
    rows.AddRow({}, { "stale" });
    RebuildDeviceList(state, rows, en);
    ASSERT_EQ(rows.RowCount(), 2);
    EXPECT_EQ(rows.rows[0].cells,
              (std::vector<std::string> { "1", "NV540-4", "00:90:E8:00:00:01", "10.0.0.1", "BOX-01", "Login required",
                                          "3,12" }));
    EXPECT_EQ(rows.Text(1, DEVICE_COL_NO), "2");
    EXPECT_EQ(rows.Text(1, DEVICE_COL_IP), "fd00::2") << "a device listed by IPv6 shows that address";
    EXPECT_EQ(rows.Text(1, DEVICE_COL_INFO), "Logged in");
    EXPECT_EQ(rows.Text(1, DEVICE_COL_COM), "");

    // A countdown starts on the second box; the first is gone from the list but keeps its row.
    state.DeviceList[1]->RebootCountdown = 9;
    state.DeviceList[1]->ServerName = "RENAMED";
    // The second device moves to index 0 while its row stays at 1. The refresh must therefore find
    // a row's device by key and not by position; by position, row 0 would take on the second
    // device's texts. The edits through index 1 have to come before this line.
    state.DeviceList.pop_front();
    RefreshDeviceList(state, rows, en);
    EXPECT_EQ(rows.Text(0, DEVICE_COL_INFO), "Login required");
    EXPECT_EQ(rows.Text(1, DEVICE_COL_INFO), "Restarting:9s");
    EXPECT_EQ(rows.Text(1, DEVICE_COL_NAME), "RENAMED");
    EXPECT_EQ(rows.rows[1].style, RowStyle::Countdown);
    // Two repaints in total for the rebuild and the refresh, however many cells were written in
    // between.
    EXPECT_EQ(rows.repaints, 2);
}

TEST(DeviceList, FormatPortListByTable)
{
    struct Case {
        // Pairs of COM number and whether the port is created. An entry with no ports gives "---",
        // but one whose ports are all uncreated gives an empty text. Numbers keep the order of the
        // ports and are not sorted: the 1 stays behind 256.
        std::vector<std::pair<int, bool>> com_created;
        const char* text;
    } cases[] = {
        { {}, "---" },
        { { { 3, true }, { 4, false }, { 12, true } }, "3,12" },
        { { { 4, false } }, "" },
        { { { 250, true },
            { 251, true },
            { 252, true },
            { 253, true },
            { 254, true },
            { 255, true },
            { 256, true },
            { 1, true } },
          "250,251,252,253,254,255,256,1" }, // longer than any fixed 16-byte text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CComInfo entry;
        for (auto [com, created] : c.com_created) {
            CComPortInfo p(1);
            // COM numbers reach 256, which needs more than eight bits; narrowed to a byte it would
            // become 0.
            p.ComPort = uint16_t(com);
            p.Created = created;
            entry.Ports.push_back(p);
        }
        EXPECT_EQ(FormatPortList(entry), c.text);
    }
}

TEST(ListSort, ComparesNumberColumnsAsNumbersAndTheRestAsText)
{
    struct Case {
        ListKind kind;
        int column;
        const char* a;
        const char* b;
        // The column's kind decides the result: "10" against "2" is greater in COM column 3,
        // compared as numbers, but smaller in COM column 2, compared as text. In COM column 4 the
        // number after "COM" counts, so COM10 follows COM9.
        int sign;
    } cases[] = {
        { ListKind::Device, 0, "9", "10", -1 },
        { ListKind::Device, 3, "10.0.0.10", "10.0.0.9", -1 }, // addresses sort as text
        { ListKind::Device, 1, "nv540", "NV540", 0 },         // letter case does not count
        { ListKind::Device, 1, "NV5", "NV540", -1 },          // a start comes first
        { ListKind::Device, 4, "b\xE9", "B\xC9", 1 },         // only a-z fold
        { ListKind::Com, 3, "10", "2", 1 },
        { ListKind::Com, 4, "COM10", "COM9", 1 },
        { ListKind::Com, 4, "COM2", "COM2", 0 },
        { ListKind::Com, 2, "10", "2", -1 },
        { ListKind::Monitor, 0, "12", "3", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const int r = CompareCells(c.kind, c.column, c.a, c.b);
        // Reduces the result to -1, 0 or 1, since just the sign of a comparison has a meaning and
        // its size may vary.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
}

TEST(ListSort, ClickTurnsTheOrderAndANewColumnStartsAscending)
{
    SortState sort(6);
    // Click returns true for ascending. The first click on column 0 must not count as a second one
    // on a column already sorted, or the list would start out descending.
    EXPECT_TRUE(sort.Click(0)) << "the start's click: ascending by #";
    EXPECT_TRUE(sort.Click(2));
    EXPECT_FALSE(sort.Click(2));
    EXPECT_TRUE(sort.Click(2));
    EXPECT_FALSE(sort.Click(2));
    EXPECT_TRUE(sort.Click(3)) << "another column";
    EXPECT_TRUE(sort.Click(2)) << "back again: ascending, not where it was left";
    EXPECT_EQ(sort.Column(), 2);
    // The true here is the order already in force, ascending by column 2 from the click before.
    // Had the click been counted for column 2, it would have turned the order and returned false.
    EXPECT_TRUE(sort.Click(17)) << "a column the list lacks changes nothing";
    EXPECT_EQ(sort.Column(), 2);
}

namespace {

// A device page over three devices, all shown in the list, none selected. What its commands
// answer is followed as the window follows it, and recorded.
struct PageRig {
    LanguageFile file = TestLanguages();
    LanguageTexts texts { file, "English" };
    GuiState state;
    // The page is not given this channel. Its logout command returns requests, and the test sends
    // them through the channel itself.
    FakeChannel channel;
    MemRowList rows;
    MessageLog messages;
    JobRegistry jobs;
    ViewContext view { VIEW_DEVICE_IPV4 };
    // Members are built in the order they are declared, so the page must stay below the state,
    // rows, jobs, texts and view it is built from. The lambda keeps this rig's address, so a rig
    // must not be copied or moved: the copy's page would ask the old rig's jobs.
    DevicePage page { { state, rows, [this](const std::string& mac) { return jobs.Busy(mac); }, texts, view } };
    std::vector<std::string> opened; // "<what> <MAC>", as the window's dialogs would open
    std::vector<std::string> urls;

    PageRig()
    {
        for (int i = 1; i <= 3; ++i)
            state.DeviceList.push_back(Device("00:90:E8:00:00:0" + std::to_string(i), "10.0.0." + std::to_string(i)));
        // Afterwards row r stands for device r + 1: row 0 is 00:90:E8:00:00:01 at 10.0.0.1. Tests
        // index both rows and DeviceList by this until one of the two changes.
        RebuildDeviceList(state, rows, texts);
    }
    void Select(std::initializer_list<int> selected)
    {
        // Clears all rows first, so a call replaces the selection instead of adding to it. The
        // page is not told; a test that needs the page's reaction calls SelectionChanged itself.
        for (int r = 0; r < rows.RowCount(); ++r)
            rows.SetSelected(r, false);
        for (int r : selected)
            rows.SetSelected(r, true);
    }
    // The answer's message, then what it opens; returns what it opens.
    PageOpen Follow(const PageAnswer& answer)
    {
        if (!answer.message.empty())
            messages.Record(answer.message_kind, answer.message);
        // Web and Nothing are left out because the branches below deal with them before the
        // lookup. Any other kind missing here makes at() throw, so a new kind of dialog needs its
        // entry.
        static const std::map<PageOpen, std::string> names = {
            { PageOpen::Login, "login" },           { PageOpen::AssignAddress, "assign" },
            { PageOpen::Configure, "settings" },    { PageOpen::ExportSettings, "export" },
            { PageOpen::ImportSettings, "import" }, { PageOpen::UpdateFirmware, "firmware" },
        };
        if (answer.open == PageOpen::Web)
            urls.push_back(answer.url);
        else if (answer.open != PageOpen::Nothing)
            opened.push_back(names.at(answer.open) + " " + answer.mac);
        return answer.open;
    }
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto& [kind, text] : messages.messages)
            out.push_back((kind == MessageKind::Error ? "error: " : "info: ") + text);
        return out;
    }
};

} // namespace

TEST(DevicePage, SelectionDropsBusyRowsAndTheViewFollowsTheDevice)
{
    PageRig rig;
    rig.state.DeviceList[1]->RebootCountdown = 5;
    rig.state.DeviceList[2]->IPv6 = "fd00::3";
    rig.state.DeviceList[2]->ListedByIPv6 = 1;

    rig.Select({ 1 });
    // SelectionChanged both filters and reports: it takes busy rows out of the selection and
    // returns whether a row is left. With the rebooting box as the sole choice nothing is left,
    // hence false.
    EXPECT_FALSE(rig.page.SelectionChanged()) << "a rebooting box cannot be selected";
    EXPECT_FALSE(rig.rows.IsSelected(1));

    // The busy row does not count towards the number selected: two rows go in, one stays, and that
    // one decides the view.
    rig.Select({ 1, 2 });
    EXPECT_TRUE(rig.page.SelectionChanged());
    EXPECT_EQ(rig.view.Value(), VIEW_DEVICE_IPV6) << "one row left: its device is listed by IPv6";
    rig.Select({ 0 });
    rig.page.SelectionChanged();
    EXPECT_EQ(rig.view.Value(), VIEW_DEVICE_IPV4);
    rig.Select({ 0, 2 });
    rig.page.SelectionChanged();
    EXPECT_EQ(rig.view.Value(), VIEW_DEVICE_IPV4) << "two rows: the view stays";
}

TEST(DevicePage, SingleDeviceCommandsCheckSelectionLoginAndCountdown)
{
    PageRig rig;
    rig.state.DeviceList[2]->LoginState = LOGIN_LOGGED_IN;

    rig.Select({ 0, 1 });
    rig.Follow(rig.page.Login());
    rig.Follow(rig.page.AssignAddress());
    rig.Follow(rig.page.OpenWeb());
    EXPECT_EQ(rig.Follow(rig.page.Configure()), PageOpen::Nothing);
    // One message for each of the four commands, so none of them acted on just the first of the
    // two rows.
    EXPECT_EQ(rig.Messages(), std::vector<std::string>(4, "error: one only"));

    rig.messages.messages.clear();
    rig.Select({ 1 });
    rig.Follow(rig.page.Login());
    rig.Follow(rig.page.AssignAddress());
    EXPECT_EQ(rig.Follow(rig.page.ExportSettings()), PageOpen::Nothing);
    EXPECT_EQ(rig.opened, std::vector<std::string> { "login 00:90:E8:00:00:02" });
    // The message is put together from the head text, the row's number and the end text: "Log in
    // to #", "2" and "first". Assigning an address and exporting both need a login first; the
    // login command itself does not.
    EXPECT_EQ(rig.Messages(), std::vector<std::string>(2, "error: Log in to #2 first"));

    rig.messages.messages.clear();
    rig.opened.clear();
    rig.Select({ 2 });
    rig.Follow(rig.page.Login());
    rig.Follow(rig.page.AssignAddress());
    EXPECT_EQ(rig.Follow(rig.page.Configure()), PageOpen::Configure);
    // For a box already logged in, the login command only informs and opens nothing, which is why
    // no "login" entry is among the opened ones below.
    EXPECT_EQ(rig.Messages(), std::vector<std::string> { "info: no login needed" });
    EXPECT_EQ(rig.opened, (std::vector<std::string> { "assign 00:90:E8:00:00:03", "settings 00:90:E8:00:00:03" }))
        << "the settings command opens the read of the settings";
    rig.opened.clear();
    rig.Follow(rig.page.ExportSettings());
    rig.Follow(rig.page.ImportSettings());
    rig.Follow(rig.page.UpdateFirmware());
    EXPECT_EQ(rig.opened,
              (std::vector<std::string> { "export 00:90:E8:00:00:03", "import 00:90:E8:00:00:03",
                                          "firmware 00:90:E8:00:00:03" }));

    // A countdown started since the selection: every command passes over the box in silence.
    rig.messages.messages.clear();
    rig.opened.clear();
    // SelectionChanged is not called after this, so the row is still selected. The commands have
    // to look at the countdown themselves and cannot rely on the selection having been filtered.
    rig.state.DeviceList[2]->RebootCountdown = 4;
    rig.Follow(rig.page.Login());
    rig.Follow(rig.page.AssignAddress());
    EXPECT_EQ(rig.Follow(rig.page.UpdateFirmware()), PageOpen::Nothing);
    EXPECT_EQ(rig.Follow(rig.page.Configure()), PageOpen::Nothing);
    EXPECT_TRUE(rig.opened.empty());
    EXPECT_TRUE(rig.messages.messages.empty());
    EXPECT_TRUE(rig.channel.sent().empty());
}

TEST(DevicePage, WebOpensTheCheckedAddressOfTheDevicesFamily)
{
    struct Case {
        const char* what;
        const char* ipv4;
        const char* ipv6;
        uint32_t by_ipv6;
        const char* url;
    } cases[] = {
        { "IPv4", "192.168.1.20", "", 0, "http://192.168.1.20" },
        { "IPv6", "192.168.1.20", "FD00:0::0A", 1, "http://[fd00::a]" },
        { "listed by IPv6 without one", "192.168.1.20", "", 1, "" },
        { "no address", "", "", 0, "" },
        { "not an address", "192.168.1.20/../x", "", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so that addresses opened by an earlier case do not show up in a
        // later comparison.
        PageRig rig;
        rig.state.DeviceList[0]->IPv4 = c.ipv4;
        rig.state.DeviceList[0]->IPv6 = c.ipv6;
        rig.state.DeviceList[0]->ListedByIPv6 = c.by_ipv6;
        rig.Select({ 0 });
        rig.Follow(rig.page.OpenWeb());
        // An empty expected address means the browser is not opened. An IPv6 address is rewritten
        // in its short lower-case form and put in brackets: "FD00:0::0A" becomes "[fd00::a]". A
        // box listed by IPv6 without such an address does not fall back to its IPv4 one, and a
        // text with more than an address in it is refused.
        EXPECT_EQ(rig.urls, *c.url ? std::vector<std::string> { c.url } : std::vector<std::string> {});
    }
}

// A row stands for the device of its key, whatever its cells show: here the second row shows the
// first device's MAC and address (as texts that repeat or change would), and each command still
// acts on the second device.
TEST(DevicePage, CommandsActOnTheRowsKeyNotOnItsTexts)
{
    PageRig rig;
    // SetText changes what the cell shows and leaves the row's key alone. From here on two rows
    // show the same MAC, so a lookup by cell text would find the first device.
    rig.rows.SetText(1, DEVICE_COL_MAC, "00:90:E8:00:00:01");
    rig.rows.SetText(1, DEVICE_COL_IP, "10.0.0.1");
    rig.Select({ 1 });
    rig.Follow(rig.page.OpenWeb());
    EXPECT_EQ(rig.urls, std::vector<std::string> { "http://10.0.0.2" });

    rig.Follow(rig.page.Remove());
    ASSERT_EQ(rig.state.DeviceList.size(), 2u);
    EXPECT_EQ(rig.state.DeviceList[0]->Mac, "00:90:E8:00:00:01");
    EXPECT_EQ(rig.state.DeviceList[1]->Mac, "00:90:E8:00:00:03");

    // The refresh writes each row from its own device again.
    RebuildDeviceList(rig.state, rig.rows, rig.texts);
    // Spoils two cells of row 0 after the rebuild; its MAC cell now names another listed device. A
    // refresh going by that text would write the other device's name here instead of "first".
    rig.rows.SetText(0, DEVICE_COL_NAME, "stale");
    rig.rows.SetText(0, DEVICE_COL_MAC, "00:90:E8:00:00:03");
    rig.state.DeviceList[0]->ServerName = "first";
    RefreshDeviceList(rig.state, rig.rows, rig.texts);
    EXPECT_EQ(rig.rows.Text(0, DEVICE_COL_NAME), "first");
}

TEST(DevicePage, LogoutAsksForEachDeviceByItsOwnKeySkipsBusyOnesAndTakesTheAnswersLater)
{
    PageRig rig;
    for (auto& d : rig.state.DeviceList) {
        d->LoginState = LOGIN_LOGGED_IN;
        d->Password = "secret";
    }
    rig.state.DeviceList[0]->IPv6 = "fd00::1";
    rig.state.DeviceList[0]->ListedByIPv6 = 1;
    rig.state.DeviceList[1]->RebootCountdown = 7;
    // The third box's logout is refused.
    rig.channel.script = [](const SentFrame& f) {
        DeviceKey key;
        decode_device_key(f.payload.data(), f.payload.size(), &key);
        // The reply is a single status byte chosen by the last digit of the MAC in the request: 0
        // refuses the third box, 1 accepts the others.
        return std::vector<ReplyFrame> { ReplyTo(f.code, { uint8_t(key.mac.back() == '3' ? 0 : 1) }) };
    };
    rig.Select({ 0, 1, 2 });
    const std::vector<LogoutRequest> logouts = rig.page.Logout();
    // Three rows are selected but the second box counts down, so two requests come back. The page
    // hands them out without sending anything.
    ASSERT_EQ(logouts.size(), 2u);
    EXPECT_EQ(logouts[0].mac, "00:90:E8:00:00:01");
    EXPECT_EQ(logouts[0].key.address, "fd00::1") << "each device by its own address family";
    EXPECT_EQ(logouts[1].mac, "00:90:E8:00:00:03");
    EXPECT_EQ(logouts[1].key.address, "10.0.0.3");
    EXPECT_EQ(rig.state.DeviceList[0]->LoginState, LOGIN_LOGGED_IN) << "nothing changes before the answers";

    // The requests on a worker, their answers on the GUI thread.
    std::vector<std::string> answers, rows;
    for (const LogoutRequest& logout : logouts) {
        // SendLogout gets the channel and the key but no state, which lets it run away from the
        // GUI thread; ApplyLogout is the part that changes the state. The MAC links the answer to
        // its device, so a request needs no pointer into a list that may change meanwhile.
        const RequestOutcome outcome = ApplyLogout(rig.state, logout.mac, SendLogout(rig.channel, logout.key));
        answers.push_back(outcome.answer.message_key);
        // A refused logout has an answer for the user but no row for the log, so there are two
        // answers and one row.
        if (!outcome.log_row.empty())
            rows.push_back(outcome.log_row);
    }
    ASSERT_EQ(rig.channel.codes(), (std::vector<int> { GUI_REQ_LOGOUT, GUI_REQ_LOGOUT }));
    EXPECT_EQ(answers, (std::vector<std::string> { "ID_DEVICE_LOGGED_OUT", "ID_LOGOUT_FAILED" }));
    EXPECT_EQ(rows, std::vector<std::string> { "Logged out: NV540-4 (00:90:E8:00:00:01)" });
    EXPECT_EQ(rig.state.DeviceList[0]->LoginState, LOGIN_REQUIRED);
    EXPECT_EQ(rig.state.DeviceList[0]->Password, "") << "the kept password is wiped";
    // ApplyLogout is given the state and not the rows, so the cell shows the new login state only
    // after this refresh.
    RefreshDeviceList(rig.state, rig.rows, rig.texts);
    EXPECT_EQ(rig.rows.Text(0, DEVICE_COL_INFO), "Login required");
    EXPECT_EQ(rig.state.DeviceList[1]->Password, "secret") << "the busy box is untouched";
    EXPECT_EQ(rig.state.DeviceList[2]->LoginState, LOGIN_LOGGED_IN);
    EXPECT_EQ(rig.state.DeviceList[2]->Password, "secret");
}

TEST(DevicePage, RemoveKeepsBusyDevicesAndDevicesWithARunningJob)
{
    PageRig rig;
    rig.state.DeviceList[0]->RebootCountdown = 3;
    // Marks the second box as having a job, which the page learns through the rig's busy callback.
    // The first box is held back by its countdown, so both reasons to keep a device are covered in
    // one call.
    JobTicket job = rig.jobs.Begin("00:90:E8:00:00:02");
    rig.Select({ 0, 1, 2 });
    rig.Follow(rig.page.Remove());
    ASSERT_EQ(rig.state.DeviceList.size(), 2u);
    // No rebuild was called: Remove takes the row out along with the device.
    EXPECT_EQ(rig.rows.Column(DEVICE_COL_MAC), (std::vector<std::string> { "00:90:E8:00:00:01", "00:90:E8:00:00:02" }));
    // Two devices were kept for different reasons, yet the user gets a single message.
    EXPECT_EQ(rig.Messages(), std::vector<std::string> { "error: busy stays" });

    // Once the job has ended and the countdown ran out both go, with no message.
    rig.jobs.End(job.id);
    rig.state.DeviceList[0]->RebootCountdown = 0;
    rig.messages.messages.clear();
    rig.Select({ 0, 1 });
    rig.Follow(rig.page.Remove());
    EXPECT_TRUE(rig.state.DeviceList.empty());
    EXPECT_EQ(rig.rows.RowCount(), 0);
    EXPECT_TRUE(rig.messages.messages.empty());
    EXPECT_TRUE(rig.channel.sent().empty()) << "removing asks nothing of the engine";
}

TEST(MainStartup, ReadsTheFilesThenAsksTheEngineInOrder)
{
    ztest::TestEnv env;
    std::string mapping, options;
    ASSERT_TRUE(MakeIniPath(IniFile::Mapping, &mapping));
    ASSERT_TRUE(MakeIniPath(IniFile::Gui, &options));
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before StartUp reads it. A named stream still open at that point might not have written it
    // yet.
    std::ofstream(mapping) << "[Device 1]\r\nModelName=NV540-4\r\nServerName=A\r\nIP=10.0.0.1\r\n"
                              "[Port 1]\r\nComPort=4\r\nEnabled=1\r\n[Port 2]\r\nComPort=5\r\nEnabled=0\r\n"
                              "[End Device 1]\r\n\r\n";
    std::ofstream(options) << "StartMinimized=1\r\nRunOnStartup=0\r\nDefaultLanguage=0\r\n";

    const LanguageFile file = TestLanguages();
    FakeChannel channel;
    channel.script = [](const SentFrame& f) {
        if (f.code == GUI_REQ_PRODUCT_INFO_QUERY)
            return std::vector<ReplyFrame> { ReplyTo(f.code, reply_product_info("Series", "Ver:3.9.1", "")) };
        if (f.code == GUI_REQ_COM_MAP_QUERY) {
            // One status byte followed by 32 zero bytes, an engine that holds no COM port. The
            // enabled COM4 of the mapping file is therefore missing there and has to be created.
            Bytes map(1 + 32, 0);
            map[0] = STATUS_OK;
            return std::vector<ReplyFrame> { ReplyTo(f.code, map) };
        }
        return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_OK }) };
    };
    FakeInfoLog log;
    int opened = 0;
    GuiState state;
    StartupResult r = StartUp(state, file, channel, log, [&] {
        ++opened;
        EXPECT_TRUE(channel.sent().empty()) << "nothing is asked before the pipe is open";
        return PIPE_OPEN_OK;
    });
    EXPECT_EQ(opened, 1);
    // The map is asked for before anything is created, since it tells which ports are missing.
    // There is one create request because the file's second port, COM5, is not enabled.
    EXPECT_EQ(channel.codes(),
              (std::vector<int> { GUI_REQ_COM_MAP_QUERY, GUI_REQ_COM_CREATE, GUI_REQ_PRODUCT_INFO_QUERY }));
    EXPECT_EQ(log.lines, std::vector<std::string> { "COM Port Added: 10.0.0.1,Port1,COM4" });
    EXPECT_EQ(r.product_version, "Ver:3.9.1");
    EXPECT_TRUE(r.options_read);
    EXPECT_EQ(r.options.StartMinimized, 1);
    // GUI.ini asks for language 0, which wins over the language file's own default of 1.
    EXPECT_EQ(r.language.name, "English");
    ASSERT_EQ(state.Mappings.ComMappingList().size(), 1u);
    EXPECT_EQ(state.Mappings.ComMappingList()[0].Ports[0].Created, 1);
    EXPECT_TRUE(state.Mappings.UsedComList().Contains(4));

    // The engine answers nothing, or the pipe never opens.
    FakeChannel silent;
    // The pipe opens but no request gets a reply. The start-up must still return, with an empty
    // version.
    silent.script = [](const SentFrame&) { return std::vector<ReplyFrame> {}; };
    GuiState second;
    r = StartUp(second, file, silent, log, [] { return PIPE_OPEN_OK; });
    EXPECT_EQ(r.product_version, "");
    FakeChannel unused;
    // A fresh state for each start, so mappings loaded by an earlier one cannot affect this
    // result.
    GuiState third;
    r = StartUp(third, file, unused, log, [] { return PIPE_OPEN_TIMED_OUT; });
    EXPECT_EQ(r.pipe_result, PIPE_OPEN_TIMED_OUT);
    EXPECT_TRUE(unused.sent().empty()) << "no request without an engine";
    // Without GUI.ini the choice would be ChineseS, so this also shows that the options are read
    // even when the pipe does not open.
    EXPECT_EQ(r.language.name, "English") << "the language is known to tell the user";
}

TEST(LogBook, NumbersRowsAndClearsOnlyWhenAsked)
{
    // The first text goes before the row count in the caption; the second is the whole caption of
    // an empty log.
    LogBook log("Information Log - ", "Information Log - 0");
    EXPECT_EQ(log.Caption(), "Information Log - 0");
    log.Add("1/2/25 10:00:00", "one");
    log.Add("1/2/25 10:00:01", "two");
    log.Add("1/2/25 10:00:02", "three");
    EXPECT_EQ(log.Rows().back().number, "3");
    EXPECT_EQ(log.Caption(), "Information Log - 3");
    // One line per row: a tab follows the number, a single blank parts the time from the text, and
    // the last line ends with a line feed too.
    EXPECT_EQ(FormatLogFile(log), "1\t1/2/25 10:00:00 one\n2\t1/2/25 10:00:01 two\n3\t1/2/25 10:00:02 three\n");
    EXPECT_FALSE(log.Clear()) << "no clear was asked for";
    EXPECT_EQ(log.Rows().size(), 3u);
    log.RequestClear();
    // A request is good for one clear. It is used up here, so the later Clear, made without a new
    // request, returns false and keeps the row.
    EXPECT_TRUE(log.Clear());
    EXPECT_EQ(log.Caption(), "Information Log - 0");
    log.Add("t", "again");
    EXPECT_EQ(log.Rows()[0].number, "1");
    EXPECT_FALSE(log.Clear());
}

TEST(Autostart, WritesAQuotedEntryAndRemovesIt)
{
    ztest::TestEnv env;
    env.set("XDG_CONFIG_HOME", env.root() + "/config");
    const std::string entry = env.root() + "/config/autostart/zerngui.desktop";
    EXPECT_EQ(AutostartEntryPath(), entry);

    ASSERT_TRUE(SetRunOnStartup(true, "/opt/zern tools/ky_launch"));
    std::string content = ztest::read_file(entry);
    EXPECT_NE(content.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(content.find("\nType=Application\n"), std::string::npos);
    // The path holds a blank, so without the quotes the entry would name the program "/opt/zern"
    // with "tools/ky_launch" as an argument.
    EXPECT_NE(content.find("\nExec=\"/opt/zern tools/ky_launch\"\n"), std::string::npos) << content;
    // Two levels of escaping add up. Quoting puts a backslash before the dollar sign, the
    // backslash and the quote; the file's string rule then doubles each backslash. So the dollar
    // sign and the quote get two in front, and one backslash becomes four. The percent sign is
    // doubled because a single one starts a field code.
    EXPECT_NE(AutostartEntry("/a/$HOME\\\"x%").find("Exec=\"/a/\\\\$HOME\\\\\\\\\\\\\"x%%\"\n"), std::string::npos)
        << AutostartEntry("/a/$HOME\\\"x%");

    ASSERT_TRUE(SetRunOnStartup(false, ""));
    struct stat st {};
    // The entry must be gone from disk, not just emptied or switched off.
    EXPECT_NE(::stat(entry.c_str(), &st), 0);
    EXPECT_TRUE(SetRunOnStartup(false, "")) << "no entry to remove";

    std::string error;
    EXPECT_FALSE(SetRunOnStartup(true, "", &error)) << "no program found";
    // A relative path is refused, as it would depend on the folder the session happens to start
    // programs from.
    EXPECT_FALSE(SetRunOnStartup(true, "relative/ky_launch", &error));
    env.set("XDG_CONFIG_HOME", env.root() + "/file");
    // The configuration path now names a plain file, so no folder can be made beneath it and
    // writing the entry must fail. Unlike missing write permission, this also fails for root.
    std::ofstream(env.root() + "/file") << "x";
    EXPECT_FALSE(SetRunOnStartup(true, "/opt/ky_launch", &error));
    EXPECT_FALSE(error.empty());
}

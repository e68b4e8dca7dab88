// A box's settings file read back (values in place of the cached ones, refusals that take
// nothing) and the start of a firmware update over a scripted engine (its checks, refusals and
// the countdowns and upload wait it starts), with the select-file dialog's hand-over of both.
// The firmware start runs its worker side, then its GUI side, as its box request does.
#include "fake_channel.h"
#include "file_faults.h"
#include "files/config_export.h"
#include "files/safe_file.h"
#include "files/select_file.h"
#include "gui_fakes.h"
#include "settings/firmware_start.h"
#include "settings/settings_import.h"

#include "gui_codes.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;

namespace {

// The import tests use this box as the cached one, and its values differ from those in their
// files: zone 21 against 13, 3 or 4, and "OLD" against "LAB". A kept value and an imported one can
// therefore be told apart.
CDeviceInfo FourPortBox()
{
    CDeviceInfo d;
    d.Mac = "00:90:E8:11:22:33";
    d.IPv4 = "192.168.1.20";
    d.ServerName = "OLD";
    d.TimeZone = 21;
    d.ConsoleState = 1;
    d.SubMask = "255.255.255.0";
    d.PortCount = 4;
    // Port numbers start at 1 and vector positions at 0, so port n is Ports[n - 1] in the tests
    // below.
    for (uint8_t n = 1; n <= 4; ++n) {
        CPortInfo p;
        p.PortNumber = n;
        p.Description = "line " + std::to_string(n);
        p.Baudrate = 12;
        d.Ports.push_back(p);
    }
    return d;
}

LanguageFile KeyTexts()
{
    // Each key is its own text, so an expected message spells out which keys were joined and in
    // what order. No spaces are added to the texts, hence joins such as
    // "ContactID_TEXT_TOO_LONG255".
    std::string content = "[English]\n";
    for (const char* key : { "ID_UNABLE_OPEN_FW", "ID_UNABLE_CONNECT", "ID_UNABLE_UPDATE_FW_CLOSE_WEB",
                             "ID_FW_NOT_LEGAL", "ID_FW_UPDATE_REFUSED", "ID_BAD_SETTINGS_FILE", "ID_BAD_SETTINGS_LINE",
                             "ID_TEXT_TOO_LONG", "ID_TEXT_BYTES", "ID_NOTHING_IMPORTED", "ID_TEXT_NOT_UTF8",
                             "ID_TEXT_HAS_CONTROL", "ID_SETTINGS_FILE_TOO_LARGE", "ID_NOT_A_REGULAR_FILE" })
        content += std::string(key) + "=" + key + "\n";
    LanguageFile file;
    file.LoadText(content);
    return file;
}

} // namespace

TEST(SettingsImport, AFileOfTheExportGivesBackEveryValueAndMarksThePortsEdited)
{
    // The exported box starts as a copy of the cached one and is then changed, so that values from
    // both the box and its ports have to travel through the file.
    CDeviceInfo other = FourPortBox();
    other.ServerName = "LAB-7";
    other.TimeZone = 13;
    other.ConsoleState = 6;
    other.IPv6Config = 2;
    other.Prefix = 64;
    other.SnmpState = 1;
    other.Community = "public";
    other.Ports[1].Description = "printer";
    other.Ports[1].Baudrate = 19;
    other.Ports[1].Interface = 2;
    // Set only to show that it stays behind: the imported box must keep the cached report address.
    other.ReportTo = "10.9.9.9";
    const CDeviceInfo cached = FourPortBox();
    SettingsImport imported;
    ImportRefusal refusal;
    ASSERT_TRUE(ImportSettingsFile(FormatConfigExport(other), cached, &imported, &refusal));
    CDeviceInfo expected = other;
    expected.ReportTo = cached.ReportTo; // the address report is never imported
    // Comparing the two exports covers all the values a settings file holds at once, so a newly
    // exported value that the import forgets would show here if this box sets it.
    EXPECT_EQ(FormatConfigExport(imported.shown), FormatConfigExport(expected));
    EXPECT_TRUE(imported.ports_edited);
    EXPECT_EQ(imported.shown.Mac, cached.Mac) << "still the same box";
}

TEST(SettingsImport, LinesAreReadAsTheExportWritesThem)
{
    const CDeviceInfo cached = FourPortBox();
    // The lines mix both line endings and several things to pass over: a lower-case key, a port
    // the box lacks, an unknown key and the report section. TimeServer comes after that section
    // and is still taken, since keys outside the port sections are not tied to one.
    const std::string file = "; written by hand\n"
                             "TimeZone=13;UTC+00:00\n"
                             "servername=ignored\r\n"
                             "[Port 5]\nDescription=beyond the box\nBaudrate=3\n"
                             "[Port 2]\nDescription=fifteen letters\nUnknownKey=1\n"
                             "[IP Address Report]\nReportTo=10.1.1.1\nDescription=outside a port\n"
                             "TimeServer="
        + std::string(63, 't') + "\n";
    SettingsImport imported;
    ImportRefusal refusal;
    ASSERT_TRUE(ImportSettingsFile(file, cached, &imported, &refusal));
    EXPECT_EQ(imported.shown.TimeZone, 13u) << "a number ends at its \";\"";
    // The text is exactly 15 bytes, the most a description holds. The later Description in the
    // report section must not overwrite it: a new section ends the port's.
    EXPECT_EQ(imported.shown.Ports[1].Description, "fifteen letters");
    // Had the unknown port left the previous target in place, or picked a neighbour, the 3 would
    // have landed in a real port.
    EXPECT_EQ(imported.shown.Ports[1].Baudrate, 12u) << "port 5 does not exist: its Baudrate is passed over";
    EXPECT_EQ(imported.shown.TimeServer, std::string(63, 't'));
    EXPECT_EQ(imported.shown.ReportTo, "");
    EXPECT_TRUE(imported.ports_edited);
    EXPECT_EQ(imported.shown.ServerName, cached.ServerName) << "keys not in the file keep the cached values";
}

// The export writes texts as they stand; the import gives every one back whole, ';' and all, while
// a ';' keeps starting a comment where no text can hold it, so that files of earlier versions
// read as they did.
TEST(SettingsImport, TextsWithSemicolonsComeBackWhole)
{
    // The semicolons stand at the start, middle and end of texts, in box settings and in port
    // descriptions, so a reader that strips comments too early would lose part of one.
    CDeviceInfo box = FourPortBox();
    box.ServerName = "pub;lic";
    box.TimeServer = "ntp;1 = here";
    box.Community = "pub;lic";
    box.Location = "Bldg 3; Room 12";
    // This one also has outer spaces, "=" and brackets. Only the first "=" of a line separates key
    // from value, and the spaces belong to the text.
    box.Contact = " ;a=b; [x] ";
    box.Ports[0].Description = "a;b=c";
    // A text of nothing but ";" must not be read as an empty value followed by a comment.
    box.Ports[3].Description = ";";
    SettingsImport imported;
    ImportRefusal refusal;
    ASSERT_TRUE(ImportSettingsFile(FormatConfigExport(box), FourPortBox(), &imported, &refusal)) << refusal.line;
    EXPECT_EQ(imported.shown.ServerName, "pub;lic");
    EXPECT_EQ(imported.shown.TimeServer, "ntp;1 = here");
    EXPECT_EQ(imported.shown.Community, "pub;lic");
    EXPECT_EQ(imported.shown.Location, "Bldg 3; Room 12");
    EXPECT_EQ(imported.shown.Contact, " ;a=b; [x] ");
    EXPECT_EQ(imported.shown.Ports[0].Description, "a;b=c");
    EXPECT_EQ(imported.shown.Ports[3].Description, ";");
    EXPECT_EQ(FormatConfigExport(imported.shown), FormatConfigExport(box)) << "the round trip loses nothing";

    // A case lists three values, and what its file does not set is expected as in FourPortBox:
    // "OLD", 21 and 192.168.1.20. This shows both what was read and what was passed over.
    struct Case {
        const char* what;
        std::string lines;
        std::string server_name;
        uint32_t time_zone;
        std::string ipv4;
    } cases[] = {
        { "an earlier export without ';'", "[Basic Settings]\r\nServerName=LAB\r\nTimeZone=3\r\n", "LAB", 3,
          "192.168.1.20" },
        { "a comment line", ";ServerName=x\nServerName=LAB\n", "LAB", 21, "192.168.1.20" },
        { "a ';' before the '='", "Server;Name=x\nTime;Zone=3\nContact=c\n", "OLD", 21, "192.168.1.20" },
        { "a comment after a port header", "[Port 2] ; printer\nBaudrate=3\n[SNMP]\nServerName=LAB\n", "LAB", 21,
          "192.168.1.20" },
        { "a comment after a number", "TimeZone=4;UTC-09:00\n", "OLD", 4, "192.168.1.20" },
        { "a comment after an address", "IPv4=10.0.0.5;static\n", "OLD", 21, "10.0.0.5" },
        { "a ';' in a text", "ServerName=abc ;x\n", "abc ;x", 21, "192.168.1.20" },
    };
    // In the case of ";" before "=", both such lines become comments up to their end. Its Contact
    // line is what still makes the file a settings file, since one without any known key is
    // refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result object is reused, so an import has to start from the cached box each time.
        // Otherwise the "LAB" of one case would remain where the next expects "OLD".
        ASSERT_TRUE(ImportSettingsFile(c.lines, FourPortBox(), &imported, &refusal)) << refusal.line;
        EXPECT_EQ(imported.shown.ServerName, c.server_name);
        EXPECT_EQ(imported.shown.TimeZone, c.time_zone);
        EXPECT_EQ(imported.shown.IPv4, c.ipv4);
    }
}

// A text whose bytes are not UTF-8 would show as other characters and reach the box as them, and
// a control character is no part of a name (a carriage return does not come back from the
// export, an escape drives the terminal that shows it): refused with the key and its line,
// unless the box holds that very text already.
TEST(SettingsImport, ATextThatIsNotUtf8OrHoldsAControlCharacterIsRefusedWithItsLine)
{
    // Two of this box's texts would be refused if they came from elsewhere. They are here for the
    // exemption: importing the box's own export must not fail on what it already holds.
    CDeviceInfo cached = FourPortBox();
    cached.Location = "Halle \xC4"; // a box's own Latin-1 text, as the export wrote it
    cached.Contact = "desk\tB";     // a box's own text with a tab
    enum Fault { NONE, NOT_UTF8, CONTROL };
    struct Case {
        const char* what;
        std::string file;
        Fault fault;
        int line;
        const char* key;
    } cases[] = {
        { "a cut character", "[Basic Settings]\r\nServerName=B\xC3\r\n", NOT_UTF8, 2, "ServerName" },
        { "Latin-1 in a description",
          "[Port 2]\nDescription=Stra\xDF"
          "e\n",
          NOT_UTF8, 2, "Description" },
        { "an overlong form", "Contact=\xC0\xAF\n", NOT_UTF8, 1, "Contact" },
        { "a surrogate", "Community=\xED\xA0\x80\n", NOT_UTF8, 1, "Community" },
        { "a carriage return inside", "[Basic Settings]\r\nServerName=A\rB\r\n", CONTROL, 2, "ServerName" },
        { "an escape sequence", "Location=\x1B[31mred\n", CONTROL, 1, "Location" },
        { "a tab in a description", "[Port 1]\nDescription=a\tb\n", CONTROL, 2, "Description" },
        { "DEL", "TimeServer=ntp\x7F\n", CONTROL, 1, "TimeServer" },
        { "a C1 control in UTF-8",
          "Contact=a\xC2\x9B"
          "1m\n",
          CONTROL, 1, "Contact" },
        { "UTF-8", "ServerName=B\xC3\xBCro\nLocation=\xE5\x8C\x97\n", NONE, 0, "" },
        { "the box's own Latin-1 text", "Location=Halle \xC4\n", NONE, 0, "" },
        { "the box's own text with a tab", "Contact=desk\tB\n", NONE, 0, "" },
    };
    // A carriage return at the end of a line is part of the line ending, while one inside a text
    // is a control character. C2 9B is valid UTF-8 but encodes U+009B, so the control check has to
    // look at characters and not just at bytes below 0x20.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Result and refusal are new for each case, so the zero line and empty key of the passing
        // cases are not left over from an earlier one.
        SettingsImport imported;
        ImportRefusal refusal;
        EXPECT_EQ(ImportSettingsFile(c.file, cached, &imported, &refusal), c.fault == NONE);
        EXPECT_EQ(refusal.line, c.line);
        EXPECT_EQ(refusal.key, c.key);
        // The two flags exclude each other and select the message. A successful import leaves both
        // unset.
        EXPECT_EQ(refusal.not_text, c.fault == NOT_UTF8);
        EXPECT_EQ(refusal.control, c.fault == CONTROL);
    }
}

// Whatever text the import takes, the export writes back as it was and the import takes again.
TEST(SettingsImport, AnExportAndImportRoundTripGivesBackEveryTextItTook)
{
    // "[Port 1]" is a header only when it begins a line; after "Location=" it is plain text. "with
    // ;semicolon" is exactly 15 bytes, the most the name and the description can hold.
    const std::vector<std::string> texts = {
        "plain", "with ;semicolon", "a=b", " both ends ", "B\xC3\xBCro", "\xE5\x8C\x97\xE4\xBA\xAC", "[Port 1]", "",
    };
    const CDeviceInfo cached = FourPortBox();
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // The same text goes into a basic setting, an SNMP setting and a port description, so the
        // port path is tried as well as the box's own.
        const std::string file = "[Basic Settings]\r\nServerName=" + text + "\r\n[SNMP]\r\nLocation=" + text
            + "\r\n[Port 1]\r\nDescription=" + text + "\r\n";
        SettingsImport taken;
        ImportRefusal refusal;
        ASSERT_TRUE(ImportSettingsFile(file, cached, &taken, &refusal)) << refusal.line;
        // The second import starts from the cached box and not from the first result, so the text
        // can only come from the exported file.
        SettingsImport again;
        ASSERT_TRUE(ImportSettingsFile(FormatConfigExport(taken.shown), cached, &again, &refusal)) << refusal.line;
        EXPECT_EQ(again.shown.ServerName, text);
        EXPECT_EQ(again.shown.Location, text);
        EXPECT_EQ(again.shown.Ports[0].Description, text);
    }
}

TEST(SettingsImport, AForeignOrBrokenFileIsRefusedWholeWithTheLineAtFault)
{
    struct Case {
        const char* what;
        std::string content;
        int bad_line;
    } cases[] = {
        { "a COM list", "[Device 1]\r\nModelName=NV540-4\r\nServerName=A\r\nIP=10.0.0.1\r\n[End Device 1]\r\n", 0 },
        { "another section", "ServerName=A\n[Options]\nTimeZone=3\n", 0 },
        { "empty", "", 0 },
        { "a zero byte", std::string("ServerName=a\0b\n", 15), 0 },
        { "time zone 0", "ServerName=A\nTimeZone=0\n", 2 },
        { "time zone 26", "TimeZone=26\n", 1 },
        { "time zone in words", "TimeZone=UTC\n", 1 },
        { "IPv4 mode 2", "IPv4Config=2\n", 1 },
        { "IPv6 mode -1", "IPv6Config=-1\n", 1 },
        { "prefix 129", "Prefix=129\n", 1 },
        { "baud index 20", "ServerName=A\n[Port 1]\nBaudrate=20\n", 3 },
        { "interface 4", "ServerName=A\n[Port 2]\nInterface=4\n", 3 },
    };
    // The string with the zero byte gives its length, 15, because otherwise it would end at that
    // byte and look like a good "ServerName=a".
    const CDeviceInfo cached = FourPortBox();
    for (const Case& c : cases) {
        SettingsImport imported;
        // A marker in the result. Several cases have a good ServerName before the bad line, and it
        // must not get into the result when the import then fails.
        imported.shown.ServerName = "untouched";
        ImportRefusal refusal;
        EXPECT_FALSE(ImportSettingsFile(c.content, cached, &imported, &refusal)) << c.what;
        EXPECT_EQ(refusal.line, c.bad_line) << c.what;
        // The key is filled in for texts that cannot be taken. A number out of range is reported
        // by its line alone.
        EXPECT_EQ(refusal.key, "") << c.what;
        EXPECT_EQ(imported.shown.ServerName, "untouched") << c.what;
    }
}

// Port keys are settings keys: a file of port sections alone is a settings file.
TEST(SettingsImport, AFileOfPortSectionsAloneIsASettingsFile)
{
    const CDeviceInfo cached = FourPortBox();
    SettingsImport imported;
    ImportRefusal refusal;
    ASSERT_TRUE(ImportSettingsFile("[Port 3]\r\nBaudrate=16\r\nInterface=1\r\n", cached, &imported, &refusal));
    // Ports[2] is port 3 of the file.
    EXPECT_EQ(imported.shown.Ports[2].Baudrate, 16u);
    EXPECT_EQ(imported.shown.Ports[2].Interface, 1u);
    EXPECT_TRUE(imported.ports_edited);
    EXPECT_EQ(imported.shown.ServerName, cached.ServerName);

    // A port the box lacks: still a settings file (of a bigger box); nothing is taken from it.
    ASSERT_TRUE(ImportSettingsFile("[Port 7]\nDescription=far\n", cached, &imported, &refusal));
    // The flag was true from the import above, so it must be set afresh for each file. A section
    // for a port the box lacks edits nothing.
    EXPECT_FALSE(imported.ports_edited);
    EXPECT_EQ(FormatConfigExport(imported.shown), FormatConfigExport(cached));

    EXPECT_FALSE(ImportSettingsFile("[Port 1]\nColour=blue\n", cached, &imported, &refusal))
        << "a port section without one known key is still no settings file";
    EXPECT_EQ(refusal.line, 0);
}

// A text is taken whole when its bytes fit the box's field, and refused with its key otherwise:
// the import never cuts.
TEST(SettingsImport, ATextTheBoxCannotHoldIsRefusedWithItsKeyNeverCut)
{
    // Five characters of three bytes make 15 bytes, the limit; one more ASCII letter makes 16 and
    // is refused.
    const std::string cjk15 = "\xE5\x8C\x97\xE4\xBA\xAC\xE5\x8A\x9E\xE5\x85\xAC\xE5\xAE\xA4"; // 北京办公室
    struct Case {
        const char* what;
        std::string line; // in the file after "[Basic Settings]" or, for a description, after "[Port 1]"
        // Chooses the header, since a Description is read only inside a port section. The SNMP
        // keys may stand below "[Basic Settings]" and are read there all the same.
        bool port;
        bool taken;
        const char* key;
        // The size of the box's field, one above the bytes it takes: 40 for DNSv6 means that 39
        // characters would fit.
        size_t field;
    } cases[] = {
        { "ASCII at the limit", "ServerName=" + std::string(15, 'a'), false, true, "", 0 },
        { "ASCII one byte over", "ServerName=" + std::string(16, 'a'), false, false, "ServerName", 16 },
        { "15 letters, 16 bytes", "ServerName=B\xC3\xBCro-Server-123", false, false, "ServerName", 16 },
        { "14 letters, 15 bytes", "ServerName=B\xC3\xBCro-Server-12", false, true, "", 0 },
        { "CJK description at the limit", "Description=" + cjk15, true, true, "", 0 },
        { "CJK description straddling it", "Description=" + cjk15 + "a", true, false, "Description", 16 },
        { "time server one over", "TimeServer=" + std::string(64, 't'), false, false, "TimeServer", 64 },
        { "community of 255 bytes", "Community=" + std::string(255, 'c'), false, true, "", 0 },
        { "contact of 256 bytes", "Contact=" + std::string(256, 'c'), false, false, "Contact", 256 },
        { "an IPv6 text too long", "DNSv6=" + std::string(40, '1'), false, false, "DNSv6", 40 },
    };
    const CDeviceInfo cached = FourPortBox();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = std::string(c.port ? "[Port 1]" : "[Basic Settings]") + "\r\n" + c.line + "\r\n";
        SettingsImport imported;
        ImportRefusal refusal;
        EXPECT_EQ(ImportSettingsFile(file, cached, &imported, &refusal), c.taken);
        if (c.taken) { // whole: the export of what was taken holds the line as it stands
            // The line ending is part of the search, so a text cut short would not match.
            EXPECT_NE(FormatConfigExport(imported.shown).find(c.line + "\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(refusal.line, 2);
            EXPECT_EQ(refusal.key, c.key);
            EXPECT_EQ(refusal.field_size, c.field);
        }
    }
}

TEST(SelectFile, SettingsModesHandOverTheirWork)
{
    ztest::TestEnv env;
    GuiState state;
    state.DeviceList.push_back(std::make_unique<CDeviceInfo>(FourPortBox()));
    // No reply is scripted, and the last check of this test shows that none was needed:
    // SelectFileOk sends nothing itself, it only reports what may be started.
    FakeChannel channel;
    const LanguageFile file = KeyTexts();
    const LanguageTexts texts(file, "English");
    SelectFileWork work { state, channel, texts };
    // Must match FourPortBox, the one device in the list, as it names the box that the chosen file
    // is for.
    work.mac = "00:90:E8:11:22:33";

    // The file does not exist yet, and for an export that is fine. The call only permits the
    // export to start; a folder is refused.
    const std::string export_path = env.root() + "/box.ini";
    EXPECT_TRUE(SelectFileOk(SelectFileMode::ExportSettings, export_path, work).start_export);
    EXPECT_FALSE(SelectFileOk(SelectFileMode::ExportSettings, env.root(), work).start_export) << "a folder";

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next line reads it. Opening it also empties the file of its former content.
    std::ofstream(export_path) << "TimeZone=99\r\n";
    SelectFileOutcome outcome = SelectFileOk(SelectFileMode::ImportSettings, export_path, work);
    EXPECT_FALSE(outcome.done);
    EXPECT_FALSE(outcome.imported);
    EXPECT_EQ(outcome.message, "ID_BAD_SETTINGS_FILE ID_BAD_SETTINGS_LINE 1");
    // The first line is good and the second too long by one byte. Nothing is imported, not even
    // the new name.
    std::ofstream(export_path) << "ServerName=NEW\r\nContact=" << std::string(256, 'c') << "\r\n";
    outcome = SelectFileOk(SelectFileMode::ImportSettings, export_path, work);
    EXPECT_FALSE(outcome.imported);
    EXPECT_EQ(outcome.message, "ContactID_TEXT_TOO_LONG255ID_TEXT_BYTES ID_BAD_SETTINGS_LINE 2\nID_NOTHING_IMPORTED")
        << "the key, the bytes the box keeps and the line";
    std::ofstream(export_path) << "[Basic Settings]\r\nServerName=B\xC3\r\n";
    outcome = SelectFileOk(SelectFileMode::ImportSettings, export_path, work);
    EXPECT_FALSE(outcome.imported);
    EXPECT_EQ(outcome.kind, MessageKind::Error);
    EXPECT_EQ(outcome.message, "ServerNameID_TEXT_NOT_UTF8 ID_BAD_SETTINGS_LINE 2\nID_NOTHING_IMPORTED");
    std::ofstream(export_path) << "[Basic Settings]\r\nServerName=A\rB\r\n";
    outcome = SelectFileOk(SelectFileMode::ImportSettings, export_path, work);
    EXPECT_FALSE(outcome.imported);
    EXPECT_EQ(outcome.message, "ServerNameID_TEXT_HAS_CONTROL ID_BAD_SETTINGS_LINE 2\nID_NOTHING_IMPORTED");
    {
        // The tail is one long comment, which the import would pass over, so only the size can be
        // the reason for the refusal. With the first line before it the file is larger than
        // FILE_READ_MAX.
        std::ofstream(export_path) << "ServerName=NEW\r\n" << std::string(FILE_READ_MAX, ';');
        outcome = SelectFileOk(SelectFileMode::ImportSettings, export_path, work);
        EXPECT_FALSE(outcome.imported);
        EXPECT_EQ(outcome.kind, MessageKind::Error);
        EXPECT_EQ(outcome.message, "ID_SETTINGS_FILE_TOO_LARGE") << "not \"failed.(27)\"";
    }
    {
        // Opening a FIFO for reading normally blocks until a writer comes, which would freeze the
        // dialog. The type of file has to be noticed without waiting.
        FifoFile fifo(env.root() + "/fifo.ini");
        ASSERT_TRUE(fifo.Made());
        // Captured and dropped, so that anything written to stderr during the call stays out of
        // the test's output.
        testing::internal::CaptureStderr();
        outcome = SelectFileOk(SelectFileMode::ImportSettings, fifo.Path(), work);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(outcome.imported);
        EXPECT_EQ(outcome.message, "ID_NOT_A_REGULAR_FILE");
        EXPECT_FALSE(fifo.WaitedForAWriter()) << "refused at once, never waited on";
    }
    std::ofstream(export_path) << "ServerName=NEW\r\n";
    outcome = SelectFileOk(SelectFileMode::ImportSettings, export_path, work);
    EXPECT_TRUE(outcome.done);
    ASSERT_TRUE(outcome.imported);
    // The imported box is handed back in the outcome and the device list is left alone, so the
    // user can still cancel.
    EXPECT_EQ(outcome.imported->shown.ServerName, "NEW");
    EXPECT_EQ(state.DeviceList[0]->ServerName, "OLD") << "nothing changes before the settings dialog's OK";

    // The firmware file is checked before the box is asked.
    EXPECT_TRUE(SelectFileOk(SelectFileMode::UpdateFirmware, export_path, work).start_firmware);
    // The settings file just used passed as firmware: at this step it only has to be a non-empty
    // regular file. Whether it really holds firmware is for the engine to answer.
    const std::string pipe = env.root() + "/not-a-file";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    outcome = SelectFileOk(SelectFileMode::UpdateFirmware, pipe, work);
    EXPECT_FALSE(outcome.start_firmware);
    EXPECT_EQ(outcome.message, "ID_UNABLE_OPEN_FW");
    // An empty file holds no firmware: refused before the box is asked, so no countdown starts.
    const std::string empty = env.root() + "/empty.bin";
    // Opening for writing creates the file, and closing it at once leaves it with no bytes.
    std::ofstream(empty).close();
    outcome = SelectFileOk(SelectFileMode::UpdateFirmware, empty, work);
    EXPECT_FALSE(outcome.start_firmware);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.message, "ID_FW_NOT_LEGAL");
    // The channel has been the same since the start, so this covers the three modes, accepted and
    // refused alike.
    EXPECT_TRUE(channel.sent().empty());
}

namespace {

// A box and an engine for the firmware start; `firmware` is the engine's reply to the update
// request (empty: none), `alive` and `auth` the status of those replies.
struct FirmwareRig {
    ztest::TestEnv env;
    GuiState state;
    FakeChannel channel;
    LanguageFile file = KeyTexts();
    // Built from the texts above, so it must stay declared after them: members are initialised in
    // the order of declaration.
    LanguageTexts texts { file, "English" };
    std::string image;
    uint8_t alive = STATUS_OK;
    uint8_t auth = STATUS_OK;
    // By default the engine accepts, with 140 for the upload and 30 for the reboot. The accepted
    // case expects these numbers in the device's countdowns.
    Bytes firmware = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 140, 30);

    FirmwareRig()
    {
        state.DeviceList.push_back(std::make_unique<CDeviceInfo>(FourPortBox()));
        image = env.root() + "/image.bin";
        // A few bytes suffice, as the file check asks for a non-empty file and the engine's
        // verdict is scripted.
        std::ofstream(image) << "firmware";
        // The script reads alive, auth and firmware through this at the moment a request arrives,
        // so a test can change them after building the rig. For the same reason a rig must not be
        // copied or moved: the script would still point to the old one.
        channel.script = [this](const SentFrame& f) {
            if (f.code == GUI_REQ_DEVICE_ALIVE_QUERY)
                return std::vector<ReplyFrame> { ReplyTo(f.code, { alive }) };
            if (f.code == GUI_REQ_CFG_AUTH_REQUEST)
                return std::vector<ReplyFrame> { ReplyTo(f.code, { auth }) };
            if (f.code == GUI_REQ_FIRMWARE_UPDATE)
                return firmware.empty() ? std::vector<ReplyFrame> {}
                                        : std::vector<ReplyFrame> { ReplyTo(f.code, firmware) };
            // Anything else is answered with success, which here includes giving back the
            // authorisation.
            return std::vector<ReplyFrame> { ReplyTo(f.code, { STATUS_OK }) };
        };
    }

    FirmwareStart Start(const std::string& path)
    {
        // Filled in with a text key when the file is unusable. In that case the function returns
        // before anything is sent, hence the empty code lists of the file refusals below.
        const char* refusal = nullptr;
        if (!FirmwareFileUsable(path, &refusal))
            return { false, texts(refusal) };
        // The sending part gets the device but not the state, and returns what came back. Only
        // ApplyFirmwareStart, on the GUI side, changes the list, and it finds the box again by its
        // MAC address.
        const FirmwareReplies replies = SendFirmwareStart(channel, device(), false, path);
        return ApplyFirmwareStart(state, "00:90:E8:11:22:33", replies, texts);
    }
    CDeviceInfo& device() { return *state.DeviceList[0]; }
};

} // namespace

TEST(FirmwareStart, AnAcceptedUpdateCountsTheUploadAndRebootDownUnderItsWait)
{
    FirmwareRig rig;
    const FirmwareStart start = rig.Start(rig.image);
    EXPECT_TRUE(start.started);
    EXPECT_EQ(start.message, "");
    // The order matters: first whether the box answers, then the authorisation, then the update.
    // No release follows an accepted update, as the box is about to restart.
    EXPECT_EQ(rig.channel.codes(),
              (std::vector<int> { GUI_REQ_DEVICE_ALIVE_QUERY, GUI_REQ_CFG_AUTH_REQUEST, GUI_REQ_FIRMWARE_UPDATE }));
    // The last frame sent is the update request; it is copied for the checks below.
    const SentFrame update = rig.channel.sent().back();
    DeviceKey key;
    std::string path;
    ASSERT_TRUE(decode_key_text(update.payload.data(), update.payload.size(), FIRMWARE_PATH_MAX + 1, &key, &path));
    EXPECT_EQ(key.address, "192.168.1.20");
    EXPECT_EQ(key.mac, "00:90:E8:11:22:33");
    EXPECT_EQ(path, rig.image);
    // The path is sent without a terminating zero, so the payload is the fixed key plus exactly
    // the path's bytes. The receiver has to take the path's length from the frame.
    EXPECT_EQ(update.payload.size(), DEVICE_KEY_SIZE + rig.image.size()) << "the payload ends with the path";
    EXPECT_TRUE(start.wait);
    // With an upload time of 140 the wait begins with the upload, and both countdowns are set at
    // once.
    EXPECT_EQ(start.wait_mode, JobMode::UploadWait);
    EXPECT_EQ(rig.device().UploadCountdown, 140);
    EXPECT_EQ(rig.device().RebootCountdown, 30);

    FirmwareRig reboot_only; // nothing to upload: the reboot wait
    // An upload time of 0 with 30 for the reboot leaves nothing to wait for but the restart, so
    // the mode changes to RebootWait.
    reboot_only.firmware = reply_firmware(STATUS_OK, FIRMWARE_STARTED, 0, 30);
    const FirmwareStart reboot = reboot_only.Start(reboot_only.image);
    EXPECT_TRUE(reboot.wait);
    EXPECT_EQ(reboot.wait_mode, JobMode::RebootWait);
}

TEST(FirmwareStart, EveryRefusalIsToldAndLeavesTheBoxAsItWas)
{
    struct Case {
        const char* what;
        std::function<void(FirmwareRig&)> setup;
        std::string path; // "" : the rig's image
        const char* message;
        // The requests expected before the start gives up. They show at which step it stopped,
        // which the message alone does not: ID_UNABLE_OPEN_FW can come from the local check or
        // from the engine.
        std::vector<int> codes;
    };
    // Once the authorisation is granted, a failed update must give it back, even when the engine
    // did not answer. When it was refused there is nothing to release, so that case ends with the
    // request.
    const std::vector<int> all
        = { GUI_REQ_DEVICE_ALIVE_QUERY, GUI_REQ_CFG_AUTH_REQUEST, GUI_REQ_FIRMWARE_UPDATE, GUI_REQ_CFG_AUTH_RELEASE };
    // The overlong path is a slash and FIRMWARE_PATH_MAX letters, one byte more than the request
    // carries. It is refused with the same message as a missing file.
    const Case cases[] = {
        { "no such file", {}, "/nonexistent/image.bin", "ID_UNABLE_OPEN_FW", {} },
        { "a folder", {}, "/", "ID_UNABLE_OPEN_FW", {} },
        { "a path too long for the request", {}, "/" + std::string(FIRMWARE_PATH_MAX, 'x'), "ID_UNABLE_OPEN_FW", {} },
        { "an empty file: no firmware in it",
          [](FirmwareRig& r) { std::ofstream(r.image, std::ios::trunc); },
          "",
          "ID_FW_NOT_LEGAL",
          {} },
        { "the box does not answer",
          [](FirmwareRig& r) { r.alive = STATUS_FAIL; },
          "",
          "ID_UNABLE_CONNECT",
          { GUI_REQ_DEVICE_ALIVE_QUERY } },
        { "the web console holds the box",
          [](FirmwareRig& r) { r.auth = STATUS_FAIL; },
          "",
          "ID_UNABLE_UPDATE_FW_CLOSE_WEB",
          { GUI_REQ_DEVICE_ALIVE_QUERY, GUI_REQ_CFG_AUTH_REQUEST } },
        { "the engine cannot open it",
          [](FirmwareRig& r) { r.firmware = reply_firmware(STATUS_OK, FIRMWARE_CANNOT_OPEN, 0, 0); }, "",
          "ID_UNABLE_OPEN_FW", all },
        { "no firmware in it", [](FirmwareRig& r) { r.firmware = reply_firmware(STATUS_OK, FIRMWARE_NOT_VALID, 0, 0); },
          "", "ID_FW_NOT_LEGAL", all },
        { "refused (no loader installed)", [](FirmwareRig& r) { r.firmware = reply_firmware(STATUS_FAIL, 0, 0, 0); },
          "", "ID_FW_UPDATE_REFUSED", all },
        { "no answer", [](FirmwareRig& r) { r.firmware.clear(); }, "", "ID_FW_UPDATE_REFUSED", all },
    };
    for (const Case& c : cases) {
        FirmwareRig rig;
        // The file cases leave the function empty, and calling an empty std::function throws.
        if (c.setup)
            c.setup(rig);
        const FirmwareStart start = rig.Start(c.path.empty() ? rig.image : c.path);
        EXPECT_FALSE(start.started) << c.what;
        EXPECT_EQ(start.message, c.message) << c.what;
        EXPECT_EQ(rig.channel.codes(), c.codes) << c.what;
        EXPECT_FALSE(start.wait) << c.what;
        // A countdown left behind by a refused update would make the box look busy, and a reboot
        // countdown would also hold back ReleaseConfigAuth.
        EXPECT_EQ(rig.device().UploadCountdown, 0) << c.what;
        EXPECT_EQ(rig.device().RebootCountdown, 0) << c.what;
    }
    FirmwareRig rig;
    rig.alive = STATUS_FAIL;
    // Set to 1 first, so that the 0 below is the work of the failed start and not a default. The
    // unanswered query also updates the box's state in the list.
    rig.device().Alive = 1;
    rig.Start(rig.image);
    EXPECT_EQ(rig.device().Alive, 0);
}

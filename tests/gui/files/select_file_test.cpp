// The select-file dialog's decisions: the checks of a chosen path per mode, the COM list export
// and its import (round trip, COM numbers kept, taken numbers saved disabled and named, refusals
// that add nothing) and the log save, with failed writes that keep the old file.
#include "files/select_file.h"

#include "com_apply_at_once.h"
#include "com_engine.h"
#include "files/com_mapping_file.h"
#include "file_faults.h"
#include "gui_fakes.h"
#include "mapping_fixtures.h"

#include "com_set.h"
#include "gui_payloads.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

using namespace zgui;
using namespace zgui::fakes;
using namespace guiwire;
namespace fs = std::filesystem;

namespace {

// Each text reads as its key.
LanguageFile KeyTexts()
{
    // Unlike a full language file, this text has no [Language] section; the [English] section is
    // enough for the texts, which are asked for by that name below.
    std::string content = "[English]\n";
    for (const char* key :
         { "ID_EXPORT_COM_OK", "ID_BAD_INI_FILE", "ID_SAME_IP_ADDR", "ID_SAME_IP_IN_FILE", "ID_NO_COM_MAPPINGS_IN_FILE",
           "ID_COM_USED_IN_OS", "ID_DUPLICATE_COM", "ID_COM_LIST_FILE_TOO_LARGE", "ID_NOT_A_REGULAR_FILE" })
        content += std::string(key) + "=" + key + "\n";
    LanguageFile file;
    file.LoadText(content);
    return file;
}

// An engine whose COM ports are `engine.ports`.
struct Rig {
    // Initialisation follows this order: texts needs file, and channel is a reference into engine,
    // so both must stay below what they refer to.
    ztest::TestEnv env;
    LanguageFile file = KeyTexts();
    LanguageTexts texts { file, "English" };
    GuiState state;
    ComEngine engine;
    FakeChannel& channel = engine.channel;
    FakeInfoLog log;
    MessageLog messages;

    std::string Path(const std::string& name) const { return env.root() + "/" + name; }

    // Returning the path lets a test write a file and import it in one expression. The stream is a
    // temporary, so the file is closed before the path is used, and an older file of that name is
    // emptied first.
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(Path(name), std::ios::binary) << content;
        return Path(name);
    }

    // This skips the path check that SelectFileOk makes and changes the mappings in state alone;
    // no port is made until Apply() runs.
    SelectFileOutcome Import(const std::string& path) { return ImportComList(state, channel, path, texts); }

    // The apply step the dialog runs after an import, with the messages it shows ("E:", "I:").
    void Apply() { messages.Record(ComApplyMessages(ApplyComChanges(state, channel, Path("ZERN.ini"), log), texts)); }
    // "E:" marks errors and "I:" any other kind, so a Plain message would also show as "I:".
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> out;
        for (const auto& [kind, text] : messages.messages)
            out.push_back(std::string(kind == MessageKind::Error ? "E:" : "I:") + text);
        return out;
    }
};

// The ports text goes in unchecked between the address and the end line. That lets a test build a
// box without ports by passing an empty string, or one with a port given twice.
std::string Box(int n, const std::string& ip, const std::string& ports)
{
    const std::string number = std::to_string(n);
    return "[Device " + number + "]\r\nModelName=NV540-4\r\nServerName=S\r\nIP=" + ip + "\r\n" + ports + "[End Device "
        + number + "]\r\n\r\n";
}

// Nothing is range-checked, so a test can write a number such as COM300 and see the import refuse
// it.
std::string PortLines(int port, int com, int enabled)
{
    return "[Port " + std::to_string(port) + "]\r\nComPort=" + std::to_string(com)
        + "\r\nEnabled=" + std::to_string(enabled) + "\r\n";
}

// The numbers come in the order of the box's ports, with disabled ports included, so a comparison
// also shows a port that was moved or renumbered.
std::vector<uint16_t> ComNumbers(const CComInfo& entry)
{
    std::vector<uint16_t> numbers;
    for (const CComPortInfo& port : entry.Ports)
        numbers.push_back(port.ComPort);
    return numbers;
}

} // namespace

TEST(SelectFile, PathsAreCheckedForWhatTheModeDoesWithThem)
{
    Rig rig;
    // An empty file will do, because the check asks what is at the path and not what is in it.
    const std::string file = rig.Write("list.ini", "");
    const std::string missing = rig.Path("none.ini");
    const std::string folder = rig.env.root();
    // The same path gets opposite answers by mode. An existing file is Exists for a mode that
    // writes but Ok for one that reads, and a missing file is Ok for an export but Missing for an
    // import.
    struct Case {
        SelectFileMode mode;
        std::string path;
        PathCheck check;
    } cases[] = {
        { SelectFileMode::ExportComList, "", PathCheck::Empty },
        { SelectFileMode::ExportComList, folder, PathCheck::Folder },
        { SelectFileMode::ExportComList, missing, PathCheck::Ok },
        { SelectFileMode::ExportComList, file, PathCheck::Exists }, // asks before replacing
        { SelectFileMode::SaveInfoLog, file, PathCheck::Exists },
        { SelectFileMode::ImportComList, folder, PathCheck::Folder },
        { SelectFileMode::ImportComList, missing, PathCheck::Missing },
        { SelectFileMode::ImportComList, file, PathCheck::Ok },
        { SelectFileMode::UpdateFirmware, file, PathCheck::Ok },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPath(c.mode, c.path), c.check) << int(c.mode) << " " << c.path;

    // OK with a path a mode cannot use reads as that mode's own failure; the dialog stays open.
    SelectFileWork work { rig.state, rig.channel, rig.texts };
    EXPECT_FALSE(SelectFileOk(SelectFileMode::ExportComList, "", work).done);
    EXPECT_TRUE(SelectFileOk(SelectFileMode::ExportComList, "", work).message.empty()) << "nothing chosen: nothing";
    SelectFileOutcome outcome = SelectFileOk(SelectFileMode::ExportComList, folder, work);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.kind, MessageKind::Plain);
    // 21 is EISDIR on Linux, so a folder chosen for an export reads like a failed open of it.
    EXPECT_EQ(outcome.message, "Open " + folder + " failed.(21)");
    outcome = SelectFileOk(SelectFileMode::ImportComList, missing, work);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.message, "ID_BAD_INI_FILE");
    // The work passed in names the state, channel and texts but no log, so there is nothing to
    // save and the call must fail without using one.
    outcome = SelectFileOk(SelectFileMode::SaveInfoLog, rig.Path("log.txt"), work);
    EXPECT_FALSE(outcome.done) << "no log given";

    // The picker's filters and endings.
    EXPECT_EQ(FileKindOf(SelectFileMode::ExportComList).default_suffix, "ini");
    EXPECT_TRUE(FileKindOf(SelectFileMode::ExportComList).writes);
    EXPECT_FALSE(FileKindOf(SelectFileMode::ImportComList).writes);
    EXPECT_EQ(FileKindOf(SelectFileMode::SaveInfoLog).mask, "*.txt");
    EXPECT_EQ(FileKindOf(SelectFileMode::UpdateFirmware).default_suffix, "");
}

TEST(SelectFile, AnExportedListImportsOnAnotherPcWithItsOwnNumbers)
{
    // The first box has COM9, COM5 and COM4 on ports 1 to 3, out of numeric order and with COM5
    // disabled. An import that sorted or renumbered the ports would show at once.
    Rig here;
    LoadMappings(here.state.Mappings,
                 MappingBox("10.0.0.1", { MappingPort(1, 9, 1, 1), MappingPort(2, 5, 0, 0), MappingPort(3, 4, 1, 1) }),
                 MappingBox("fe80::20", { MappingPort(1, 12, 1, 1) }));
    const std::string path = here.Path("com.ini");
    SelectFileWork work { here.state, here.channel, here.texts };
    SelectFileOutcome outcome = SelectFileOk(SelectFileMode::ExportComList, path, work);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.kind, MessageKind::Information);
    EXPECT_EQ(outcome.message, "ID_EXPORT_COM_OK");
    // An export changes no mapping, so it must not send the dialog on to the apply step.
    EXPECT_FALSE(outcome.apply);

    // The same PC has these boxes already: nothing is added.
    outcome = here.Import(path);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.message, "ID_SAME_IP_ADDR");
    EXPECT_EQ(here.state.Mappings.ComMappingList().size(), 2u);

    // Another PC, which has COM1 queued already (the port of a box removed there, still to delete).
    Rig there;
    LoadMappings(there.state.Mappings, MappingBox("10.0.5.1", { MappingPort(1, 1, 1, 1) }));
    // Removing a box takes it off the list at once, but its COM1 stays pending until an apply
    // deletes it. The import below must leave that entry in place.
    there.state.Mappings.RemoveBox("10.0.5.1");
    ASSERT_EQ(Numbers(there.state.Mappings.PendingComList()), (std::vector<uint32_t> { 1 }));
    outcome = there.Import(path);
    EXPECT_TRUE(outcome.done);
    // apply asks the dialog to run the apply step. The message is empty because it is the apply
    // step that reports on the ports.
    EXPECT_TRUE(outcome.apply);
    EXPECT_TRUE(outcome.message.empty());
    ASSERT_EQ(there.state.Mappings.ComMappingList().size(), 2u);
    const CComInfo& first = there.state.Mappings.ComMappingList()[0];
    EXPECT_EQ(first.IP, "10.0.0.1");
    EXPECT_EQ(first.ModelName, "NV540-4");
    EXPECT_EQ(ComNumbers(first), (std::vector<uint16_t> { 9, 5, 4 }));
    EXPECT_EQ(first.Ports[1].Enabled, 0);
    for (const CComPortInfo& port : first.Ports)
        EXPECT_EQ(port.Created, 0) << "nothing is created before the apply";
    EXPECT_EQ(ComNumbers(there.state.Mappings.ComMappingList()[1]), (std::vector<uint16_t> { 12 }));
    // COM1 is waiting to be deleted and COM4, COM9 and COM12 to be made. COM5 is in the list but
    // not pending, as a disabled port is not created.
    EXPECT_EQ(Numbers(there.state.Mappings.PendingComList()), (std::vector<uint32_t> { 1, 4, 9, 12 }))
        << "disabled COM5 waits";
}

// An application set up for COM5 must never talk to another box through COM1: a number that is
// taken stays the mapping's, which is saved disabled, and the user is told the number.
TEST(SelectFile, AnImportedNumberThatIsTakenIsKeptSavedDisabledAndNamed)
{
    Rig rig;
    rig.engine.ports = { 5, 7 }; // COM5 held by the system, COM7 by a mapped box
    LoadMappings(rig.state.Mappings, MappingBox("10.0.0.9", { MappingPort(1, 7, 1, 1) }),
                 MappingBox("10.0.0.8", { MappingPort(1, 6) })); // COM6: still to make
    // The four imported numbers cover four situations: COM5 is held by the system, COM3 is free,
    // COM7 belongs to a mapped box, and COM6 is claimed by a box whose port is not made yet.
    const std::string list = rig.Write("list.ini",
                                       Box(1, "10.0.0.1", PortLines(1, 5, 1) + PortLines(2, 3, 1))
                                           + Box(2, "10.0.0.2", PortLines(1, 7, 1) + PortLines(2, 6, 1)));
    const SelectFileOutcome outcome = rig.Import(list);
    ASSERT_TRUE(outcome.done);
    ASSERT_TRUE(outcome.apply);
    rig.Apply();

    const ComMappingView mappings = rig.state.Mappings.ComMappingList();
    // The two boxes mapped before the import keep indexes 0 and 1, so the imported ones are 2 and
    // 3.
    ASSERT_EQ(mappings.size(), 4u);
    EXPECT_EQ(ComNumbers(mappings[2]), (std::vector<uint16_t> { 5, 3 })) << "no port got another number";
    EXPECT_EQ(ComNumbers(mappings[3]), (std::vector<uint16_t> { 7, 6 }));
    EXPECT_EQ(mappings[2].Ports[0].Enabled, 0);
    EXPECT_EQ(mappings[2].Ports[1].Created, 1);
    EXPECT_EQ(mappings[3].Ports[0].Enabled, 0);
    EXPECT_EQ(mappings[3].Ports[1].Enabled, 0);
    EXPECT_EQ(rig.engine.Requests(), (std::vector<std::string> { "create 6", "create 3" }))
        << "only the free number is made, and COM6 for its first claimant";
    // Reading the saved file back shows that the disabled state is on file and not just in memory,
    // so the next start does not try the taken numbers again.
    const ComInfoList saved
        = ParseComMappings(ztest::read_file(rig.Path("ZERN.ini")), ComMappingSource::ImportFile, "ZERN.ini");
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[2]->Ports[0].ComPort, 5);
    EXPECT_EQ(saved[2]->Ports[0].Enabled, 0) << "saved disabled";
    EXPECT_EQ(saved[3]->Ports[0].ComPort, 7);
    EXPECT_EQ(saved[3]->Ports[0].Enabled, 0);
    // The two clashes are told apart. COM5 and COM7 already exist in the system, which is an
    // error, while COM6 is claimed twice within the mappings, which is a lesser notice.
    EXPECT_EQ(rig.Shown(),
              (std::vector<std::string> { "E:ID_COM_USED_IN_OS\n\nCOM5\nCOM7", "I:ID_DUPLICATE_COM\n\nCOM6" }));
}

TEST(SelectFile, AnImportIsAllOrNothing)
{
    // In most cases this valid box comes first in the file. An import that added boxes as it read
    // them would leave it behind when the second box is refused.
    const std::string good = Box(1, "10.0.0.7", PortLines(1, 3, 1));
    struct Case {
        // why labels failures and refusal is the key of the text expected. The address cases
        // compare meaning, not spelling: fe80::7 and FE80:0::0007 differ in case and in written
        // zeros but are one address.
        const char* why;
        std::string content;
        const char* refusal;
    } cases[] = {
        { "a box without its end line", good + "[Device 2]\r\nIP=10.0.0.8\r\n" + PortLines(1, 4, 1),
          "ID_BAD_INI_FILE" },
        { "a COM number out of range", good + Box(2, "10.0.0.8", PortLines(1, 300, 1)), "ID_BAD_INI_FILE" },
        { "a port given twice", good + Box(2, "10.0.0.8", PortLines(1, 4, 1) + PortLines(1, 5, 1)), "ID_BAD_INI_FILE" },
        { "not a device address", good + Box(2, "10.0.0.255", PortLines(1, 4, 1)), "ID_BAD_INI_FILE" },
        { "one box twice, spelled apart",
          Box(1, "fe80::7", PortLines(1, 3, 1)) + Box(2, "FE80:0::0007", PortLines(1, 4, 1)), "ID_SAME_IP_IN_FILE" },
        { "a box already mapped, spelled apart", good + Box(2, "FE80::0:9", PortLines(1, 4, 1)), "ID_SAME_IP_ADDR" },
        // An IPv4-mapped IPv6 address and the IPv4 address it maps are one box.
        { "one box twice, once IPv4-mapped", good + Box(2, "::ffff:10.0.0.7", PortLines(1, 4, 1)),
          "ID_SAME_IP_IN_FILE" },
        { "a box already mapped, IPv4-mapped", good + Box(2, "::FFFF:10.0.0.9", PortLines(1, 4, 1)),
          "ID_SAME_IP_ADDR" },
    };
    for (const Case& c : cases) {
        Rig rig;
        // Two boxes mapped, and COM30 of a third removed, still to delete.
        LoadMappings(rig.state.Mappings, MappingBox("fe80::9", { MappingPort(1, 20, 1, 1) }),
                     MappingBox("10.0.0.9", { MappingPort(1, 21, 1, 1) }),
                     MappingBox("10.0.0.30", { MappingPort(1, 30, 1, 1) }));
        // COM30 is pending before the import. Finding exactly COM30 afterwards proves two things:
        // no port of the refused file was queued, and the waiting deletion was not lost.
        rig.state.Mappings.RemoveBox("10.0.0.30");
        const SelectFileOutcome outcome = rig.Import(rig.Write("list.ini", c.content));
        EXPECT_FALSE(outcome.done) << c.why;
        EXPECT_FALSE(outcome.apply) << c.why;
        EXPECT_EQ(outcome.message, c.refusal) << c.why;
        EXPECT_EQ(rig.state.Mappings.ComMappingList().size(), 2u) << c.why << ": nothing added";
        EXPECT_EQ(Numbers(rig.state.Mappings.PendingComList()), (std::vector<uint32_t> { 30 })) << c.why;
    }
}

// A file that holds no COM mapping is refused with a word, never taken as an empty import.
TEST(SelectFile, AFileWithoutComMappingsSaysSo)
{
    std::string noise;
    uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        // A fixed seed gives the same bytes on each run, so a failure can be repeated. The
        // unsigned product wraps round at 32 bits, which is well defined, and the byte is taken
        // from bits 16 to 23.
        seed = seed * 1103515245 + 12345;
        noise += char(seed >> 16);
    }
    // These files differ from the broken lists of the test above, which get ID_BAD_INI_FILE. The
    // settings file even has a [Port 1] section, but no device and no COM number, so it must not
    // pass for a mapping.
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        { "an empty file", "" },
        { "a settings file", "[Basic Settings]\r\nServerName=LAB\r\nTimeZone=13\r\n[Port 1]\r\nBaudrate=12\r\n" },
        { "random bytes", noise },
        { "another INI file", "[Other]\r\nKey=1\r\n" },
        { "a box without ports", Box(1, "10.0.0.7", "") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // One box is mapped beforehand, so the counts at the end also show that a refused file
        // does not clear the list.
        LoadMappings(rig.state.Mappings, MappingBox("10.0.0.9", { MappingPort(1, 21, 1, 1) }));
        const SelectFileOutcome outcome = rig.Import(rig.Write("list.ini", c.content));
        EXPECT_FALSE(outcome.done) << "the dialog stays for another file";
        EXPECT_FALSE(outcome.apply);
        EXPECT_EQ(outcome.kind, MessageKind::Error);
        EXPECT_EQ(outcome.message, "ID_NO_COM_MAPPINGS_IN_FILE");
        EXPECT_EQ(rig.state.Mappings.ComMappingList().size(), 1u);
        EXPECT_TRUE(rig.state.Mappings.PendingComList().empty());
    }
}

// A file that cannot be a COM list says why: too large for one (not "could not read"), or no
// regular file at all (a FIFO is refused at once, never waited on).
TEST(SelectFile, AComListFileTooLargeOrNoRegularFileSaysWhy)
{
    Rig rig;
    const std::string big = rig.Write("big.ini", Box(1, "10.0.0.7", PortLines(1, 3, 1)));
    // The file starts with a valid box, so its size is the one reason to refuse it: 125,000,000
    // bytes against a read limit of 16 MiB, which is 16,777,216.
    fs::resize_file(big, 125u * 1000 * 1000);
    FifoFile fifo(rig.Path("fifo.ini"));
    ASSERT_TRUE(fifo.Made());
    struct Case {
        std::string path;
        const char* refusal;
    } cases[] = { { big, "ID_COM_LIST_FILE_TOO_LARGE" }, { fifo.Path(), "ID_NOT_A_REGULAR_FILE" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Going through SelectFileOk shows that the path check lets both files pass as existing
        // and that the read itself then finds the exact reason.
        SelectFileWork work { rig.state, rig.channel, rig.texts };
        testing::internal::CaptureStderr();
        const SelectFileOutcome outcome = SelectFileOk(SelectFileMode::ImportComList, c.path, work);
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(outcome.done);
        EXPECT_EQ(outcome.kind, MessageKind::Error);
        EXPECT_EQ(outcome.message, c.refusal);
        EXPECT_TRUE(rig.state.Mappings.ComMappingList().empty());
    }
    // A right message alone would not show that the read did not block, so the FIFO helper is
    // asked whether a reader was kept waiting for a writer.
    EXPECT_FALSE(fifo.WaitedForAWriter());
}

TEST(SelectFile, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    Rig rig;
    ComInfoList boxes;
    // Forty boxes make the exported list longer than the 1000 bytes allowed below, and the
    // 4000-character entry does the same for the log, so both writes break off part way.
    for (int n = 1; n <= 40; ++n)
        boxes.push_back(MappingBox("10.0.1." + std::to_string(n), { MappingPort(1, uint16_t(n)) }));
    rig.state.Mappings.Load(std::move(boxes));
    LogBook log("Information Log - ", "Information Log - 0");
    log.Add("17.12.26 10:00:00", "one");
    log.Add("17.12.26 10:00:01", std::string(4000, 'x'));
    const std::string list = rig.Write("list.ini", "old list");
    const std::string saved = rig.Write("log.txt", "old log");
    {
        // The limit holds for this inner block and is lifted at its end, before the saves that
        // must succeed. A write beyond 1000 bytes fails with EFBIG, which is 27 on Linux and
        // appears in both messages.
        FileSizeLimit limit(1000);
        SelectFileOutcome outcome = ExportComList(rig.state, list, rig.texts);
        EXPECT_FALSE(outcome.done);
        EXPECT_EQ(outcome.kind, MessageKind::Plain);
        EXPECT_EQ(outcome.message, "Open " + list + " failed.(" + std::to_string(EFBIG) + ")");
        outcome = SaveLog(log, saved);
        EXPECT_FALSE(outcome.done);
        EXPECT_EQ(outcome.message, "Open " + saved + " failed.(" + std::to_string(EFBIG) + ")");
    }
    // The old text is complete, not cut to 1000 bytes, because a save fills a temporary file
    // beside the old one and replaces it after the whole content is written.
    EXPECT_EQ(ztest::read_file(list), "old list");
    EXPECT_EQ(ztest::read_file(saved), "old log");

    // Without the limit both replace their files whole.
    EXPECT_TRUE(ExportComList(rig.state, list, rig.texts).done);
    // The first ten characters are exactly "[Device 1]", which is enough to show that the old list
    // is gone.
    EXPECT_EQ(ztest::read_file(list).substr(0, 10), "[Device 1]");
    const SelectFileOutcome outcome = SaveLog(log, saved);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.kind, MessageKind::Information);
    EXPECT_EQ(outcome.message, "Log saved OK.");
    // A log line is its number from 1, a tab, the time, a space and the text. It ends in \n alone,
    // unlike the \r\n of the INI files.
    EXPECT_EQ(ztest::read_file(saved),
              "1\t17.12.26 10:00:00 one\n2\t17.12.26 10:00:01 " + std::string(4000, 'x') + "\n");
}

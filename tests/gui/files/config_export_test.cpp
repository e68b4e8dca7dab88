// The settings export file: the exact bytes, and that an export which fails or never completes
// leaves an existing file as it was.
#include "file_faults.h"
#include "files/config_export.h"
#include "test_env.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace zgui;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Feeds both HEAD and TAIL, so a value changed here must change there too. Fields left unset, such
// as the two IPv6 name servers, come out as keys with nothing after the '='.
CDeviceInfo SampleDevice()
{
    CDeviceInfo d;
    d.ServerName = "line-7";
    d.TimeZone = 21;
    d.TimeServer = "pool.example";
    // 5 is binary 101 and becomes three lines in HEAD: WebState=1, TelnetState=0, ProtectState=1.
    d.ConsoleState = 5;
    d.IPv4Config = 1;
    d.IPv4 = "192.168.1.10";
    d.SubMask = "255.255.255.0";
    d.Gatewayv4 = "192.168.1.1";
    d.DNSv4 = "192.168.1.2";
    d.DNSv4_2 = "";
    d.IPv6Config = 2;
    d.IPv6 = "fe80::1";
    d.Prefix = 64;
    d.Gatewayv6 = "fe80::fe";
    d.SnmpState = 1;
    d.Community = "public;x=y"; // written as it stands
    d.Location = "";
    d.Contact = "ops";
    d.ReportTo = "10.0.0.5";
    d.ReportPort = 65535;
    d.ReportPeriod = 255;
    return d;
}

// Split from TAIL because the port sections go between the two. With no ports the whole export is
// HEAD followed directly by TAIL.
const char* const HEAD = "[Basic Settings]\r\nServerName=line-7\r\nTimeZone=21\r\nTimeServer=pool.example\r\n"
                         "WebState=1\r\nTelnetState=0\r\nProtectState=1\r\n"
                         "[Network Settings]\r\nIPv4Config=1\r\nIPv4=192.168.1.10\r\nSubMask=255.255.255.0\r\n"
                         "Gatewayv4=192.168.1.1\r\nDNSv4=192.168.1.2\r\nDNSv4_2=\r\nIPv6Config=2\r\nIPv6=fe80::1\r\n"
                         "Prefix=64\r\nGatewayv6=fe80::fe\r\nDNSv6=\r\nDNSv6_2=\r\n"
                         "[SNMP]\r\nSnmpState=1\r\nCommunity=public;x=y\r\nLocation=\r\nContact=ops\r\n";
const char* const TAIL = "[IP Address Report]\r\nReportTo=10.0.0.5\r\nReportPort=65535\r\nReportPeriod=255\r\n";

} // namespace

TEST(ConfigExport, ExactBytesWithAndWithoutPorts)
{
    CDeviceInfo d = SampleDevice();
    EXPECT_EQ(FormatConfigExport(d), std::string(HEAD) + TAIL);

    // The numbers after the description are written as stored codes in this same order: 19, 4, 2,
    // 1, 3, 3 become Baudrate=19, Parity=4, DataBits=2, StopBits=1, FlowControl=3, Interface=3.
    d.Ports = { CPortInfo { 1, "in", 16, 0, 3, 0, 1, 0 }, CPortInfo { 2, "out", 19, 4, 2, 1, 3, 3 } };
    EXPECT_EQ(FormatConfigExport(d),
              std::string(HEAD)
                  + "[Port "
                    "1]\r\nDescription=in\r\nBaudrate=16\r\nParity=0\r\nDataBits=3\r\nStopBits=0\r\nFlowControl="
                    "1\r\nInterface=0\r\n"
                    "[Port "
                    "2]\r\nDescription=out\r\nBaudrate=19\r\nParity=4\r\nDataBits=2\r\nStopBits=1\r\nFlowControl="
                    "3\r\nInterface=3\r\n"
                  + TAIL);
}

TEST(ConfigExport, ValuesStayOnTheirLines)
{
    CDeviceInfo d = SampleDevice();
    d.Community = "x\r\nIPv4=10.0.0.1"; // would re-address a box on import
    // The s suffix keeps the zero byte inside the string; a plain literal would end after "a". The
    // zero and the line feed each turn into one blank.
    d.Contact = "a\0b\nc"s;
    d.TimeZone = 0xffffffff; // numbers as stored, unsigned
    std::string text = FormatConfigExport(d);
    // Two blanks, because the carriage return and the line feed are replaced one for one.
    EXPECT_NE(text.find("\r\nCommunity=x  IPv4=10.0.0.1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nContact=a b c\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nTimeZone=4294967295\r\n"), std::string::npos) << text;
    // The box's own address line starts with IPv4=192, so only the text smuggled into Community
    // could match here.
    EXPECT_EQ(text.find("\r\nIPv4=10.0.0.1"), std::string::npos);
}

TEST(ConfigExport, OnlyACompletedExportReplacesTheFile)
{
    ztest::TestEnv env;
    std::string path = env.root() + "/box.ini";
    auto only_the_old_file = [&] {
        EXPECT_EQ(ztest::read_file(path), "old");
        EXPECT_EQ(std::distance(fs::directory_iterator(env.root()), fs::directory_iterator()), 4)
            << "a temporary file was left"; // tmp, run, config and box.ini
    };
    // The unnamed stream closes at the end of this statement, so "old" is on disk before the first
    // export opens the path.
    std::ofstream(path, std::ios::binary) << "old";

    {
        // The read fails after the file was opened: nothing is written.
        PendingFile file;
        // The block ends the PendingFile's life before the folder is counted, so anything it made
        // must be gone by then.
        ASSERT_TRUE(file.Open(path)) << file.Error();
    }
    only_the_old_file();
    {
        PendingFile file;
        ASSERT_TRUE(file.Open(path)) << file.Error();
        // The export is far longer than 100 bytes, so writing must hit the limit. Declared after
        // the file, the limit is lifted again before the file is destroyed.
        fakes::FileSizeLimit limit(100);
        EXPECT_FALSE(WriteConfigExportFile(&file, SampleDevice()));
        EXPECT_EQ(file.ErrorNumber(), EFBIG);
    }
    only_the_old_file();

    // A folder that does not exist shows when the file is opened, before any setting is read.
    PendingFile nowhere;
    EXPECT_FALSE(nowhere.Open(env.root() + "/missing/box.ini"));
    EXPECT_EQ(nowhere.ErrorNumber(), ENOENT);
    EXPECT_FALSE(WriteConfigExportFile(&nowhere, SampleDevice()));

    PendingFile file;
    ASSERT_TRUE(file.Open(path)) << file.Error();
    ASSERT_TRUE(WriteConfigExportFile(&file, SampleDevice())) << file.Error();
    // Read while the PendingFile still exists: the new content must be in place once the write
    // call returns, not only after destruction.
    EXPECT_EQ(ztest::read_file(path), std::string(HEAD) + TAIL);
}

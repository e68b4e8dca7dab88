// Fuzz target of the GUI's own INI-style files (gui/core): the COM-mapping file (ZERN.ini and
// exported COM lists, ParseComMappings) and the options file GUI.ini (ParseGuiOptions).
//
// Whatever the file holds, every mapping read is one the GUI can use (box ports 1 to 8, each once
// per box, COM numbers 1 to 256, texts within their fields, no box without ports), and writing
// what was read and reading it again gives the same file: nothing is lost or changed by a save.
// The options read are written and read back unchanged.
#include "fuzz_check.h"

#include "files/com_mapping_file.h"
#include "files/gui_options_file.h"

#include <cstdint>
#include <set>
#include <string_view>

using namespace zgui;

namespace {

void check_mappings(std::string_view content, ComMappingSource source)
{
    ComInfoList list = ParseComMappings(content, source, "fuzz");
    for (const auto& box : list) {
        FUZZ_CHECK(!box->Ports.empty());
        FUZZ_CHECK(box->PortCount == box->Ports.size());
        FUZZ_CHECK(box->ModelName.size() < NAME_SIZE && box->ServerName.size() < NAME_SIZE);
        FUZZ_CHECK(box->IP.size() < ADDRESS_SIZE);
        FUZZ_CHECK(box->AddressKind
                   == (box->IP.find(':') != std::string::npos ? ADDRESS_KIND_IPV6 : ADDRESS_KIND_IPV4));
        std::set<int> ports;
        for (const CComPortInfo& p : box->Ports) {
            FUZZ_CHECK(p.PortNumber >= 1 && p.PortNumber <= MAX_PORT_COUNT);
            FUZZ_CHECK(ports.insert(p.PortNumber).second);
            FUZZ_CHECK(p.ComPort >= 1 && p.ComPort <= 256);
            FUZZ_CHECK(p.Enabled <= 1);
            FUZZ_CHECK(p.Created == (source == ComMappingSource::MappingFile ? p.Enabled : 0));
        }
    }
    const std::string saved = FormatComMappings(list);
    ComInfoList again = ParseComMappings(saved, source, "fuzz");
    FUZZ_CHECK(again.size() == list.size());
    FUZZ_CHECK(FormatComMappings(again) == saved);
}

void check_options(std::string_view content)
{
    const GuiOptions options = ParseGuiOptions(content, GuiOptions {}, "fuzz");
    FUZZ_CHECK(options.StartMinimized <= 1 && options.RunOnStartup <= 1);
    FUZZ_CHECK(GuiOptions::FromPacked(options.Packed()) == options);
    FUZZ_CHECK(ParseGuiOptions(FormatGuiOptions(options.Packed()), GuiOptions { 1, 1, 9 }, "fuzz") == options);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    check_mappings(content, ComMappingSource::MappingFile);
    check_mappings(content, ComMappingSource::ImportFile);
    check_options(content);
    return 0;
}

// Reading and writing COM-mapping files (see com_mapping_file.h).
//
// The reader is a small state machine over the lines: outside a box block; in a box block before
// its first port; in a port block; or skipping a box whose header was malformed. A "[Device "
// line always starts a new box, so a box whose end line is missing can never lend its ports to
// the next one.
#include "files/com_mapping_file.h"

#include "box_ports.h"
#include "com_set.h"
#include "files/ini_lines.h"
#include "files/safe_file.h"
#include "model/address_checks.h"
#include "model/diag.h"
#include "model/text_codec.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace zgui {

namespace {

constexpr std::string_view DEVICE_HEADER = "[Device ";
constexpr std::string_view PORT_HEADER = "[Port ";
constexpr std::string_view END_HEADER = "[End Device ";

// The number of a header line "<prefix><number>]"; false when the line is malformed or the number
// is out of range.
bool HeaderNumber(std::string_view line, std::string_view prefix, long min, long max, long* number)
{
    std::string_view rest = TrimBlanks(line.substr(prefix.size()));
    if (rest.empty() || rest.back() != ']')
        return false;
    rest.remove_suffix(1);
    return ParseIniNumber(rest, min, max, number);
}

// The address as the list keeps it: the box's address text when it parses (an IPv4-mapped
// IPv6 address as its IPv4 address), else as written (cut to its field); the apply step refuses
// what is not an address.
std::string StoredAddress(std::string_view value)
{
    std::string normal = BoxAddressText(value);
    return normal.empty() ? CutText(value, ADDRESS_SIZE) : normal;
}

class Reader {
public:
    Reader(ComMappingSource source, std::string_view file_name) : source_(source), file_(file_name) {}

    void Line(const IniLine& raw)
    {
        line_ = raw.number;
        if (raw.overlong) {
            Drop("longer than " + std::to_string(INI_LINE_MAX) + " bytes", "line");
            return;
        }
        std::string_view line = CutComment(raw.text);
        std::string_view key, value;
        bool has_value = SplitKeyValue(line, &key, &value);
        if (line.starts_with(DEVICE_HEADER)) {
            if (state_ == State::Device || state_ == State::Port)
                Drop("box of line " + std::to_string(entry_line_) + " has no end line", "box");
            StartDevice(line);
            return;
        }
        switch (state_) {
        case State::Outside: return;
        case State::SkipDevice:
            if (!has_value && line.starts_with(END_HEADER))
                state_ = State::Outside;
            return;
        case State::Device:
            if (has_value)
                DeviceKey(key, value);
            else if (line.starts_with(PORT_HEADER))
                StartPort(line);
            else if (line.starts_with(END_HEADER))
                state_ = State::Outside; // a box without ports is not kept
            return;
        case State::Port:
            if (has_value)
                PortKey(key, value);
            else if (line.starts_with(PORT_HEADER)) {
                FinishPort();
                StartPort(line);
            } else if (line.starts_with(END_HEADER)) {
                FinishPort();
                FinishDevice();
            }
            return;
        }
    }

    ComInfoList Finish()
    {
        if (state_ == State::Device || state_ == State::Port) {
            line_ = entry_line_;
            Drop("box has no end line", "box");
        }
        return std::move(list_);
    }

    // How many lines, ports and boxes were dropped.
    size_t Dropped() const { return dropped_; }

private:
    enum class State { Outside, Device, Port, SkipDevice };

    // "<file> line <n>: <why>; <what> dropped" on standard error.
    void Drop(const std::string& why, const char* what)
    {
        DiagLine(std::string(file_) + " line " + std::to_string(line_) + ": " + why + "; " + what + " dropped");
        ++dropped_;
    }

    void StartDevice(std::string_view line)
    {
        long id = 0;
        entry_line_ = line_;
        if (!HeaderNumber(line, DEVICE_HEADER, 0, UINT16_MAX, &id)) {
            Drop("box number is not a number from 0 to 65535", "box");
            state_ = State::SkipDevice;
            return;
        }
        entry_ = std::make_unique<CComInfo>();
        entry_->Id = uint16_t(id);
        keys_.clear();
        state_ = State::Device;
    }

    // True when the key is new in its block; a repeated key is dropped.
    bool FirstTime(std::string_view key)
    {
        if (keys_.insert(std::string(key)).second)
            return true;
        Drop(std::string(key) + " given twice", "line");
        return false;
    }

    void DeviceKey(std::string_view key, std::string_view value)
    {
        if (key == "ModelName" && FirstTime(key)) {
            entry_->ModelName = CutText(value, NAME_SIZE);
        } else if (key == "ServerName" && FirstTime(key)) {
            entry_->ServerName = CutText(value, NAME_SIZE);
        } else if (key == "IP" && FirstTime(key)) {
            entry_->IP = StoredAddress(value);
            entry_->AddressKind = entry_->IP.find(':') != std::string::npos ? ADDRESS_KIND_IPV6 : ADDRESS_KIND_IPV4;
        }
    }

    void StartPort(std::string_view line)
    {
        long number = 0;
        port_ = CComPortInfo();
        port_line_ = line_;
        port_ok_ = HeaderNumber(line, PORT_HEADER, boxproto::SERIAL_PORT_FIRST, boxproto::SERIAL_PORT_LAST, &number);
        if (!port_ok_)
            Drop("box port is not a number from 1 to 8", "port");
        port_.PortNumber = uint8_t(number);
        keys_.clear();
        state_ = State::Port;
    }

    void PortKey(std::string_view key, std::string_view value)
    {
        if (key == "ComPort" && FirstTime(key)) {
            // The number the value starts with, as the file has always been read ("5abc" is 5).
            long com = 0;
            if (LeadingIniNumber(value, &com) && com >= com::NUMBER_MIN && com <= com::GUI_NUMBER_MAX) {
                port_.ComPort = uint16_t(com);
            } else if (port_ok_) {
                Drop("COM number is not a number from 1 to 256", "port");
                port_ok_ = false;
            }
        } else if (key == "Enabled" && FirstTime(key)) {
            port_.Enabled = IniFlag(value) ? 1 : 0;
        }
    }

    void FinishPort()
    {
        size_t line = std::exchange(line_, port_line_);
        if (port_ok_ && port_.ComPort == 0)
            Drop("port has no COM number", "port");
        else if (port_ok_ && FindPort(port_.PortNumber))
            Drop("box port " + std::to_string(port_.PortNumber) + " given twice", "port");
        else if (port_ok_) {
            if (source_ == ComMappingSource::MappingFile)
                port_.Created = port_.Enabled;
            entry_->Ports.push_back(port_);
        }
        line_ = line;
    }

    bool FindPort(uint8_t number) const
    {
        for (const CComPortInfo& p : entry_->Ports)
            if (p.PortNumber == number)
                return true;
        return false;
    }

    void FinishDevice()
    {
        if (!entry_->Ports.empty() && !SameBoxAgain()) {
            entry_->PortCount = uint8_t(entry_->Ports.size());
            list_.push_back(std::move(entry_));
            entry_lines_.push_back(entry_line_);
        }
        entry_.reset();
        state_ = State::Outside;
    }

    // ZERN.ini is the mappings in force: one box has one mapping per port, so a box that an
    // earlier one of the file already is (its address written another way, as an earlier import
    // could write ::ffff:10.0.0.1 beside 10.0.0.1) is dropped whole. A COM list to import is
    // refused for it instead (select_file.h).
    bool SameBoxAgain()
    {
        if (source_ != ComMappingSource::MappingFile)
            return false;
        for (size_t i = 0; i < list_.size(); ++i) {
            if (SameAddressText(list_[i]->IP, entry_->IP)) {
                const size_t line = std::exchange(line_, entry_line_);
                Drop("box " + entry_->IP + " is the box of line " + std::to_string(entry_lines_[i]), "box");
                line_ = line;
                return true;
            }
        }
        return false;
    }

    ComMappingSource source_;
    std::string_view file_;
    ComInfoList list_;
    std::vector<size_t> entry_lines_; // the header line of each box of `list_`
    State state_ = State::Outside;
    size_t line_ = 0;
    size_t entry_line_ = 0;
    size_t port_line_ = 0;
    std::unique_ptr<CComInfo> entry_;
    CComPortInfo port_;
    bool port_ok_ = false;
    std::set<std::string> keys_;
    size_t dropped_ = 0;
};

void AppendLine(std::string* out, std::string_view text)
{
    out->append(text);
    out->append("\r\n");
}

} // namespace

ComInfoList ParseComMappings(std::string_view content, ComMappingSource source, std::string_view file_name,
                             size_t* dropped)
{
    Reader reader(source, file_name);
    for (const IniLine& line : SplitIniLines(content))
        reader.Line(line);
    ComInfoList list = reader.Finish();
    if (dropped)
        *dropped = reader.Dropped();
    return list;
}

bool LoadComMappings(ComMappingSource source, const std::string& path, ComInfoList* target, int* error_number)
{
    std::string content, reason;
    int number = 0;
    if (!ReadWholeFile(path, &content, &number, &reason)) {
        DiagReadFailed(number, reason);
        if (error_number)
            *error_number = number;
        return false;
    }
    *target = ParseComMappings(content, source, path);
    return true;
}

std::string OpenFailedText(const std::string& path, int error_number)
{
    return "Open " + path + " failed.(" + std::to_string(error_number) + ")";
}

std::string FormatComMappings(ComMappingView list)
{
    std::string out;
    unsigned n = 0;
    for (const CComInfo& entry : list) {
        std::string number = std::to_string(++n);
        AppendLine(&out, "[Device " + number + "]");
        AppendLine(&out, "ModelName=" + OneLineText(entry.ModelName));
        AppendLine(&out, "ServerName=" + OneLineText(entry.ServerName));
        AppendLine(&out, "IP=" + OneLineText(entry.IP));
        for (const CComPortInfo& port : entry.Ports) {
            AppendLine(&out, "[Port " + std::to_string(port.PortNumber) + "]");
            AppendLine(&out, "ComPort=" + std::to_string(port.ComPort));
            AppendLine(&out, std::string("Enabled=") + (port.Enabled ? "1" : "0"));
        }
        AppendLine(&out, "[End Device " + number + "]");
        AppendLine(&out, "");
    }
    return out;
}

bool SaveComMappings(const std::string& path, ComMappingView list, std::string* error, int* error_number)
{
    return WriteFileSafely(path, FormatComMappings(list), error, error_number);
}

} // namespace zgui

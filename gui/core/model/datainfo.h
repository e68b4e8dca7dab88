// The GUI's records of the boxes it knows: devices with their serial ports, COM mappings with
// their port-to-COM entries, and port-monitor targets. Plain values: the lists that hold them
// are in gui_state.h, the lookups over them in model_lookups.h.
//
// Texts are 8-bit byte strings. Where a text goes into a file or a request, its field size (the
// bytes of the fixed field including the terminating zero) is named below; whoever fills a field
// from outside cuts the text to it with CutText (text_codec.h).
#pragma once

#include "box_setting_rows.h"
#include "box_texts.h"
#include "gui_records.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zgui {

// Field sizes in bytes, terminating zero included (the box's own fields: box_texts.h).
constexpr size_t MAC_SIZE = 18;
constexpr size_t IPV4_SIZE = boxtext::IPV4_TEXT_SIZE;
constexpr size_t IPV6_SIZE = boxtext::IPV6_TEXT_SIZE;
constexpr size_t NAME_SIZE = 16;    // model, server name, port description, password
constexpr size_t ADDRESS_SIZE = 40; // a COM-mapping or monitor address, IPv4 or IPv6
static_assert(NAME_SIZE == boxtext::MODEL_SIZE && NAME_SIZE == boxtext::SERVER_NAME_SIZE
              && NAME_SIZE == boxtext::PORT_DESCRIPTION_SIZE && NAME_SIZE == boxtext::PASSWORD_SIZE);

// A box has at most eight serial ports: four capability bits each fill the 32-bit mask.
constexpr uint8_t MAX_PORT_COUNT = 8;

// Index tables of the serial settings (box_setting_rows.h).
using boxrows::BAUDRATE_COUNT;
using boxrows::DATA_BITS_COUNT;
using boxrows::FLOW_COUNT;
using boxrows::INTERFACE_COUNT;
using boxrows::PARITY_COUNT;
using boxrows::STOP_BITS_COUNT;

// One serial port of a box as the settings reader found it (filled field by field).
struct CPortInfo {
    uint8_t PortNumber = 0; // from 1
    std::string Description;
    uint32_t Baudrate = 0;
    uint32_t Parity = 0;
    uint32_t DataBits = 0;
    uint32_t StopBits = 0;
    uint32_t FlowControl = 0;
    uint32_t Interface = 0;

    bool operator==(const CPortInfo&) const = default;
};

// Login states a box reports.
constexpr uint32_t LOGIN_NONE = 0;
constexpr uint32_t LOGIN_REQUIRED = 1;
constexpr uint32_t LOGIN_LOGGED_IN = 2;

// One box known to the GUI: a search result or a device of the device page, with every setting
// the settings reader caches. A copy is a deep copy (the ports are values).
struct CDeviceInfo {
    uint16_t Id = 0;
    std::string Mac; // the identity of a box everywhere in the GUI
    std::string IPv4;
    std::string IPv6; // always normalised, "" when none
    std::string ModelName;
    std::string ServerName;
    std::string ComNumbers; // as FormatPortList writes it; no fixed width
    std::string Password;   // of the last successful login; wiped when the record goes
    uint32_t LoginState = LOGIN_NONE;
    uint32_t InterfaceMask = 0;  // four bits per port, port p in bits 4(p-1) to 4(p-1)+3
    uint32_t ListedByIPv6 = 0;   // not 0: listed and addressed by IPv6
    uint8_t RebootCountdown = 0; // seconds
    uint8_t UploadCountdown = 0; // seconds
    uint8_t SettingsChanged = 0;
    uint8_t Alive = 0;
    std::string NewIPv4; // accepted by the box, in force after save and reboot
    std::string NewIPv6;
    uint8_t AddressChangePending = 0;
    std::string FirmwareVersion;
    uint32_t UpTime = 0;
    uint32_t TimeZone = 0; // 1 to 25 for UTC-12:00 to UTC+12:00
    uint32_t DateTime = 0; // packed: year-2000 in 26-31, month 22-25, day 17-21, hour 12-16, minute 6-11, second 0-5
    std::string TimeServer;
    uint32_t ConsoleState = 0; // bit 0 web, bit 1 telnet, bit 2 reset-button protection
    std::string SubMask;
    std::string Gatewayv4;
    std::string DNSv4;
    std::string DNSv4_2;
    uint32_t IPv4Config = 0; // 0 static, 1 DHCP
    uint8_t SnmpState = 0;
    std::string Community;
    std::string Location;
    std::string Contact;
    uint8_t Prefix = 0;
    std::string Gatewayv6; // normalised
    std::string DNSv6;
    std::string DNSv6_2;
    uint32_t IPv6Config = 0;        // 0 static, 1 SLAAC and DHCP, 2 disabled
    uint32_t ReportAddressKind = 0; // 1 when ReportTo is an IPv6 text
    std::string ReportTo;
    uint16_t ReportPort = 0;
    uint8_t ReportPeriod = 0;
    uint8_t PortCount = 0;        // 1, 2, 4 or 8
    std::vector<CPortInfo> Ports; // as last read, port 1 first
    // The settings that have no member above, as last read or written, by their row's name
    // (box_setting_rows.h).
    std::map<std::string, std::string, std::less<>> other_texts;
    std::map<std::string, uint32_t, std::less<>> other_numbers;

    // A record with every field zero or empty.
    CDeviceInfo() = default;
    // A search result: the record's identity, addresses, names, login state, port count (at most
    // MAX_PORT_COUNT) and capabilities; IPv6 texts normalised ("" when they do not parse); alive;
    // everything else zero or empty.
    CDeviceInfo(const guiwire::DiscoveryRecord& record, uint16_t id);

    CDeviceInfo(const CDeviceInfo&) = default;
    CDeviceInfo& operator=(const CDeviceInfo&) = default;
    CDeviceInfo(CDeviceInfo&&) = default;
    CDeviceInfo& operator=(CDeviceInfo&&) = default;
    ~CDeviceInfo();
};

// One box port mapped to a COM number.
struct CComPortInfo {
    uint16_t ComPort = 0;         // 1 to 256
    uint8_t PortNumber = 0;       // box serial port, from 1
    uint8_t MissingCount = 0;     // status refreshes that found the COM port absent, up to 2
    uint8_t Created = 0;          // the engine holds the COM port
    uint8_t Enabled = 0;          // the user wants the mapping (saved in ZERN.ini)
    uint8_t CreateFailed = 0;     // the last create or rebuild was refused
    int32_t ConnectionStatus = 0; // 0 closed or unknown, 1 open, 2 open with both channels up
    int32_t ComExists = 0;

    CComPortInfo() = default;
    explicit CComPortInfo(uint8_t port_number) : PortNumber(port_number) {}

    bool operator==(const CComPortInfo&) const = default;
};

// A virtual COM port still to be deleted by the next apply: the port of a mapping that was
// removed or renumbered. Kept as its own record because the mapping itself is gone or has its
// new number; the log line of the deletion names the box address and port it served.
struct ComPortDeletion {
    uint32_t ComPort = 0;
    std::string IP;
    uint8_t PortNumber = 0;

    bool operator==(const ComPortDeletion&) const = default;
};

constexpr uint32_t ADDRESS_KIND_IPV4 = 0;
constexpr uint32_t ADDRESS_KIND_IPV6 = 1;

// One box in a COM-mapping list (ZERN.ini).
struct CComInfo {
    uint16_t Id = 0; // the device's Id, the file's device number, or 0 when typed in
    std::string ModelName;
    std::string ServerName;
    uint32_t AddressKind = ADDRESS_KIND_IPV4;
    std::string IP; // the box address the mapping uses
    uint8_t PortCount = 0;
    std::vector<CComPortInfo> Ports;
    uint8_t AllPortsIdle = 1; // every port reported no application at the last status refresh
};

// One monitored serial port; the port number and the COM number (0 when the port has no enabled
// mapping) are given, the rest starts as the monitor page's defaults.
struct CMonitorPortInfo {
    uint8_t Monitored = 1;
    uint8_t PortNumber = 0;
    uint16_t ComPort = 0;
    std::string Description;
    int32_t OpMode = 1;          // 0 to 8
    int32_t ConnectionState = 0; // 0 listen, 1 established, 2 connecting, 3 connected
    std::string RemoteIP[4];
    uint16_t RemotePort[4] {};
    int32_t Baudrate = 0;
    int32_t Parity = 0;
    int32_t DataBits = 0;
    int32_t StopBits = 0;
    int32_t FlowControl = 0;
    int32_t Interface = 1;
    int32_t MonitorReserved = 0;
    uint32_t LineStatus = 0; // 0x01 RTS, 0x02 CTS, 0x04 DSR, 0x08 DCD, 0x10 DTR
    uint32_t TxSinceMonitor = 0;
    uint32_t RxSinceMonitor = 0;
    uint32_t TxSinceBoot = 0;
    uint32_t RxSinceBoot = 0;

    CMonitorPortInfo() = default;
    CMonitorPortInfo(uint8_t port_number, uint16_t com_port) : PortNumber(port_number), ComPort(com_port) {}
};

constexpr const char* UNKNOWN_MAC = "00:00:00:00:00:00";

// One port-monitor target.
struct CMonitorInfo {
    uint16_t Id = 0;
    std::string ModelName;
    std::string ServerName;
    std::string Mac = UNKNOWN_MAC; // until the box's MAC is known
    uint32_t AddressKind = ADDRESS_KIND_IPV4;
    std::string IP;
    uint8_t Alive = 1;
    uint8_t PortCount = 0;
    std::vector<CMonitorPortInfo> Ports;
};

} // namespace zgui

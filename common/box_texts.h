// The texts a box keeps among its settings, and how many bytes each of its fields holds (the
// terminating zero included). The one list of these sizes: the GUI's settings dialog, reader,
// writer, export and import, the search results and the request payloads all take them from here.
//
// Limits count bytes, not characters: a text may hold text_max(size) bytes, so "Büro-Server-12"
// (14 letters, 15 bytes: "ü" takes two) fits a server name and "Büro-Server-123" does not.
#pragma once

#include "gui_payloads.h"

#include <cstddef>

namespace boxtext {

constexpr size_t SERVER_NAME_SIZE = 16;      // "Ss_BS", the device description
constexpr size_t MODEL_SIZE = 16;            // the model text of a search result
constexpr size_t FIRMWARE_VERSION_SIZE = 28; // "Ss_FV"
constexpr size_t TIME_SERVER_SIZE = 64;      // "Ss_TS"
constexpr size_t IPV4_TEXT_SIZE = 16;        // "Ss_IA", "Ss_NK", "Ss_Gy", "Ss_DS1", "Ss_DS2"
constexpr size_t IPV6_TEXT_SIZE = 40;        // "Ss_IA6", "Ss_Gy6", "Ss_DS1_6", "Ss_DS2_6"
constexpr size_t SNMP_TEXT_SIZE = 256;       // "Sp_CN", "Sp_Ln", "Sp_Ct"
constexpr size_t PORT_DESCRIPTION_SIZE = 16; // "SP_P%d_Ne"
constexpr size_t REPORT_SERVER_SIZE = 40;    // "Ar_IA", as its query answers it
constexpr size_t PASSWORD_SIZE = 16;         // the login password

// The most bytes a text in a field of `size` bytes holds.
constexpr size_t text_max(size_t size) { return size - 1; }

// Every text setting travels in the set requests' text field and in a text reply.
static_assert(SERVER_NAME_SIZE <= guiwire::TEXT_VALUE_SIZE && TIME_SERVER_SIZE <= guiwire::TEXT_VALUE_SIZE
              && IPV6_TEXT_SIZE <= guiwire::TEXT_VALUE_SIZE && SNMP_TEXT_SIZE <= guiwire::TEXT_VALUE_SIZE
              && PORT_DESCRIPTION_SIZE <= guiwire::TEXT_VALUE_SIZE
              && FIRMWARE_VERSION_SIZE <= guiwire::TEXT_VALUE_SIZE);
// A box address is a device key's address text.
static_assert(IPV4_TEXT_SIZE <= guiwire::KEY_ADDRESS_SIZE && IPV6_TEXT_SIZE == guiwire::KEY_ADDRESS_SIZE);
// The port monitor's reply carries the device and port descriptions in fields of their own.
static_assert(SERVER_NAME_SIZE == guiwire::MONITOR_TEXT_SIZE && PORT_DESCRIPTION_SIZE == guiwire::MONITOR_TEXT_SIZE);
// A new password travels in the login request's password field.
static_assert(PASSWORD_SIZE <= guiwire::LOGIN_PASSWORD_SIZE);

} // namespace boxtext

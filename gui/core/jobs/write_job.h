// The settings writer: sends to the box, through the engine, every setting of the device
// settings dialog that differs from the device's cached value, in the order of the settings table
// (box_settings.h); then, when the serial ports were edited, a description and an attribute
// request for every port of the dialog's working list; then, when a password box is filled, the
// password change. Each accepted request updates the cached value (a patch) and steps the
// progress bar (the attribute request two steps). A plain function over a request channel, a stop
// flag and a sink (settings_job.h), run on a worker thread over a snapshot of the dialog taken
// when the job starts.
//
// Address texts are sent and cached in normalised form (IPv4 dotted decimal, IPv6 canonical), so
// "192.168.001.010" never reaches a box; a value that cannot be sent as it stands (an address
// that does not parse, a time zone, date, mode or prefix out of range, a text longer than the
// box's field: texts are never cut) fails the job before any request. The prefix is the number
// its text's leading digits give (PrefixLengthOfText), sent when the text differs from the cached
// length in decimal. The device's settings-changed flag is set before the first request that
// changes the box. A new IPv4 or IPv6 address is kept as pending (in force after save and reboot) and put into
// the search result with the same MAC.
//
// A refused reply, or a port of the working list that the device does not have, ends the job as
// failed. A reply that is missing or not of its request skips that setting and the job goes on,
// but ends as failed: no save, no reboot. A failed job names the setting it failed on (the
// refused one, the first skipped one, the one that could not be sent) by its label's language
// key, and its port for a serial port's setting. One diagnostic line "<setting> OkFault:
// <status>" per request that was answered or given up (never with a password).
#pragma once

#include "pipe/request_channel.h"
#include "jobs/settings_job.h"
#include "settings/settings_form.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zgui {

struct WriteJobInput {
    CDeviceInfo device;    // snapshot: key, cached values and ports
    bool use_ipv6 = false; // the requests carry the device's IPv6 address (else its IPv4 address)
    ConfigValues values;
    // The dialog's working port list and whether it was edited (the dialog clears its flag when
    // it hands the list to the job).
    std::vector<CPortInfo> working_ports;
    bool serial_settings_changed = false;
};

// The packed date and time word the boxes keep: year - 2000 in bits 26-31, month 22-25, day
// 17-21, hour 12-16, minute 6-11, second 0-5.
uint32_t PackDateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second);

JobResult RunWriteJob(const WriteJobInput& input, IRequestChannel& channel, const std::atomic<bool>& stop,
                      IJobSink& sink);

} // namespace zgui

// The settings reader: reads every setting of one box from the engine, request after request,
// into the device's cached values and a new list of its serial ports, and, for an export, writes
// the settings export file. A plain function over a request channel, a stop flag and a sink
// (settings_job.h), run on a worker thread by the processing dialog.
//
// Order (that of the settings table, box_settings.h): the alive query; the export file opened
// (made at once, so an unwritable folder shows before any work; put in place only at the end);
// twenty device queries; the port list emptied, then seven queries per port (the port joins the
// list once its seven are through); three report queries; the export file written. Before every
// request after the alive query the stop flag is looked at. Each accepted reply stores its value
// and makes one progress step (23 + 7 per port); the alive query makes none. Values are cut to
// their field; the three IPv6 texts are stored normalised ("" when not an address).
//
// A refused reply, or none at all, ends the job (the values stored so far stay; a port not yet
// through is not added). A reply of another tag or code, or one too short for its value, stores
// nothing and the job goes on, but ends as failed: no export is written.
#pragma once

#include "pipe/request_channel.h"
#include "jobs/settings_job.h"

#include <atomic>
#include <string>

namespace zgui {

struct ReadJobInput {
    CDeviceInfo device;    // snapshot: addresses, MAC, port count, cached values
    bool use_ipv6 = false; // the requests carry the device's IPv6 address (else its IPv4 address)
    bool export_to_file = false;
    std::string export_path;
};

JobResult RunReadJob(const ReadJobInput& input, IRequestChannel& channel, const std::atomic<bool>& stop,
                     IJobSink& sink);

} // namespace zgui

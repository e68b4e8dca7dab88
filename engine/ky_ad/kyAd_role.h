// The discovery role's state and how it serves one request of the top process, apart from the
// IPC link that carries requests and answers (kyAd_main.cpp), so it can be driven directly.
#pragma once

#include "kyAd_net.h"
#include "kyAd_ring.h"
#include "kyAd_search.h"
#include "kyAd_wire.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AdRole {
    AdSettings settings;
    AdRing ring;
    AdEndpoint4 endpoint;
    std::atomic<int> nic_index { 0 }; // local address that reached the boxes (cross-net source)
    std::unique_ptr<AdSearch> search;

    // Reads the settings, opens the discovery port (a failure is logged; searches then find
    // nothing over IPv4) and starts the search thread.
    void start();
    // Ends the search thread and closes the port.
    void finish();
};

struct AdAnswer {
    int32_t type = 0;             // RSP_OK, RSP_ERR, AD_RSP_QUERY_*
    std::vector<uint8_t> payload; // 300 bytes for AD_RSP_QUERY_DATA_AND_PENDIN, else empty
    bool end_role = false;        // the request was REQ_TERMINATE_PROGRAM
};

// Serves one request; a malformed one is logged and answered RSP_ERR.
AdAnswer kyAd_serve(AdRole& role, int32_t type, const uint8_t* payload, int length);

// 0 when the box at `address` (IPv4, or IPv6 when it holds ':') answered its check in time.
int device_alive_check(AdRole& role, const std::string& address);

// Sends one cross-net command (built by ad_cross_*_command) for the box `mac` (lower case) from
// the local address that reached the boxes, and waits for that box's answer: 0 accepted,
// 1 refused, -1 no answer (or nothing could be sent).
int crossnet_set(AdRole& role, const std::string& mac, const std::string& command, AdCrossKind kind);

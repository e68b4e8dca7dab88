// How the discovery role serves the top process's requests (see kyAd_role.h).
#include "kyAd_role.h"

#include "kyIpc.h"
#include "ky_log.h"
#include "secret.h"
#include "wire_bytes.h"

#include <algorithm>

// The settings come first because both the port and the search are set up from them. The search
// object is made even when the port or the thread fails, since kyAd_serve uses `search` without
// checking it; start() must therefore run before the first request. AdSearch keeps references to
// the ring, the endpoint and nic_index, so the role must stay in place while it lives.
void AdRole::start()
{
    settings = ad_settings_from_env();
    if (!endpoint.open(settings.port))
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD,
               "discovery port %d cannot be used: IPv4 searches, checks and cross-net commands fail\n", settings.port);
    search = std::make_unique<AdSearch>(ring, endpoint, settings, nic_index);
    std::string why;
    if (!search->start(&why))
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "no search thread: %s\n", why.c_str());
}

// The thread is joined before the port closes, because a running search sends through the endpoint
// and is subscribed to it. The search object itself stays, and a role that was never started has
// none to end.
void AdRole::finish()
{
    if (search)
        search->end();
    endpoint.close();
}

namespace {

const char* request_name(int32_t type)
{
    static const char* const names[] = {
        "REQ_NOP",       "REQ_UNHOOK",         "REQ_WAIT_SLAVE_HOOK", "REQ_TERMINATE_PROGRAM",  "RSP_OK",
        "RSP_ERR",       "RSP_SLAVE_UNHOOK",   "AD_REQ_STOP",         "AD_REQ_START_BROADCAST", "AD_REQ_START_RANGE",
        "AD_REQ_QUERY ", "AD_REQ_CROSS_LOGIN", "AD_REQ_CROSS_LOGOUT", "AD_REQ_CROSS_SET",       "AD_REQ_ALIVE"
    };
    return type >= 0 && type < int32_t(sizeof names / sizeof names[0]) ? names[type] : "???";
}

AdAnswer answer(int32_t type)
{
    AdAnswer a;
    a.type = type;
    return a;
}

// Logs the payload's size but never its bytes, which may hold a password.
AdAnswer refuse(int32_t type, int length, const char* why)
{
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "%s refused (%d payload bytes): %s\n", request_name(type), length, why);
    return answer(RSP_ERR);
}

// RSP_OK means only that the check was handed to the search thread. A box that answers lands in
// the ring and reaches the top process through a later query. The request's time-out is logged but
// does not limit the check, which runs until a stop or another request.
AdAnswer serve_range(AdRole& role, const uint8_t* payload, int length)
{
    AdRangeRequest r;
    if (!ad_decode_range(payload, size_t(length), &r))
        return refuse(AD_REQ_START_RANGE, length, "not an 84-byte record with a terminated address");
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD,
           "start RANGE search , timeout=%0d ip=\"%s\" , expected query count is the same as timeout %0d , "
           "sizeof =%lu \n",
           r.timeout, r.address.c_str(), length, (unsigned long)AD_RANGE_REQ_SIZE);
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "\n%s : IP RANGE searching ...\n", KY_TAG_AD);
    std::string why;
    if (r.address.find(':') != std::string::npos) {
        sockaddr_in6 t6 {};
        if (!ad_target6(r.address, &t6, &why))
            return refuse(AD_REQ_START_RANGE, length, why.c_str());
        role.search->request_check6(t6);
    } else {
        sockaddr_in t4 {};
        if (!ad_target4(r.address, role.settings, &t4, &why))
            return refuse(AD_REQ_START_RANGE, length, why.c_str());
        role.search->request_check4(t4);
    }
    return answer(RSP_OK);
}

// Taking the record removes it from the ring, so each stored reply is delivered once. An empty
// ring is a normal outcome with its own answer type, not an error.
AdAnswer serve_query(AdRole& role)
{
    AdDeviceRecord rec;
    if (!role.ring.take(&rec))
        return answer(AD_RSP_QUERY_NO_DATA);
    AdAnswer a = answer(AD_RSP_QUERY_DATA_AND_PENDIN);
    a.payload.resize(AD_QUERY_RECORD_SIZE);
    ad_encode_query(rec, a.payload.data());
    return a;
}

// Decodes the request, builds the command text and sends it, in that order, so nothing goes out
// for a malformed field. Unlike the search requests, this one waits for the box's answer, or for
// the lack of one, before it returns.
AdAnswer serve_cross(AdRole& role, int32_t type, const uint8_t* payload, int length)
{
    std::string mac, command, why;
    AdCrossKind kind = AdCrossKind::Login;
    bool built = false;
    if (type == AD_REQ_CROSS_LOGIN) {
        AdCrossLoginRequest r;
        if (!ad_decode_cross_login(payload, size_t(length), &r))
            return refuse(type, length, "not a 120-byte record with terminated texts");
        mac = r.mac;
        built = ad_cross_login_command(r.mac, r.user, r.password, &command, &why);
        // Wiped as soon as the command has been built or rejected; from here on only `command` can
        // hold the password.
        secret::wipe(&r.password);
    } else if (type == AD_REQ_CROSS_LOGOUT) {
        kind = AdCrossKind::Logout;
        // The length is compared first so that the scan covers exactly the 40 bytes. A zero must
        // be among them, because the string made from the pointer below reads up to the first one.
        if (length != AD_CROSS_LOGOUT_REQ_SIZE || std::find(payload, payload + length, 0) == payload + length)
            return refuse(type, length, "not a 40-byte terminated MAC text");
        mac = reinterpret_cast<const char*>(payload);
        built = ad_cross_logout_command(mac, &command, &why);
    } else {
        kind = AdCrossKind::Set;
        AdCrossSetRequest r;
        if (!ad_decode_cross_set(payload, size_t(length), &r))
            return refuse(type, length, "not a 116-byte record with terminated texts");
        mac = r.mac;
        built = ad_cross_set_command(r.mac, r.name, r.value_type, r.value, &command, &why);
    }
    // The builders' reasons are fixed texts without field values, so logging `why` reveals no
    // password.
    if (!built)
        return refuse(type, length, why.c_str());
    // The command may hold a password: it is never logged, and wiped once sent.
    int result = crossnet_set(role, ad_normal_mac(mac), command, kind);
    secret::wipe(&command);
    return answer(result == 0 ? RSP_OK : RSP_ERR);
}

// Borrows the cross-net set record but uses only its value field, as the address to check. The
// MAC, name and value type are ignored, though their texts must still be terminated.
AdAnswer serve_alive(AdRole& role, const uint8_t* payload, int length)
{
    AdCrossSetRequest r;
    if (!ad_decode_cross_set(payload, size_t(length), &r))
        return refuse(AD_REQ_ALIVE, length, "not a 116-byte record with terminated texts");
    int result = device_alive_check(role, r.value);
    KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "KY_IPC_TYPE__AD_REQ_ALIVE %d IP %s\n", result, r.value.c_str());
    return answer(result == 0 ? RSP_OK : RSP_ERR);
}

} // namespace

AdAnswer kyAd_serve(AdRole& role, int32_t type, const uint8_t* payload, int length)
{
    switch (type) {
    case REQ_TERMINATE_PROGRAM: {
        if (length != 0)
            return refuse(type, length, "a terminate carries no payload");
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "terminate program\n");
        role.search->request_stop();
        // Only the running search has been stopped; its thread still waits for requests. end_role
        // tells the caller to leave its loop, and finish() then ends the thread.
        AdAnswer a = answer(RSP_OK);
        a.end_role = true;
        return a;
    }
    case AD_REQ_STOP:
        role.search->request_stop();
        KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "Stop search !\n\n");
        return answer(RSP_OK);
    case AD_REQ_START_BROADCAST: {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "\n%s : Broadcast searching ...\n", KY_TAG_AD);
        if (length != AD_BROADCAST_REQ_SIZE)
            return refuse(type, length, "the time-out must be 4 bytes");
        // The length check above guarantees the four bytes read here. A request for 0 s becomes 1
        // s and one for 300 s becomes 60 s, still answered RSP_OK.
        int32_t t = wire::get_le32s(payload);
        int32_t clamped = std::clamp<int32_t>(t, AD_SEARCH_TIMEOUT_MIN_S, AD_SEARCH_TIMEOUT_MAX_S);
        if (clamped != t)
            KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "search time-out %d s taken as %d s\n", t, clamped);
        role.search->request_broadcast(clamped);
        return answer(RSP_OK);
    }
    case AD_REQ_START_RANGE: return serve_range(role, payload, length);
    case AD_REQ_QUERY:
        if (length != 0)
            return refuse(type, length, "a query carries no payload");
        return serve_query(role);
    case AD_REQ_CROSS_LOGIN:
    case AD_REQ_CROSS_LOGOUT:
    case AD_REQ_CROSS_SET: return serve_cross(role, type, payload, length);
    case AD_REQ_ALIVE: return serve_alive(role, payload, length);
    default: KY_LOG(KY_LOG_EVENT, KY_TAG_AD, "%0d got unknown command\n", type); return answer(RSP_ERR);
    }
}

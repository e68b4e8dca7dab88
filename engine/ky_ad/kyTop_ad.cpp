// The top process's discovery requests (see kyTop_ad.h).
#include "kyTop_ad.h"

#include "kyIpc.h"
#include "ky_log.h"
#include "ky_program_path.h"
#include "plat_spawn.h"
#include "secret.h"
#include "wire_bytes.h"

#include <cstdio>
#include <cstring>

namespace {

// The top process's view of discovery; only its main thread uses it: no lock.
struct AdView {
    // Discovery was started by this top process and not ended by it: it is started again when it
    // goes.
    bool wanted = false;
};
AdView g_ad;

// One request to "AD" and its answer (negative when none came); `rsp` holds the answer's payload.
int32_t ad_request(int32_t type, const void* payload, int length, uint8_t* rsp = nullptr, int* rsp_length = nullptr)
{
    uint8_t buffer[KY_IPC_HUB_MAX_PAYLOAD];
    int n = 0;
    int answer = kyIpc_M_request(KY_HOOK_NAME_AD, type, length, payload, rsp ? rsp : buffer, &n);
    if (rsp_length)
        *rsp_length = n;
    // Only a missing answer is logged here; any other code goes back as it is, and the caller
    // compares it with the one it needs.
    if (answer < 0)
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : no answer of %s to %s : %s\n", KY_TAG_TOP, KY_HOOK_NAME_AD,
               kyIpc_type_name(type), kyIpc_answer_text(answer));
    return answer;
}

} // namespace

int kyTop_ad_start(int attempts)
{
    // Set before the start is tried, so after a failed start kyTop_ad_recover still tries again.
    g_ad.wanted = true;
    std::printf("\t run %s\n", plat::join_argv(ky_role_argv({ "-ad" })).c_str());
    std::fflush(stdout);
    int err = ky_start_role({ "-ad" });
    if (err != 0) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : discovery not started: %s\n", KY_TAG_TOP, std::strerror(err));
        return 0;
    }
    // A started process can't serve requests yet; success means its hook has joined the hub.
    return kyIpc_M_wait_slave_hook(KY_HOOK_NAME_AD, attempts);
}

void kyTop_ad_recover()
{
    if (!g_ad.wanted)
        return;
    KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : discovery has gone: it is started again\n", KY_TAG_TOP);
    // Waits on this thread for up to the default number of attempts. A failure leaves `wanted`
    // set, so the next call tries once more.
    if (!kyTop_ad_start())
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : discovery did not join the hub again\n", KY_TAG_TOP);
}

int kyTop_ad_terminate()
{
    // Cleared before the request, so the role's exit is not taken for a failure and undone by
    // kyTop_ad_recover, even when no answer comes.
    g_ad.wanted = false;
    return ad_request(REQ_TERMINATE_PROGRAM, nullptr, 0) == RSP_OK ? 1 : 0;
}

int kyTop_ad_start_broadcast(int32_t timeout_s)
{
    uint8_t p[AD_BROADCAST_REQ_SIZE];
    wire::put_le32s(p, timeout_s);
    return ad_request(AD_REQ_START_BROADCAST, p, sizeof p) == RSP_OK ? 1 : 0;
}

int kyTop_ad_start_range(const AdRangeRequest& request, int32_t* answer)
{
    uint8_t p[AD_RANGE_REQ_SIZE];
    ad_encode_range(request, p);
    *answer = ad_request(AD_REQ_START_RANGE, p, sizeof p);
    return *answer == RSP_OK ? 1 : 0;
}

int kyTop_ad_stop() { return ad_request(AD_REQ_STOP, nullptr, 0) == RSP_OK ? 1 : 0; }

int32_t kyTop_ad_query(int32_t* answer, AdQueryRecord* record)
{
    // Sized for the largest hub payload, not for the 300-byte record, as ad_request has no limit
    // to pass on.
    uint8_t rsp[KY_IPC_HUB_MAX_PAYLOAD] = {};
    int n = 0;
    *answer = ad_request(AD_REQ_QUERY, nullptr, 0, rsp, &n);
    // Only this answer carries a record. One that does not decode (299 bytes, say) turns the
    // answer into a failure, so callers must check the answer before they use `record`.
    if (*answer == AD_RSP_QUERY_DATA_AND_PENDIN && !ad_decode_query(rsp, size_t(n), record)) {
        KY_LOG(KY_LOG_EVENT, KY_TAG_NONE, "%s : query record of %d bytes refused\n", KY_TAG_TOP, n);
        *answer = KY_IPC_ANSWER_MALFORMED;
    }
    return *answer;
}

int32_t kyTop_ad_cross_login(int32_t* answer, const AdCrossLoginRequest& request)
{
    uint8_t p[AD_CROSS_LOGIN_REQ_SIZE];
    ad_encode_cross_login(request, p);
    *answer = ad_request(AD_REQ_CROSS_LOGIN, p, sizeof p);
    // The encoded password is cleared whatever the answer was; the copy in `request` stays the
    // caller's to wipe.
    secret::wipe(p);
    return *answer;
}

int32_t kyTop_ad_cross_logout(int32_t* answer, const AdCrossLoginRequest& request)
{
    // Room for the whole 120-byte login record, since the encoder fills all of it although just
    // the first 40 bytes are sent.
    uint8_t p[AD_CROSS_LOGIN_REQ_SIZE];
    ad_encode_cross_login(request, p); // the MAC leads the record; only it is sent
    *answer = ad_request(AD_REQ_CROSS_LOGOUT, p, AD_CROSS_LOGOUT_REQ_SIZE);
    secret::wipe(p);
    return *answer;
}

int32_t kyTop_ad_cross_set(int32_t* answer, const AdCrossSetRequest& request)
{
    uint8_t p[AD_CROSS_SET_REQ_SIZE];
    ad_encode_cross_set(request, p);
    return *answer = ad_request(AD_REQ_CROSS_SET, p, sizeof p);
}

int32_t kyTop_ad_alive(int32_t* answer, const AdCrossSetRequest& request)
{
    // Same 116-byte layout as the set request, with the box's address in `value`; the console
    // leaves the other fields empty.
    uint8_t p[AD_CROSS_SET_REQ_SIZE];
    ad_encode_cross_set(request, p);
    return *answer = ad_request(AD_REQ_ALIVE, p, sizeof p);
}

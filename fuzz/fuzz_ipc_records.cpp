// Fuzz target of the records that travel on the hub links, each decoded where the programs
// decode it: the hook record of the hub handshake (the hub reads it from any local process), the
// requests the top process sends to discovery, the device managers and the bridge, and the
// answers it reads back. The input's first byte picks the record; the rest is the record's bytes.
//
// Whatever a decoder accepts encodes to a record that decodes again and encodes to the same
// bytes; the hub admits a hook name only under its own hook kind.
#include "fuzz_check.h"
#include "kyAd_wire.h"
#include "kyIpc.h"
#include "kyZern_payload.h"
#include "vmcc_records.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Value, size_t Size, typename Decode, typename Encode>
void check_record(const Bytes& in, Decode decode, Encode encode)
{
    Value first {};
    if (!decode(in.data(), in.size(), &first))
        return;
    Bytes once(Size);
    encode(first, once.data());
    Value second {};
    FUZZ_CHECK(decode(once.data(), once.size(), &second));
    Bytes twice(Size);
    encode(second, twice.data());
    FUZZ_CHECK(twice == once);
}

void check_hook_record(const Bytes& in)
{
    if (in.size() != size_t(KY_IPC_HOOK_RECORD_SIZE))
        return;
    check_record<KyHookRecord, KY_IPC_HOOK_RECORD_SIZE>(in, kyIpc_decode_hook_record, kyIpc_encode_hook_record);
    KyHookRecord record;
    if (!kyIpc_decode_hook_record(in.data(), in.size(), &record))
        return;
    FUZZ_CHECK(strnlen(record.name, sizeof record.name) < sizeof record.name);
    if (kyIpc_name_fits_id(record.name, record.id)) {
        FUZZ_CHECK(record.id >= KY_HOOK_MASTER && record.id <= KY_HOOK_VMCC);
        FUZZ_CHECK((std::strcmp(record.name, KY_HOOK_NAME_MASTER) == 0) == (record.id == KY_HOOK_MASTER));
    }
}

void check_query_answer(const Bytes& in)
{
    AdQueryRecord q;
    if (!ad_decode_query(in.data(), in.size(), &q))
        return;
    for (const std::string* s :
         { &q.ipv4, &q.box_name, &q.server_name, &q.gateway, &q.netmask, &q.ipv6, &q.gateway_v6 })
        FUZZ_CHECK(s->size() < 40 && s->find('\0') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Bytes in(data + 1, data + size);
    switch (data[0] % 12) {
    case 0: check_hook_record(in); break;
    case 1: check_record<AdRangeRequest, AD_RANGE_REQ_SIZE>(in, ad_decode_range, ad_encode_range); break;
    case 2:
        check_record<AdCrossLoginRequest, AD_CROSS_LOGIN_REQ_SIZE>(in, ad_decode_cross_login, ad_encode_cross_login);
        break;
    case 3: check_record<AdCrossSetRequest, AD_CROSS_SET_REQ_SIZE>(in, ad_decode_cross_set, ad_encode_cross_set); break;
    case 4: check_query_answer(in); break;
    case 5: check_record<ky_api__vmcc_login_t, KY_VMCC_LOGIN_SIZE>(in, vmcc_decode_login, vmcc_encode_login); break;
    case 6: check_record<vmcc_req_get_xxx, KY_VMCC_GET_SIZE>(in, vmcc_decode_get, vmcc_encode_get); break;
    case 7: check_record<vmcc_req_set_x32, KY_VMCC_SET_X32_SIZE>(in, vmcc_decode_set_x32, vmcc_encode_set_x32); break;
    case 8: check_record<vmcc_req_set_ptr, KY_VMCC_SET_PTR_SIZE>(in, vmcc_decode_set_ptr, vmcc_encode_set_ptr); break;
    case 9:
        check_record<ZernCreateRequest, ZERN_CREATE_REQUEST_SIZE>(in, kyZern_decode_create, kyZern_encode_create);
        break;
    case 10: check_record<int32_t, ZERN_COM_PAYLOAD_SIZE>(in, kyZern_decode_com, kyZern_encode_com); break;
    case 11: check_record<ZernPortStatus, ZERN_PORT_STATUS_SIZE>(in, kyZern_decode_status, kyZern_encode_status); break;
    }
    return 0;
}

// Fuzz target of discovery's parsers of what boxes send (engine/ky_ad/kyAd_wire): the IPv4 and
// IPv6 replies and the answers to cross-net commands, each datagram given whole as the role
// receives it.
//
// A reply the parser accepts holds terminated texts and valid addresses, encodes to a reply that
// parses to the same record, and reaches the top process unchanged through the 300-byte query
// record. An answer never counts for a box whose MAC it does not begin with.
#include "fuzz_check.h"
#include "kyAd_wire.h"
#include "net_address.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <size_t N>
bool terminated(const char (&text)[N])
{
    return strnlen(text, N) < N;
}

// The record as the top process reads it back from the role's query answer.
void check_query_record(const AdDeviceRecord& rec)
{
    uint8_t bytes[AD_QUERY_RECORD_SIZE];
    ad_encode_query(rec, bytes);
    AdQueryRecord q;
    FUZZ_CHECK(ad_decode_query(bytes, sizeof bytes, &q));
    const bool v6 = rec.ipv6[0] != '\0';
    FUZZ_CHECK(q.prefix == (v6 ? int32_t(rec.prefix) : 0));
    FUZZ_CHECK(std::memcmp(q.mac, rec.mac, 6) == 0);
    FUZZ_CHECK(q.ipv4 == rec.ipv4 && q.box_name == rec.box_name && q.server_name == rec.server_name);
    FUZZ_CHECK(q.gateway == rec.gateway && q.netmask == rec.netmask);
    FUZZ_CHECK(q.ipv6 == rec.ipv6 && q.gateway_v6 == (v6 ? rec.gateway_v6 : ""));
    FUZZ_CHECK(q.ports == rec.ports && q.capability == rec.capability);
}

void check_common(const AdDeviceRecord& rec)
{
    FUZZ_CHECK(terminated(rec.box_name) && terminated(rec.server_name) && terminated(rec.nic));
    FUZZ_CHECK(terminated(rec.ipv4) && terminated(rec.gateway) && terminated(rec.netmask));
    FUZZ_CHECK(terminated(rec.ipv6) && terminated(rec.gateway_v6));
    check_query_record(rec);
}

void check_reply4(const std::vector<uint8_t>& datagram)
{
    AdDeviceRecord rec;
    int nic = 0;
    if (ad_parse_reply4(datagram.data(), datagram.size(), &rec, &nic) != AdParse::Ok)
        return;
    FUZZ_CHECK(netaddr::is_ipv4(rec.ipv4) && rec.ipv6[0] == '\0' && nic >= -1);
    check_common(rec);
    std::vector<uint8_t> once(AD_REPLY4_SIZE);
    ad_encode_reply4(rec, once.data());
    AdDeviceRecord again;
    int nic_again = 0;
    FUZZ_CHECK(ad_parse_reply4(once.data(), once.size(), &again, &nic_again) == AdParse::Ok);
    FUZZ_CHECK(nic_again == nic);
    std::vector<uint8_t> twice(AD_REPLY4_SIZE);
    ad_encode_reply4(again, twice.data());
    FUZZ_CHECK(twice == once);
}

void check_reply6(const std::vector<uint8_t>& datagram)
{
    AdDeviceRecord rec;
    if (ad_parse_reply6(datagram.data(), datagram.size(), &rec) != AdParse::Ok)
        return;
    FUZZ_CHECK(netaddr::is_ipv6(rec.ipv6, netaddr::Scope::Allowed) && rec.ipv4[0] == '\0' && rec.prefix <= 128);
    check_common(rec);
    std::vector<uint8_t> once(AD_REPLY6_SIZE);
    ad_encode_reply6(rec, once.data());
    AdDeviceRecord again;
    FUZZ_CHECK(ad_parse_reply6(once.data(), once.size(), &again) == AdParse::Ok);
    std::vector<uint8_t> twice(AD_REPLY6_SIZE);
    ad_encode_reply6(again, twice.data());
    FUZZ_CHECK(twice == once);
}

void check_cross_answer(const std::vector<uint8_t>& datagram)
{
    static const std::string kMacs[] = { "00:90:e8:00:00:02", "0a:1b:2c:3d:4e:5f" };
    const std::string head(reinterpret_cast<const char*>(datagram.data()), std::min<size_t>(datagram.size(), 17));
    const std::string said = ad_normal_mac(head.substr(0, head.find('\0')));
    for (const std::string& mac : kMacs)
        for (AdCrossKind kind : { AdCrossKind::Login, AdCrossKind::Logout, AdCrossKind::Set }) {
            AdCrossAnswer a = ad_cross_answer(datagram.data(), datagram.size(), mac, kind);
            if (said != mac)
                FUZZ_CHECK(a == AdCrossAnswer::NotOurs);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> datagram(data, data + size);
    check_reply4(datagram);
    check_reply6(datagram);
    check_cross_answer(datagram);
    return 0;
}

// Building a device record from a search result, and wiping its password when it goes (see
// datainfo.h).
#include "model/datainfo.h"

#include "model/address_checks.h"
#include "model/text_codec.h"
#include "secret.h"

#include <algorithm>

namespace zgui {

CDeviceInfo::CDeviceInfo(const guiwire::DiscoveryRecord& record, uint16_t id)
    : Id(id), Mac(CutText(record.mac, MAC_SIZE)), IPv4(CutText(record.ipv4, IPV4_SIZE)),
      // The whole text is parsed: cutting first could turn a bad text into another address.
      IPv6(NormaliseIPv6Text(record.ipv6)), ModelName(CutText(record.model, NAME_SIZE)),
      ServerName(CutText(record.server_name, NAME_SIZE)), LoginState(record.login_state),
      InterfaceMask(record.capability), Alive(1), SubMask(CutText(record.netmask, IPV4_SIZE)),
      Gatewayv4(CutText(record.gateway, IPV4_SIZE)), Prefix(record.prefix),
      Gatewayv6(NormaliseIPv6Text(record.gateway6)),
      // A larger count would mean more port requests than a box can answer, and the capability
      // word covers eight ports only.
      PortCount(std::min(record.port_count, MAX_PORT_COUNT))
{}

CDeviceInfo::~CDeviceInfo() { secret::wipe(&Password); }

} // namespace zgui

/*
 * Refuses the echo by throwing NotSupported, whatever the request or stop token.
 */
#include "platform/icmp/icmp.h"

namespace plat {

EchoReply EchoHost(const EchoRequest &, std::stop_token)
{
    throw IcmpError(IcmpFailure::NotSupported, QStringLiteral("The ICMP echo (ping) is not supported on this system."));
}

} // namespace plat

#include "platform/icmp/icmp.h"

namespace plat {

IcmpError::IcmpError(IcmpFailure AFailure, QString AMessage, int ACode)
    : FFailure(AFailure), FMessage(std::move(AMessage)), FUtf8(FMessage.toUtf8()), FCode(ACode)
{
}

} // namespace plat

/*
 * Hands message and code to Error, keeping only the failure kind here.
 */
#include "platform/icmp/icmp.h"

namespace plat {

IcmpError::IcmpError(IcmpFailure AFailure, QString AMessage, int ACode)
    : Error(std::move(AMessage), ACode), FFailure(AFailure)
{
}

} // namespace plat

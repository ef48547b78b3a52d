/*
 * Looks up a message kind's code in a table that pairs a fixed English name with a string resource
 * number.
 */
#include "foundation/untMessageTypeNames.h"

#include <array>

#include "foundation/ResourceStrings.h"
#include "foundation/ZelStrings.h"

namespace {

struct KindName {
    const char16_t *Fixed;
    int Ident;
};

// Indexed by the TMessageType value, so rows must keep the order of the mt constants: row 1 is
// mtError.
constexpr std::array<KindName, 14> kNames{{
    {u"Complete", rsZelComplete},
    {u"Error", rsZelError},
    {u"Alert", rsZelAlert},
    {u"Idea", rsZelIdea},
    {u"Information", rsZelInformation},
    {u"Disallowed", rsZelDisallowed},
    {u"Question", rsZelQuestion},
    {u"Warning", rsZelWarning},
    {u"Key", rsZelKey},
    {u"Padlock", rsZelPadlock},
    {u"Send", rsZelSend},
    {u"Receive", rsZelReceive},
    {u"Heartbeat", rsZelHeartbeat},
    {u"Debug", rsZelDebug},
}};

} // namespace

QString MessageTypeName(TMessageType AType, bool AResourceString)
{
    // Keeps the index inside the table; 14 is the first code refused.
    if (AType >= kNames.size())
        return QString();
    ZelStringsLinked();
    const KindName &name = kNames[AType];
    return AResourceString ? ResourceStrings::Load(name.Ident) : QString::fromUtf16(name.Fixed);
}

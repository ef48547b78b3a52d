/*
 * Holds the shared texts in one static table, built during static initialisation and visible only
 * inside this unit. A program reaches it by calling ZelStringsLinked, which makes the linker keep
 * the unit.
 */
#include "foundation/ZelStrings.h"

#include "foundation/ResourceStrings.h"

namespace {

// Each text is paired with its identifier, so a new identifier in ZelStrings.h needs a row here
// too.
const ResourceStringTable kStrings{
    {rsZelAlert, u"Alert"},
    {rsZelIdea, u"Idea"},
    {rsZelInformation, u"Information"},
    {rsZelDisallowed, u"Disallowed"},
    {rsZelQuestion, u"Question"},
    {rsZelKey, u"Key"},
    {rsZelPadlock, u"Padlock"},
    {rsZelDebug, u"Debug"},
    {rsZelComplete, u"Complete"},
    {rsZelError, u"Error"},
    {rsZelWarning, u"Warning"},
    {rsZelSend, u"Send"},
    {rsZelReceive, u"Receive"},
    {rsZelHeartbeat, u"Heartbeat"},
    {rsZelCheck, u"Check"},
    {rsZelConnected, u"Connected"},
    {rsZelCritical, u"Critical"},
    {rsZelDiagnostic, u"Diagnostic"},
    {rsZelDisconnected, u"Disconnected"},
    {rsZelLocked, u"Locked"},
    {rsZelLog, u"Log"},
    {rsZelProhibited, u"Prohibited"},
    {rsZelSecure, u"Secure"},
    {rsZelBlue, u"Blue"},
    {rsZelGreen, u"Green"},
    {rsZelOrange, u"Orange"},
    {rsZelPurple, u"Purple"},
    {rsZelYellow, u"Yellow"},
    {rsZelNoItems, u"No Items"},
    {rsZelTruncated, u"%s (Truncated)"},
    {rsZelOK, u"OK"},
};

} // namespace

// The body can stay empty: the reference alone pulls in the unit and its static table.
void ZelStringsLinked() {}

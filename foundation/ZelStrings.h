#pragma once

// Identifiers of the shared library's texts in the program's string table (ResourceStrings).

enum : int {
    rsZelAlert = 1001,
    rsZelIdea,
    rsZelInformation,
    rsZelDisallowed,
    rsZelQuestion,
    rsZelKey,
    rsZelPadlock,
    rsZelDebug,
    rsZelComplete,
    rsZelError,
    rsZelWarning,
    rsZelSend,
    rsZelReceive,
    rsZelHeartbeat,
    rsZelCheck,
    rsZelConnected,
    rsZelCritical,
    rsZelDiagnostic,
    rsZelDisconnected,
    rsZelLocked,
    rsZelLog,
    rsZelProhibited,
    rsZelSecure,
    rsZelBlue,
    rsZelGreen,
    rsZelOrange,
    rsZelPurple,
    rsZelYellow,
    rsZelNoItems,
    rsZelTruncated,
    rsZelOK,
};

// Makes sure the table of these texts is linked into the program (static libraries drop units
// that nothing references); returns nothing useful.
void ZelStringsLinked();

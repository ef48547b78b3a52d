/*
 * Turns the name of a message kind into the position of its picture by searching a fixed table
 * from the top. Each row offers an English word, a string-table word and a key, and the first row
 * in which one of them equals the name supplies the index; otherwise a fallback index is returned.
 * Apart from that lookup, the code hands out the resource names of the two strips and a message
 * number, which it keeps in a file-level variable filled by the initialization function.
 */
#include "controls/untMessageTypeImages.h"

#include <array>

#include "foundation/ResourceStrings.h"
#include "foundation/ZelStrings.h"
#include "platform/messages/messages.h"

namespace {

QString gMessageTypeResName = QStringLiteral("MESSAGETYPE");
QString gMessageTypeLargeResName = QStringLiteral("MESSAGETYPELARGE");
unsigned gLogMessageMessage = 0;

struct KindImage {
    const char16_t *Word;
    int Ident;
    const char16_t *Key;
    // Position in the strip, which is independent of the row's place in the table: "Error" is
    // tested second but has picture 12. Rows can be reordered without touching the pictures.
    std::uint8_t Index;
};

// In the order of testing: the first word that matches wins.
constexpr std::array<KindImage, 15> kKinds{{
    {u"Complete", rsZelComplete, u"msgComplete", 0},
    {u"Error", rsZelError, u"msgError", 12},
    {u"Critical", rsZelCritical, u"msgCritical", 14},
    {u"Check", rsZelCheck, u"msgCheck", 8},
    {u"Prohibited", rsZelProhibited, u"msgProhibited", 13},
    {u"Warning", rsZelWarning, u"msgWarning", 9},
    {u"Secure", rsZelSecure, u"msgSecure", 10},
    {u"Locked", rsZelLocked, u"msgLocked", 11},
    {u"Send", rsZelSend, u"msgSend", 6},
    {u"Receive", rsZelReceive, u"msgReceive", 7},
    {u"Heartbeat", rsZelHeartbeat, u"msgHeartbeat", 5},
    {u"Diagnostic", rsZelDiagnostic, u"msgDiag", 1},
    {u"Connected", rsZelConnected, u"msgConnected", 3},
    {u"Disconnected", rsZelDisconnected, u"msgDisconnected", 4},
    {u"Log", rsZelLog, u"msgLog", 15},
}};

constexpr std::uint8_t kFallbackIndex = 2;

// Equal when only the case of the letters A to Z differs; other letters must match exactly.
bool SameAsciiText(const QString &A, const QString &B)
{
    if (A.size() != B.size())
        return false;
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
    for (qsizetype i = 0; i < A.size(); ++i)
        if (fold(A[i].unicode()) != fold(B[i].unicode()))
            return false;
    return true;
}

} // namespace

const QString &MessageTypeResName() { return gMessageTypeResName; }

const QString &MessageTypeLargeResName() { return gMessageTypeLargeResName; }

std::uint8_t MessageTypeToImageIndex(const QString &AMessageType)
{
    ZelStringsLinked();
    for (const KindImage &kind : kKinds) {
        // A string table without the word has no text for it, which must not match an empty name.
        const QString translated = ResourceStrings::Load(kind.Ident);
        // The English word and the key work whatever language the string table holds. "ERROR" and
        // "msgerror" both give 12; "msgDiag" gives 1, but "msgDiagnostic" equals no entry in full
        // and ends at the fallback.
        if (SameAsciiText(AMessageType, QString::fromUtf16(kind.Word))
            || (!translated.isEmpty() && SameAsciiText(AMessageType, translated))
            || SameAsciiText(AMessageType, QString::fromUtf16(kind.Key)))
            return kind.Index;
    }
    return kFallbackIndex;
}

unsigned LogMessageMessage() { return gLogMessageMessage; }

void MessageTypeImagesInitialization()
{
    gLogMessageMessage = plat::RegisterWindowMessage(QStringLiteral("Message Log Message"));
}

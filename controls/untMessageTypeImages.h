#pragma once

// The picture of each message kind in the program's two image strips, the strips' resource
// names, and the registered "Message Log Message".

#include <cstdint>

#include <QString>

// "MESSAGETYPE": 16 pictures of 16 x 16; "MESSAGETYPELARGE": the same 16 at 32 x 32.
const QString &MessageTypeResName();
const QString &MessageTypeLargeResName();

// The index (0 to 15) of the kind's picture in either strip. A name matches a kind by its English
// word, its string-table word (read at the time of the call) or its key ("msgError"), comparing
// the letters A to Z without case; no match gives 2, the picture for information.
std::uint8_t MessageTypeToImageIndex(const QString &AMessageType);

// The number registered for "Message Log Message" at start-up (0 before). Nothing in this program
// sends or handles it.
unsigned LogMessageMessage();

// The unit's start: registers "Message Log Message".
void MessageTypeImagesInitialization();

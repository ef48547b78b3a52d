/*
 * Checks how the name of a message kind is turned into the index of its picture: first with
 * literal names, then with the names the log gives its message types, then with a translated word
 * in the string table. Index 2, information, is the answer for a name that matches no other kind.
 * The last test covers the registration of the log's window message. The string table is shared by
 * the process, so the test that alters an entry has to put the old word back.
 */
#include <gtest/gtest.h>

#include "controls/untMessageTypeImages.h"
#include "foundation/ResourceStrings.h"
#include "foundation/ZelStrings.h"
#include "foundation/untMessageTypeNames.h"
#include "platform/messages/messages.h"

TEST(MessageTypeImages, EveryNameGivesThePictureOfItsKind)
{
    const struct {
        const char *Name;
        int Index;
    } rows[] = {
        // The words, in every case, and their keys.
        {"Complete", 0}, {"COMPLETE", 0}, {"msgComplete", 0},
        {"Diagnostic", 1}, {"msgDiag", 1}, {"msgdiag", 1},
        {"Connected", 3}, {"msgConnected", 3},
        {"Disconnected", 4}, {"MSGDISCONNECTED", 4},
        {"Heartbeat", 5}, {"msgHeartbeat", 5},
        {"Send", 6}, {"msgSend", 6},
        {"Receive", 7}, {"msgReceive", 7},
        {"Check", 8}, {"msgCheck", 8},
        {"Warning", 9}, {"warning", 9}, {"msgWarning", 9},
        {"Secure", 10}, {"msgSecure", 10},
        {"Locked", 11}, {"msgLocked", 11},
        {"Error", 12}, {"error", 12}, {"ERROR", 12}, {"msgerror", 12},
        {"Prohibited", 13}, {"msgProhibited", 13},
        {"Critical", 14}, {"msgCritical", 14},
        {"Log", 15}, {"msgLog", 15},
        // Everything else is information.
        {"Information", 2}, {"Alert", 2}, {"Idea", 2}, {"Question", 2}, {"Key", 2}, {"Padlock", 2}, {"Debug", 2},
        {"Disallowed", 2}, {"", 2}, {"msgDiagnostic", 2}, {"Errors", 2}, {" Error", 2}, {"Error ", 2},
        {"msg", 2}, {"Logs", 2},
        // Only A to Z fold: a dotless i or a long s is another letter.
        {"\xC4\xB0nformation", 2}, {"Err\xC3\xB6r", 2}, {"\xC5\xBF" "end", 2},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MessageTypeToImageIndex(QString::fromUtf8(row.Name)), row.Index) << '"' << row.Name << '"';
}

TEST(MessageTypeImages, TheFourteenKindNamesOfTheLog)
{
    // The position is the message type: type 1 must give 12 (error), type 7 gives 9 (warning), and
    // types 10, 11 and 12 give send, receive and heartbeat.
    const int expected[14] = {0, 12, 2, 2, 2, 2, 2, 9, 2, 2, 6, 7, 5, 2};
    for (TMessageType type = 0; type < 14; ++type)
        EXPECT_EQ(MessageTypeToImageIndex(MessageTypeName(type, false)), expected[type]) << MessageTypeName(type, false).toStdString();
}

TEST(MessageTypeImages, ATranslatedStringTableWordMatchesBesideTheEnglishWord)
{
    // Kept for the restoring Add below; without it, later tests in this process would look up the
    // changed word.
    const QString original = ResourceStrings::Load(rsZelWarning);
    ResourceStrings::Add(rsZelWarning, QStringLiteral("Avertissement"));
    EXPECT_EQ(MessageTypeToImageIndex(QStringLiteral("Avertissement")), 9);
    EXPECT_EQ(MessageTypeToImageIndex(QStringLiteral("AVERTISSEMENT")), 9);
    EXPECT_EQ(MessageTypeToImageIndex(QStringLiteral("Warning")), 9);
    // A table without the word does not turn the empty name into that kind.
    ResourceStrings::Add(rsZelWarning, QString());
    // An empty name equals the emptied table entry, so a plain comparison of the two would give 9
    // here.
    EXPECT_EQ(MessageTypeToImageIndex(QString()), 2);
    ResourceStrings::Add(rsZelWarning, original);
    // The lookup follows the table as it stands at the call: once the old word is back, the
    // translation matches nothing.
    EXPECT_EQ(MessageTypeToImageIndex(QStringLiteral("Avertissement")), 2);
}

TEST(MessageTypeImages, StartUpRegistersTheLogMessageByItsName)
{
    MessageTypeImagesInitialization();
    const unsigned message = LogMessageMessage();
    EXPECT_NE(message, 0u);
    EXPECT_EQ(plat::RegisterWindowMessage(QStringLiteral("MESSAGE LOG MESSAGE")), message);
    EXPECT_NE(plat::RegisterWindowMessage(QStringLiteral("Another Message")), message);
    EXPECT_EQ(plat::RegisterWindowMessage(QString()), 0u);
    // A repeated start must not change the number, since the same name registers as the same
    // message.
    MessageTypeImagesInitialization();
    EXPECT_EQ(LogMessageMessage(), message);
}

/*
 * Checks that CurrentExceptionText gives the right text for an Error, a standard exception and a
 * thrown int, and that Error's what() is the message in UTF-8.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/error/error.h"

namespace {

// Each kind of thing a step may throw, and the text the log shows for it.
TEST(CurrentExceptionText, NamesWhatWasThrownWhateverItsClass)
{
    struct Row {
        const char *Name;
        void (*Throw)();
        QString Expected;
    };
    // Non-ASCII texts make a wrong decoding show up.
    const Row rows[] = {
        {.Name = "our error", .Throw = [] { throw plat::Error(QStringLiteral("Größe überschritten"), 7); },
         .Expected = QStringLiteral("Größe überschritten")},
        {.Name = "standard exception in UTF-8", .Throw = [] { throw std::runtime_error("Datei \xC3\xBC" "ber"); },
         .Expected = QStringLiteral("Datei über")},
        {.Name = "anything else", .Throw = [] { throw 42; }, .Expected = QStringLiteral("Unknown error")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Name);
        try {
            row.Throw();
            FAIL() << "nothing thrown";
        } catch (...) {
            // Must be called inside the handler, while the exception is still current.
            EXPECT_EQ(plat::CurrentExceptionText(), row.Expected);
        }
    }
}

TEST(Error, WhatIsTheMessageInUtf8)
{
    const plat::Error error(QStringLiteral("Größe"), 3);
    // The literal is split because "e" is a hexadecimal digit and would otherwise join the escape
    // before it.
    EXPECT_STREQ(error.what(), "Gr\xC3\xB6\xC3\x9F" "e");
    EXPECT_EQ(error.Code(), 3);
}

} // namespace

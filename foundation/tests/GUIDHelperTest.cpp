/*
 * Pins the conversion between GUID text and TGUID in both directions. A table drives the reading
 * side, where a row gives either a value or an EConvertError. The writing side compares against
 * fixed strings and also sends lower-case text through the reader first, so a fault in TextToGUID
 * can fail that check too.
 */
#include <gtest/gtest.h>

#include "foundation/GUIDHelper.h"
#include "foundation/SysUtils.h"

namespace {

const TGUID kSample{0x0119747B, 0x171D, 0x4547, {0x97, 0x71, 0xAE, 0x4E, 0x8D, 0x6B, 0xD0, 0x05}};

} // namespace

TEST(GUIDText, ReadsTheTextForms)
{
    // Empty text is valid and reads as the zero GUID, but three blanks are an error, so the test
    // for empty has to come before trimming. Blanks, tabs and line ends around the GUID are
    // dropped; a blank inside it is refused.
    const struct {
        const char *Text;
        bool Valid;
        TGUID Expected;
    } rows[] = {
        {"", true, TGUID{}},
        {"{0119747B-171D-4547-9771-AE4E8D6BD005}", true, kSample},
        {"{0119747b-171d-4547-9771-ae4e8d6bd005}", true, kSample},
        {"0119747B-171D-4547-9771-AE4E8D6BD005", true, kSample},
        {" \t{0119747B-171D-4547-9771-AE4E8D6BD005}\r\n", true, kSample},
        {"  0119747B-171D-4547-9771-AE4E8D6BD005 ", true, kSample},
        {"   ", false, {}},
        {"{0119747B-171D-4547-9771-AE4E 8D6BD005}", false, {}},
        {"(0119747B-171D-4547-9771-AE4E8D6BD005)", false, {}},
        {"{0119747B-171D-4547-9771-AE4E8D6BD00}", false, {}},
        {"{0119747B-171D-4547-9771-AE4E8D6BD00G}", false, {}},
        {"{0119747B+171D-4547-9771-AE4E8D6BD005}", false, {}},
        {"{0119747B-171D-4547-9771-AE4E8D6BD005}}", false, {}},
    };
    for (const auto &row : rows) {
        const QString text = QString::fromLatin1(row.Text);
        if (row.Valid)
            EXPECT_EQ(TextToGUID(text), row.Expected) << row.Text;
        else
            EXPECT_THROW(TextToGUID(text), EConvertError) << row.Text;
    }
}

TEST(GUIDText, WritesUpperCaseWithOrWithoutBraces)
{
    EXPECT_EQ(GUIDToText(TGUID{}), QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
    EXPECT_EQ(GUIDToText(TGUID{}, true), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(GUIDToText(kSample, false), QStringLiteral("{0119747B-171D-4547-9771-AE4E8D6BD005}"));
    EXPECT_EQ(GUIDToText(TextToGUID(QStringLiteral("0119747b-171d-4547-9771-ae4e8d6bd005"))),
              QStringLiteral("{0119747B-171D-4547-9771-AE4E8D6BD005}"));
}

TEST(GUIDText, TheErrorNamesTheText)
{
    // The message puts braces around the text although the input had none, hence the search for
    // {nonsense}.
    try {
        TextToGUID(QStringLiteral("nonsense"));
        FAIL() << "no error";
    } catch (const EConvertError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("{nonsense}"))) << e.what();
    }
}

/*
 * Checks the conversions between XML text and values: dates, colours, numbers, escaped text,
 * attributes and child elements, and the marked tokens that expand into markup. Most tests walk a
 * table of inputs and expected results, including malformed input, since the choice between a
 * default, a zero and an exception is part of the contract. Writers and readers are also joined in
 * round trips through a parsed document. The token tests depend on a format set outside the call,
 * so they fix it for their own scope and give it back at the end.
 */
#include <cmath>
#include <ostream>

#include <gtest/gtest.h>

#include "foundation/untXMLCommon.h"

// Lets GoogleTest show QString values as text when a comparison fails. It is found through the
// namespace of its argument, so it has to stand in the global namespace with QString and not in
// the unnamed one below.
void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// Decodes UTF-8, which the byte escapes in the round-trip test need: "\xc2\xac" becomes one
// character.
QString S(const char *AText) { return QString::fromUtf8(AText); }

// A parsed document kept alive with its root element.
struct Parsed {
    explicit Parsed(const QString &AText) { Document.LoadFromText(AText); }
    plat::XmlNode Root() const { return Document.DocumentElement(); }
    plat::XmlDocument Document;
};

// Fixed forms for the tests that show dates and numbers, given back to the system's at the end.
struct FixedForms {
    FixedForms(QLocale ALocale, const char *ADate, const char *ATime, char16_t ADecimal, char16_t AThousand)
    {
        SetMarkedTokenFormat(TMarkedTokenFormat{ALocale, S(ADate), S(ATime), ADecimal, AThousand});
    }
    // Goes back to the system's forms, not to those set before, so two of these objects should not
    // be nested.
    ~FixedForms() { SetMarkedTokenFormat(std::nullopt); }
};

} // namespace

TEST(XMLDateTime, TextToDateTime)
{
    // Days since 1899-12-30 and milliseconds of the day, computed apart from the code.
    struct Row {
        // Text after a valid date is read leniently. A zone offset does not shift the time, a
        // space in place of the T drops it, and ".5" means 5 milliseconds, not half a second.
        const char *text;
        double days;
        // For 14:07:09.250 this is (14 * 3600 + 7 * 60 + 9) * 1000 + 250 = 50829250. For the row
        // of the year 1013 it is negative: nine hours are -32400000.
        double msecs;
        // Marks texts that raise when the second argument is true. With false the same texts give
        // 0, the same result as for "no date".
        bool error;
    } rows[] = {
        {"", 0, 0, false},
        {"0", 0, 0, false},
        {"no date", 0, 0, false},
        {"2024-03-05", 45356, 0, false},
        {"2024-03-05T14:07:09.250", 45356, 50829250, false},
        {"2024-03-05T14:07:09.5", 45356, 50829005, false},
        {"2024-03-05T14:07:09Z", 45356, 50829000, false},
        {"2024-03-05T14:07:09.250+02:00", 45356, 50829250, false},
        {"2024-03-05 14:07:09", 45356, 0, false},
        {"2024-03-05T14", 45356, 50400000, false},
        {"14:07", 0, 50820000, false},
        {"14:07:09.250", 0, 50829250, false},
        {"2024-02-29", 45351, 0, false},
        {"2000-02-29", 36585, 0, false},
        {"9999-12-31T23:59:59.999", 2958465, 86399999, false},
        {"1899-12-30", 0, 0, false},
        {"0001-01-01", -693593, 0, false},
        // Before 1899-12-30 the time of day counts away from day 0.
        {"1013-12-01T09:00:00", -323634, -32400000, false},
        {"24:00:00", 0, 0, true},
        {"2024-02-30", 0, 0, true},
        {"1900-02-29", 0, 0, true},
        {"2024-13-01", 0, 0, true},
        {"0000-01-01", 0, 0, true},
        {"14:07:09-05:00", 0, 0, true},
        {"2024-03-05T14:60:00", 0, 0, true},
        // Only decimal digits make a field.
        {"2024-$C-05", 0, 0, true},
        {"2024- 3-05", 0, 0, true},
        {"2024-+3-05", 0, 0, true},
        {"$7E8-03-05", 0, 0, true},
        {"14:07:$9", 0, 50820000, false},
        {"2024-03-05T14:07:09.+25", 45356, 50829000, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromLatin1(row.text);
        // The tolerance of 1e-9 days is about 0.09 milliseconds: wide enough for rounding in a
        // double, narrow enough to catch an error of one millisecond.
        EXPECT_NEAR(XMLToDateTime(text, false), row.days + row.msecs / MSecsPerDay, 1e-9);
        if (row.error)
            EXPECT_THROW(XMLToDateTime(text, true), EConvertError);
        else
            EXPECT_NEAR(XMLToDateTime(text, true), row.days + row.msecs / MSecsPerDay, 1e-9);
    }
}

// Looks at where the separators stand, not at the digits, which is why "xx:xx:" passes. A text
// that passes can therefore still fail to convert.
TEST(XMLDateTime, ShapeOfADateTime)
{
    struct Row {
        const char *text;
        bool shape;
    } rows[] = {
        {"2024-03-05T14:07:09", true},
        {"2024-03-05T14:07:09.250+02:00", true},
        {"14:07:09", true},
        {"xx:xx:", true},
        {"2024-03-05", false},
        {"2024-03-05 14:07:09", false},
        {"2024-03-05T14", false},
        {"", false},
        {"14.07.09", false},
        {"14:07", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(IsXMLDateTime(QString::fromLatin1(row.text)), row.shape) << row.text;
}

TEST(XMLText, EscapingAndAttributeText)
{
    EXPECT_EQ(XMLAttributeText(S("caption"), S("a<b&\"c\"")), S("caption=\"a&lt;b&amp;&quot;c&quot;\""));
    // Tab, CR and LF become numeric references because an XML parser turns them into spaces when
    // they stand bare in an attribute.
    EXPECT_EQ(XMLAttributeText(S("v"), S("x'y>\t\r\n")), S("v=\"x&apos;y&gt;&#9;&#13;&#10;\""));
    // With false the function escapes, so an entity already in the text is escaped again; with
    // true it undoes the escaping.
    EXPECT_EQ(XMLEscape(S("&lt;"), false), S("&amp;lt;"));
    EXPECT_EQ(XMLEscape(S("a&b<"), false, true), S("a&b&lt;"));
    // The third argument leaves ampersands alone in both directions: &amp; stays while &lt; is
    // undone. Numeric references and names in capitals are not recognised.
    EXPECT_EQ(XMLEscape(S("a&amp;b&lt;&#60;&LT;"), true, true), S("a&amp;b<&#60;&LT;"));
    // Undoing must not look at its own output again. "&lt;" is escaped to "&amp;lt;", and a second
    // look would turn that into "<" instead of "&lt;".
    const char *texts[] = {"", "plain", "&lt;", "&amp;lt;", "<a href=\"x\">'&'</a>", "&&;;<<>>"};
    for (const char *text : texts)
        EXPECT_EQ(XMLEscape(XMLEscape(S(text), false), true), S(text)) << text;
    // Keeping ampersands pairs only for texts that hold no entity of their own.
    for (const char *text : {"plain", "<a href=\"x\">'&'</a>", "&&;;<<>>"})
        EXPECT_EQ(XMLEscape(XMLEscape(S(text), false, true), true, true), S(text)) << text;
}

TEST(XMLText, ElementsAndAppendedAttributes)
{
    // Attributes are copied in as ready text, so the caller has to escape them first. Empty
    // content selects the short form with "/>".
    EXPECT_EQ(XMLElementText(S("e"), S("c"), S("a=\"1\"")), S("<e a=\"1\">c</e>"));
    EXPECT_EQ(XMLElementText(S("e"), S("c"), S("")), S("<e>c</e>"));
    EXPECT_EQ(XMLElementText(S("e"), S(""), S("a=\"1\"")), S("<e a=\"1\"/>"));
    EXPECT_EQ(XMLElementText(S("e"), S(""), S("")), S("<e/>"));
    // A percent sign in the content is copied as it is.
    EXPECT_EQ(XMLElementText(S("e"), S("100%s"), S("")), S("<e>100%s</e>"));

    // The arguments are the attributes so far, the name, the value and its default. A value equal
    // to its default is left out, and the space is added only after earlier attributes.
    EXPECT_EQ(AppendXMLAttribute(S(""), S("a"), S("x"), S("")), S("a=\"x\""));
    // The comparison with the default is case-sensitive, so "Y" is written although the default is
    // "y".
    EXPECT_EQ(AppendXMLAttribute(S("a=\"x\""), S("b"), S("Y"), S("y")), S("a=\"x\" b=\"Y\""));
    EXPECT_EQ(AppendXMLAttribute(S(""), S("a"), S("x"), S("x")), S(""));
    EXPECT_EQ(AppendXMLAttribute(S("k=\"1\""), S("a"), true, true), S("k=\"1\""));
    EXPECT_EQ(AppendXMLAttribute(S(""), S("a"), true, false), S("a=\"True\""));
    EXPECT_EQ(AppendXMLAttribute(S(""), S("a"), false, true), S("a=\"False\""));
    EXPECT_EQ(AppendXMLAttribute(S(""), S("a"), std::int64_t(-16777208), std::int64_t(536870912)), S("a=\"-16777208\""));
    EXPECT_EQ(AppendXMLAttribute(S(""), S("a"), std::int64_t(-1), std::int64_t(-1)), S(""));
}

TEST(XMLText, WrittenAttributesReadBackUnchanged)
{
    // Covers what is easily lost on the way: entities in the text itself, line breaks of each
    // kind, outer spaces and characters beyond ASCII.
    const char *values[] = {"&lt;", "&amp;lt;", "\"quoted\" & 'single'", "line\r\nbreak\ttab\rcr\nlf", " lead and trail ",
                            "\xc2\xac\xc2\xac", "\xd0\x96\xe2\x82\xac"};
    for (const char *value : values) {
        const Parsed parsed(XMLElementText(S("e"), S(""), XMLAttributeText(S("v"), S(value))));
        EXPECT_EQ(ReadXMLAttribute(parsed.Root(), S("v"), S("default")), S(value)) << value;
    }
}

TEST(XMLReaders, Attributes)
{
    // The parser already decodes "&amp;lt;" to "&lt;". The reader must not decode once more, or
    // the text would end up as "<".
    const Parsed parsed(S("<e empty=\"\" text=\"a &amp;lt; b\" t1=\"True\" t2=\"true\" t3=\"1\" t4=\"-2.5\" f1=\"False\""
                          " f2=\"0\" f3=\"0.0\" yes=\"yes\" i1=\"12\" i2=\"12abc\" i3=\" -7\" i4=\"$1F\""
                          " d1=\"2024-03-05T10:00:00\" d2=\"2024-02-30T10:00:00\" d3=\"True\"/>"));
    const plat::XmlNode e = parsed.Root();

    // An attribute that is present but empty gives empty text, not the default. Names are
    // case-sensitive, so "EMPTY" counts as missing.
    struct TextRow { const char *name; const char *expected; } texts[] = {
        {"empty", ""}, {"text", "a &lt; b"}, {"missing", "default"}, {"EMPTY", "default"},
    };
    for (const TextRow &row : texts)
        EXPECT_EQ(ReadXMLAttribute(e, S(row.name), S("default")), S(row.expected)) << row.name;

    // A number is true when it is not zero, so "-2.5" is true and "0.0" is false. Text that is
    // neither a number nor a truth word gives the fallback, as does an empty or missing attribute.
    struct BoolRow { const char *name; bool fallback; bool expected; } bools[] = {
        {"t1", false, true}, {"t2", false, true}, {"t3", false, true}, {"t4", false, true},
        {"f1", true, false}, {"f2", true, false}, {"f3", true, false},
        {"yes", true, true}, {"yes", false, false}, {"empty", true, true}, {"missing", false, false},
    };
    for (const BoolRow &row : bools)
        EXPECT_EQ(ReadXMLAttributeBool(e, S(row.name), row.fallback), row.expected) << row.name;

    // The fallback 99 is for empty and missing attributes; text that cannot be read gives 0. "$1F"
    // is hexadecimal, and a date gives its whole days, so the ten hours in d1 are dropped.
    struct IntRow { const char *name; int expected; } ints[] = {
        {"i1", 12}, {"i2", 0}, {"i3", -7}, {"i4", 31}, {"empty", 99}, {"missing", 99},
        {"d1", 45356}, {"d2", 0}, {"d3", 0},
    };
    for (const IntRow &row : ints)
        EXPECT_EQ(ReadXMLAttributeInt(e, S(row.name), 99), row.expected) << row.name;
}

TEST(XMLReaders, ChildElements)
{
    const Parsed parsed(S("<Item><Text>a &amp;lt; b</Text><Empty/><Number> 42 </Number><Big>-9223372036854775808</Big>"
                          "<Bad>4x</Bad><Huge>9223372036854775808</Huge><Hex>$10</Hex></Item>"));
    const plat::XmlNode item = parsed.Root();

    EXPECT_EQ(ReadXMLChildText(item, S("Text"), false, S("")), S("a &lt; b"));
    // An empty element has been found, so its empty text wins over the fallback.
    EXPECT_EQ(ReadXMLChildText(item, S("Empty"), false, S("x")), S(""));
    // When the node itself bears the wanted name, its own text is returned.
    EXPECT_EQ(ReadXMLChildText(item.FindNode(S("Text")), S("Text"), false, S("")), S("a &lt; b"));
    EXPECT_EQ(ReadXMLChildText(item, S("text"), true, S("fallback")), S("fallback"));
    EXPECT_EQ(ReadXMLChildText(item.FindNode(S("Empty")), S("Text"), true, S("fallback")), S("fallback"));

    // Stricter than the attribute reader: "$10" is refused here, though outer spaces are allowed.
    // The Huge value is one above the largest 64-bit integer and gives the fallback instead of
    // wrapping round.
    struct IntRow { const char *name; bool allow; std::int64_t expected; } ints[] = {
        {"Number", false, 42}, {"Big", false, INT64_MIN}, {"Bad", true, -1}, {"Huge", true, -1},
        {"Hex", true, -1}, {"Empty", true, -1}, {"Missing", true, -1},
    };
    for (const IntRow &row : ints)
        EXPECT_EQ(ReadXMLChildInt64(item, S(row.name), row.allow, -1), row.expected) << row.name;

    // Without permission to fall back, a missing node and an unreadable value raise different
    // messages. The row "Item" shows that the integer reader does not take the node itself, as the
    // text reader does.
    struct ErrorRow { const char *name; bool integer; const char *message; } errors[] = {
        {"Missing", false, "Missing String Node Not Found In Item"},
        {"Missing", true, "Missing Integer Node Not Found In Item"},
        {"Item", true, "Item Integer Node Not Found In Item"},
        {"Bad", true, "Error Retrieving Bad Integer Value From Item"},
        {"Empty", true, "Error Retrieving Empty Integer Value From Item"},
    };
    for (const ErrorRow &row : errors) {
        try {
            if (row.integer)
                ReadXMLChildInt64(item, S(row.name), false, 0);
            else
                ReadXMLChildText(item, S(row.name), false, S(""));
            ADD_FAILURE() << "no error for " << row.name;
        } catch (const Exception &error) {
            EXPECT_EQ(error.Message(), S(row.message));
        }
    }
}

TEST(XMLText, Colours)
{
    // Red sits in the lowest byte, then green, then blue, while the text lists them in the order
    // red, green, blue.
    const TColor blueish = 64 | (128 << 8) | (255 << 16);
    EXPECT_EQ(ColorToXMLText(blueish), S("64,128,255"));
    EXPECT_EQ(XMLTextToColor(S("64,128,255")), blueish);
    EXPECT_EQ(ColorToXMLText(clDefault), S("0,0,0"));
    // A system colour is not resolved to what the screen shows. Reading "8,0,0" back gives the
    // plain colour 8, so such colours do not survive a round trip.
    EXPECT_EQ(ColorToXMLText(clWindowText), S("8,0,0"));
    // Each part is cut to one byte: 300 becomes 300 - 256 = 44 and -1 becomes 255. Missing or
    // unreadable parts count as 0, and a fourth part is ignored.
    struct Row { const char *text; TColor expected; } rows[] = {
        {"300,0,0", 44}, {"", 0}, {"1", 1}, {"1,2", 1 | 2 << 8}, {"1,2,3,4", 1 | 2 << 8 | 3 << 16},
        {"x,2,y", 2 << 8}, {"-1,0,0", 255}, {",,7", 7 << 16},
    };
    for (const Row &row : rows)
        EXPECT_EQ(XMLTextToColor(S(row.text)), row.expected) << row.text;
}

TEST(XMLText, TextToFloatSep)
{
    // A zero decimal character stands for the dot. Thousand separators are refused, not skipped,
    // so "1.234,5" gives the default even with matching separators. Outer spaces are trimmed but a
    // tab is not, and an overflowing exponent gives the default as well.
    struct Row { const char *text; char decimal; char thousand; double expected; } rows[] = {
        {"1234.5", 0, 0, 1234.5}, {"1,234.5", 0, 0, -1}, {"12,5", ',', '.', 12.5}, {"1.234,5", ',', '.', -1},
        {"  -3.25e2  ", 0, 0, -325}, {"+.5", 0, 0, 0.5}, {"5.", 0, 0, 5}, {"1E-3", 0, 0, 0.001},
        {".", 0, 0, -1}, {"", 0, 0, -1}, {"-", 0, 0, -1}, {"1e", 0, 0, -1}, {"1e+", 0, 0, -1}, {"inf", 0, 0, -1},
        {"nan", 0, 0, -1}, {"0x10", 0, 0, -1}, {"1 2", 0, 0, -1}, {"\t1", 0, 0, -1}, {"1e99999", 0, 0, -1},
        {"12.5", ',', 0, -1}, {"1_000", 0, '_', -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(double(TextToFloatSep(S(row.text), QChar(row.decimal), QChar(row.thousand), -1)), row.expected)
            << row.text;
    EXPECT_EQ(double(TextToFloatSep(S("bad"), u'.', u',')), 0);
}

TEST(XMLText, NumbersInMarkedTokens)
{
    // Two limits meet here. At 15 significant digits 0.1 + 0.2 shows as 0.3 and long integers end
    // in zeros; at 15 decimals 1e-16 becomes 0, without a minus sign even when negative. The
    // literal 999.9999999999999999 is already 1000 as a double.
    struct Row { double value; const char *expected; } rows[] = {
        {0, "0"}, {1234.5, "1,234.5"}, {-1234567.125, "-1,234,567.125"}, {0.1 + 0.2, "0.3"},
        {1e20, "100,000,000,000,000,000,000"}, {123456789012345678.0, "123,456,789,012,346,000"},
        {0.000012345678901234567, "0.000012345678901"}, {1e-16, "0"}, {-1e-16, "0"}, {999.9999999999999999, "1,000"},
        {0.0000000000000009, "0.000000000000001"}, {100, "100"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(FormatMarkedNumber(row.value, u'.', u','), S(row.expected)) << row.value;
    EXPECT_EQ(FormatMarkedNumber(1234567.5, u',', u'.'), S("1.234.567,5"));
    // A null thousand character switches grouping off.
    EXPECT_EQ(FormatMarkedNumber(1234567.5, u'.', QChar()), S("1234567.5"));
}

TEST(XMLText, MarkedTokens)
{
    // Fixes the forms so that the expected texts do not depend on the machine's locale.
    const FixedForms english(QLocale(QLocale::English, QLocale::UnitedStates), "M/d/yyyy", "h:mm:ss AP", u'.', u',');
    // The parts between the bars are joined without a gap. A colour applies to the rest of its
    // token and the last one wins, so %a% leaves no trace beside %blue%. The date 2024-02-30 has
    // the right shape but does not convert, and so shows as day 0 at midnight. A date without a
    // time stays as text, and an opening mark without an end is copied.
    struct Row { const char *text; const char *expected; } rows[] = {
        {"#!%red%|1234.5!#", "<font color=\"red\">1,234.5</font>"},
        {"a #!%red%!# b", "a <font color=\"red\"></font> b"},
        {"#!*logo.png*!#", "<img transp src=\"logo.png\" border=\"0\" align=\"top\"/>"},
        {"#!* logo.png *|x!#", "<img transp src=\"logo.png\" border=\"0\" align=\"top\"/>x"},
        {"#!14:07:09!#", "2:07:09 PM"},
        {"#!2024-03-05T14:07:09.250!#", "3/5/2024 2:07:09 PM"},
        {"#!2024-02-30T14:07:09!#", "12:00:00 AM"},
        {"x#!!#y", "xy"},
        {"#!1,234.5!#", "0"},
        {"#!%|*!#", "%*"},
        {"#!%!#", "%"},
        {"#!*!#", "*"},
        {"#!%a%|%blue%|ok||1.0!#", "<font color=\"blue\">ok1</font>"},
        {"#!%%|ok!#", "ok"},
        {"#!2024-03-05!#", "2024-03-05"},
        {"one #!1.5!# two #!2.25!# three", "one 1.5 two 2.25 three"},
        {"#!open", "#!open"},
        {"no tokens", "no tokens"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ExpandMarkedTokens(S(row.text)), S(row.expected)) << row.text;

    // Takes the inner text without its marks and replaces it in place.
    QString token = S("x|y");
    FormatMarkedToken(token, 12345);
    EXPECT_EQ(token, S("xy"));
}

TEST(XMLText, MarkedTokensTakeTheInjectedForms)
{
    {
        // The block ends the German forms before the system's are looked at below.
        const FixedForms german(QLocale(QLocale::German, QLocale::Germany), "dd.MM.yyyy", "HH:mm:ss", u',', u'.');
        // The forms affect the output alone: the number is still written with a dot in the token
        // and comes out as 1.234,5.
        EXPECT_EQ(ExpandMarkedTokens(S("#!2024-03-05T14:07:09|1234.5!#")), S("05.03.2024 14:07:091.234,5"));
    }
    const TMarkedTokenFormat system = TMarkedTokenFormat::System();
    // In Qt a t in a time format stands for the time zone, which the system's long form may
    // contain; here it has to be gone.
    EXPECT_FALSE(system.LongTimeFormat.contains(QLatin1Char('t')));
    // The exact text depends on the machine, so it is only checked that something comes out.
    EXPECT_FALSE(ExpandMarkedTokens(S("#!14:07:09!#")).isEmpty());
}

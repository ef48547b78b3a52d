/*
 * Tests JsonObject through its public interface: what Value reports for each kind, the order of
 * names through changes, repeated names, and texts that Parse must refuse. Order is checked by
 * comparing the whole output of ToJson, which also pins its compact form.
 */
#include <gtest/gtest.h>

#include "platform/json/json.h"

using plat::JsonKind;
using plat::JsonObject;

TEST(JsonObject, ValuesOfEveryKind)
{
    const JsonObject json = JsonObject::Parse(
        R"({"s":"Zürich","i":-42,"u":18446744073709551615,"f":2.5,"w":7.0,"t":true,"n":null,"o":{},"a":[]})");
    // "u" is 2^64 - 1, too large for an int64, so no integer is expected. "w" keeps its text "7.0"
    // and still counts as the integer 7, since its fraction is zero.
    struct Row {
        const char *name;
        JsonKind kind;
        QString text;
        std::optional<std::int64_t> integer;
    } rows[] = {
        {"s", JsonKind::String, QStringLiteral(u"Zürich"), std::nullopt},
        {"i", JsonKind::Number, "-42", -42},
        {"u", JsonKind::Number, "18446744073709551615", std::nullopt},
        {"f", JsonKind::Number, "2.5", std::nullopt},
        {"w", JsonKind::Number, "7.0", 7},
        {"t", JsonKind::Boolean, "", std::nullopt},
        {"n", JsonKind::Null, "", std::nullopt},
        {"o", JsonKind::Object, "", std::nullopt},
        {"a", JsonKind::Array, "", std::nullopt},
        {"missing", JsonKind::Missing, "", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const plat::JsonValue v = json.Value(QString::fromUtf8(row.name));
        EXPECT_EQ(v.Kind, row.kind);
        EXPECT_EQ(v.Text, row.text);
        EXPECT_EQ(v.Integer, row.integer);
    }
    EXPECT_TRUE(json.Value("t").Boolean);
    EXPECT_DOUBLE_EQ(json.Value("f").Number, 2.5);
}

TEST(JsonObject, KeepsTheOrderOfAddingAndReplacesInPlace)
{
    JsonObject json = JsonObject::Parse(R"({"zeta":"1","alpha":"2"})");
    json.SetString("middle", "3");
    json.SetString("zeta", "new");
    EXPECT_EQ(json.Names(), QStringList({"zeta", "alpha", "middle"}));
    EXPECT_EQ(json.ToJson(), R"({"zeta":"new","alpha":"2","middle":"3"})");

    json.Remove("alpha");
    // Removing an unknown name must neither throw nor change anything.
    json.Remove("not there");
    EXPECT_EQ(json.ToJson(), R"({"zeta":"new","middle":"3"})");

    // Taken before the next change, so the old value in it proves that a copy shares no data with
    // its source.
    const JsonObject copy = json;
    json.SetString("zeta", "changed");
    EXPECT_EQ(copy.Value("zeta").Text, "new");
}

TEST(JsonObject, ANameGivenTwiceKeepsItsPlaceAndTheLastValue)
{
    const JsonObject json = JsonObject::Parse(R"({"a":"1","b":"2","a":"3"})");
    EXPECT_EQ(json.Count(), 2);
    EXPECT_EQ(json.ToJson(), R"({"a":"3","b":"2"})");
}

TEST(JsonObject, RefusesWhatIsNoObject)
{
    // The empty text, the cut-off object and the one with trailing text fail as malformed. "[]"
    // and "\"text\"" are well-formed and fail only because they are no objects. Callers get the
    // same exception type for both.
    for (const char *text : {"", "[]", "\"text\"", "{\"a\":", "{} trailing"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(JsonObject::Parse(text), plat::JsonError);
    }
}

/*
 * Implements JsonObject on nlohmann's ordered_json, which keeps members in the order they were
 * added. The library's type stays behind Impl, so users of the header do not need it; texts pass
 * into it and out of it as UTF-8. A new object starts as an empty JSON object and Parse lets
 * nothing but objects in, so the other methods need not check what they hold.
 */
#include "platform/json/json.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace plat {

namespace {

using Json = nlohmann::ordered_json;

// The size is passed along, here and in FromUtf8, so that a text with a zero character inside is
// not cut short.
std::string Utf8(const QString &AText)
{
    const QByteArray bytes = AText.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString FromUtf8(const std::string &AText) { return QString::fromUtf8(AText.data(), qsizetype(AText.size())); }

} // namespace

struct JsonObject::Impl {
    // Without the initializer this would be JSON null, which is written as "null" and not as "{}".
    Json Object = Json::object();
};

JsonObject::JsonObject() : FImpl(std::make_unique<Impl>()) {}
JsonObject::JsonObject(const JsonObject &AOther) : FImpl(std::make_unique<Impl>(*AOther.FImpl)) {}
JsonObject &JsonObject::operator=(const JsonObject &AOther)
{
    if (this != &AOther)
        *FImpl = *AOther.FImpl;
    return *this;
}
JsonObject::JsonObject(JsonObject &&AOther) noexcept : FImpl(std::make_unique<Impl>())
{
    // AOther receives the fresh Impl, so a moved-from object is an empty one that can still be
    // used, and FImpl is not left null.
    std::swap(FImpl, AOther.FImpl);
}
JsonObject &JsonObject::operator=(JsonObject &&AOther) noexcept
{
    // The two trade contents: AOther then holds what this object held before.
    std::swap(FImpl, AOther.FImpl);
    return *this;
}
JsonObject::~JsonObject() = default;

JsonObject JsonObject::Parse(const QByteArray &AText)
{
    // The final false turns the library's exceptions off; malformed text, empty text included,
    // gives a discarded value instead.
    Json parsed = Json::parse(AText.constData(), AText.constData() + AText.size(), nullptr, false);
    if (parsed.is_discarded())
        throw JsonError(QStringLiteral("the text is no well-formed JSON"));
    if (!parsed.is_object())
        throw JsonError(QStringLiteral("the text is no JSON object"));
    JsonObject result;
    result.FImpl->Object = std::move(parsed);
    return result;
}

QByteArray JsonObject::ToJson() const
{
    // -1 puts everything on one line without spaces, and false leaves characters beyond ASCII
    // unescaped. With replace, invalid UTF-8 becomes U+FFFD where the default would throw.
    const std::string text = FImpl->Object.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

int JsonObject::Count() const { return int(FImpl->Object.size()); }

QStringList JsonObject::Names() const
{
    QStringList names;
    for (const auto &item : FImpl->Object.items())
        names.append(FromUtf8(item.key()));
    return names;
}

JsonValue JsonObject::Value(const QString &AName) const
{
    JsonValue value;
    // find leaves the object as it is, and an unknown name yields the default value, whose kind is
    // Missing.
    const auto it = FImpl->Object.find(Utf8(AName));
    if (it == FImpl->Object.end())
        return value;
    const Json &v = *it;
    switch (v.type()) {
    case Json::value_t::null:
        value.Kind = JsonKind::Null;
        break;
    case Json::value_t::string:
        value.Kind = JsonKind::String;
        value.Text = FromUtf8(v.get_ref<const std::string &>());
        break;
    case Json::value_t::boolean:
        value.Kind = JsonKind::Boolean;
        value.Boolean = v.get<bool>();
        break;
    // The parser stores whole numbers with a minus sign, such as -42, under this type and the
    // others, such as 42, as unsigned.
    case Json::value_t::number_integer:
        value.Kind = JsonKind::Number;
        value.Integer = v.get<std::int64_t>();
        value.Number = double(*value.Integer);
        value.Text = FromUtf8(v.dump());
        break;
    case Json::value_t::number_unsigned: {
        value.Kind = JsonKind::Number;
        const std::uint64_t u = v.get<std::uint64_t>();
        // 18446744073709551615 exceeds the int64 maximum, so Integer stays empty; Text still has
        // every digit, while Number is rounded to a double.
        if (u <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            value.Integer = std::int64_t(u);
        value.Number = double(u);
        value.Text = FromUtf8(v.dump());
        break;
    }
    case Json::value_t::number_float: {
        value.Kind = JsonKind::Number;
        value.Number = v.get<double>();
        // 2^63 itself is no int64; every smaller whole double is.
        if (std::isfinite(value.Number) && std::trunc(value.Number) == value.Number && value.Number >= -0x1p63 &&
            value.Number < 0x1p63)
            value.Integer = std::int64_t(value.Number);
        value.Text = FromUtf8(v.dump());
        break;
    }
    case Json::value_t::object:
        value.Kind = JsonKind::Object;
        break;
    default:
        value.Kind = JsonKind::Array;
        break;
    }
    return value;
}

// An existing name keeps its position and gets the new value; a new one is added at the end.
void JsonObject::SetString(const QString &AName, const QString &AValue) { FImpl->Object[Utf8(AName)] = Utf8(AValue); }

void JsonObject::Remove(const QString &AName) { FImpl->Object.erase(Utf8(AName)); }

} // namespace plat

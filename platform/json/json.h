#pragma once

// A JSON object in place of the platform's JSON object: pairs in the order they were added, each
// name once. Writing a name that is already there replaces its value where it stands.

#include <cstdint>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/error/error.h"

namespace plat {

// A text that is no JSON object.
class JsonError : public Error {
public:
    using Error::Error;
};

enum class JsonKind { Missing, Null, String, Number, Boolean, Object, Array };

// One value as read: its kind and what it holds.
struct JsonValue {
    JsonKind Kind = JsonKind::Missing;
    // A string's text; a number's JSON text.
    QString Text;
    double Number = 0;
    // A number without fraction that fits 64 bits.
    std::optional<std::int64_t> Integer;
    bool Boolean = false;
};

class JsonObject {
public:
    JsonObject();
    JsonObject(const JsonObject &AOther);
    JsonObject &operator=(const JsonObject &AOther);
    JsonObject(JsonObject &&) noexcept;
    JsonObject &operator=(JsonObject &&) noexcept;
    ~JsonObject();

    // Raises JsonError when the text is not a JSON object. Of a name given twice the last
    // value counts.
    static JsonObject Parse(const QByteArray &AText);
    // Compact JSON text, UTF-8.
    QByteArray ToJson() const;

    int Count() const;
    QStringList Names() const;
    JsonValue Value(const QString &AName) const;

    void SetString(const QString &AName, const QString &AValue);
    void Remove(const QString &AName);

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat

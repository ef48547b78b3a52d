/*
 * Turns stored connection settings into text for a driver, by two separate paths: ConnectionString
 * joins the common pairs to what GetProviderConnectionString returns, while GetConnectionParams
 * edits a caller's list through SetParam. Saving writes the settings as JSON strings; loading goes
 * through typed readers that accept text as well as native JSON values, so saved objects read
 * back. The free functions at the end share one static registry. Start-up replaces that list and
 * the end drops it, so a reference from ConnectionClasses must not be kept across either.
 */
#include "foundation/untCustomConnection.h"

#include <limits>
#include <optional>

#include <QRegularExpression>

#include "foundation/SysUtils.h"
#include "foundation/ZelUtils.h"
#include "platform/json/json.h"

namespace {

QString BoolText(bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); }

// Delimited text of a string list with ";" as delimiter: only ";" and the double quote make an
// item need quoting.
QString DelimitedText(const QStringList &AItems)
{
    QStringList items;
    for (const QString &item : AItems)
        items.append(item.contains(QLatin1Char(';')) || item.contains(QLatin1Char('"'))
                         ? QuoteText(item, QLatin1Char('"'))
                         : item);
    return items.join(QLatin1Char(';'));
}

// Reading a JSON value as one of the wanted types. A missing key or a null gives the default;
// what cannot be converted raises EConvertError naming the key, never the value, which may be
// a secret.

[[noreturn]] void RaiseConversion(const QString &AKey, const char *AType)
{
    // Being noreturn, this lets the readers below end in a call to it without returning a value.
    throw EConvertError(Format(QStringLiteral("The value of \"%s\" is not a valid %s"), {AKey, AType}));
}

bool IsAbsent(const plat::JsonValue &AValue)
{
    // An empty string counts as present: ReadText returns it, while ReadInteger and ReadBoolean
    // raise on it instead of giving the default.
    return AValue.Kind == plat::JsonKind::Missing || AValue.Kind == plat::JsonKind::Null;
}

QString ReadText(const plat::JsonObject &AJson, const QString &AKey, const QString &ADefault)
{
    const plat::JsonValue v = AJson.Value(AKey);
    if (IsAbsent(v))
        return ADefault;
    switch (v.Kind) {
    case plat::JsonKind::String:
    case plat::JsonKind::Number:
        return v.Text;
    case plat::JsonKind::Boolean:
        return v.Boolean ? QStringLiteral("true") : QStringLiteral("false");
    default:
        RaiseConversion(AKey, "text");
    }
}

// Accepts a JSON number or its decimal text, because SaveProperties writes integers as strings.
std::int32_t ReadInteger(const plat::JsonObject &AJson, const QString &AKey, std::int32_t ADefault)
{
    const plat::JsonValue v = AJson.Value(AKey);
    if (IsAbsent(v))
        return ADefault;
    std::optional<std::int64_t> value;
    if (v.Kind == plat::JsonKind::Number) {
        value = v.Integer;
    } else if (v.Kind == plat::JsonKind::String) {
        // Decimal digits only: no blanks, no hexadecimal.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]{1,19}$"));
        bool ok = false;
        // Text that fails the pattern leaves ok false, and so does a 19-digit number beyond the
        // 64-bit range, such as 9999999999999999999; both then raise below because value stays
        // unset.
        const qlonglong n = decimal.match(v.Text).hasMatch() ? v.Text.toLongLong(&ok) : 0;
        if (ok)
            value = n;
    }
    // The range is checked while the value is still 64 bits wide, so 2147483648 raises here
    // instead of wrapping to a negative number in the cast.
    if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
        RaiseConversion(AKey, "integer");
    return std::int32_t(*value);
}

// Words are tried before numbers. "TRUE" gives true, "0.0" gives false, "1e1" gives true, and
// "yes" raises because it matches neither form.
bool ReadBoolean(const plat::JsonObject &AJson, const QString &AKey, bool ADefault)
{
    const plat::JsonValue v = AJson.Value(AKey);
    if (IsAbsent(v))
        return ADefault;
    if (v.Kind == plat::JsonKind::Boolean)
        return v.Boolean;
    if (v.Kind == plat::JsonKind::Number)
        return v.Number != 0;
    if (v.Kind == plat::JsonKind::String) {
        if (v.Text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (v.Text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        // A number's text: any but zero is true.
        static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
        bool ok = false;
        // Matching the pattern is not enough: "1e999" overflows a double, which clears ok, so it
        // raises.
        const double n = number.match(v.Text).hasMatch() ? v.Text.toDouble(&ok) : 0;
        if (ok)
            return n != 0;
    }
    RaiseConversion(AKey, "Boolean");
}

std::unique_ptr<QList<TConnectionClassEntry>> &Registry()
{
    // A function-local static is built on first use, so a registration made from another unit's
    // static initializer finds it ready. It holds null until the first registration or the
    // start-up.
    static std::unique_ptr<QList<TConnectionClassEntry>> registry;
    return registry;
}

} // namespace

// TCustomConnection

TCustomConnection::TCustomConnection() = default;

// The other fields keep their in-class defaults, so both pool sizes start at 0, not at the values
// Clear sets.
TCustomConnection::TCustomConnection(const QString &AName) : FName(AName) {}

TCustomConnection::~TCustomConnection() = default;

void TCustomConnection::Assign(const TPersistent &ASource)
{
    // The cast is to the common base, so settings can pass between PostgreSQL and SQL Server
    // objects. It comes before the first assignment, which is why a wrong class changes nothing.
    const auto *source = dynamic_cast<const TCustomConnection *>(&ASource);
    if (!source)
        throw Exception(Format(QStringLiteral("Unable To Assign %s To %s"), {ASource.ClassName(), ClassName()}));
    FDatabase = source->FDatabase;
    FDataSource = source->FDataSource;
    FMaxPoolSize = source->FMaxPoolSize;
    FMinPoolSize = source->FMinPoolSize;
    FPooling = source->FPooling;
    // The port is copied as it stands: a PostgreSQL object assigned from a fresh SQL Server one
    // ends with port 0, not DefaultPort.
    FPort = source->FPort;
    FName = source->FName;
    FValidateConnection = source->FValidateConnection;
    FUser.Assign(source->FUser);
}

// These values differ from both other sets of defaults: a new object has a maximum pool size of 0,
// and loading without "maxpoolsize" gives 10. Overrides must call this first and then set their
// own defaults.
void TCustomConnection::Clear()
{
    FDatabase.clear();
    FDataSource.clear();
    FName.clear();
    FMaxPoolSize = 100;
    FMinPoolSize = 0;
    FPooling = false;
    FPort = 0;
    FValidateConnection = false;
    FUser.Clear();
}

// With pooling off, a PostgreSQL connection starts "Provider Name=PostgreSQL;Login
// Prompt=False;Pooling=False;Validate Connection=False;" and goes on with "Data Source=". With
// pooling on, the two pool sizes follow the Pooling pair.
QString TCustomConnection::ConnectionString() const
{
    QStringList pairs;
    pairs << QStringLiteral("Provider Name=") + ProviderName() << QStringLiteral("Login Prompt=False")
          << QStringLiteral("Pooling=") + BoolText(FPooling);
    if (FPooling)
        pairs << QStringLiteral("Max Pool Size=%1").arg(FMaxPoolSize)
              << QStringLiteral("Min Pool Size=%1").arg(FMinPoolSize);
    pairs << QStringLiteral("Validate Connection=") + BoolText(FValidateConnection);
    // The provider's part is added after the join because it already holds delimiters and its own
    // quoting; as a list item it would be quoted whole and read as one pair.
    return DelimitedText(pairs) + QLatin1Char(';') + GetProviderConnectionString();
}

void TCustomConnection::SaveProperties(plat::JsonObject *AJson) const
{
    if (!AJson)
        return;
    AJson->SetString(QStringLiteral("database"), FDatabase);
    AJson->SetString(QStringLiteral("datasource"), FDataSource);
    AJson->SetString(QStringLiteral("name"), FName);
    // LoadProperties does not read this pair, so whoever loads must pick the matching class
    // beforehand.
    AJson->SetString(QStringLiteral("provider"), ProviderName());
    AJson->SetString(QStringLiteral("pooling"), BoolText(FPooling));
    AJson->SetString(QStringLiteral("minpoolsize"), QString::number(FMinPoolSize));
    AJson->SetString(QStringLiteral("maxpoolsize"), QString::number(FMaxPoolSize));
    AJson->SetString(QStringLiteral("validate"), BoolText(FValidateConnection));
    // "port" and "user" are left out when they hold nothing; a pair of an earlier save must not
    // then bring back an old port or user on loading.
    if (FPort > 0)
        AJson->SetString(QStringLiteral("port"), QString::number(FPort));
    else
        AJson->Remove(QStringLiteral("port"));
    if (!FUser.Empty())
        AJson->SetString(QStringLiteral("user"), FUser.AsString());
    else
        AJson->Remove(QStringLiteral("user"));
}

void TCustomConnection::LoadProperties(const plat::JsonObject *AJson)
{
    if (!AJson)
        return;
    const plat::JsonObject &json = *AJson;
    // All values go into locals first because a reader can throw; assigning directly would leave
    // the earlier fields replaced when, say, "validate" is bad.
    const QString database = ReadText(json, QStringLiteral("database"), QString());
    const QString dataSource = ReadText(json, QStringLiteral("datasource"), QString());
    const QString name = ReadText(json, QStringLiteral("name"), QString());
    const std::int32_t port = ReadInteger(json, QStringLiteral("port"), 0);
    // The defaults for missing keys are not those of Clear: an empty JSON object gives pooling on
    // with sizes 2 to 10, validation on and port 0.
    const bool pooling = ReadBoolean(json, QStringLiteral("pooling"), true);
    const std::int32_t minPoolSize = ReadInteger(json, QStringLiteral("minpoolsize"), 2);
    const std::int32_t maxPoolSize = ReadInteger(json, QStringLiteral("maxpoolsize"), 10);
    const QString user = ReadText(json, QStringLiteral("user"), QString());
    const bool validate = ReadBoolean(json, QStringLiteral("validate"), true);

    FDatabase = database;
    FDataSource = dataSource;
    FName = name;
    FPort = port;
    FPooling = pooling;
    FMinPoolSize = minPoolSize;
    FMaxPoolSize = maxPoolSize;
    FUser.SetAsString(user);
    FValidateConnection = validate;
}

QString TCustomConnection::ConnectionValue(const QString &AValue)
{
    // A quote matters only at the start: pa"ss passes unchanged, while a;b becomes "a;b" in
    // quotes.
    if (AValue.contains(QLatin1Char(';')) || AValue.startsWith(QLatin1Char('"')) ||
        AValue.startsWith(QLatin1Char('\'')))
        return QuoteText(AValue, QLatin1Char('"'));
    return AValue;
}

void TCustomConnection::SetParam(QStringList &AParams, const QString &AName, const QString &AValue)
{
    // The "=" belongs to the prefix, so setting "User" cannot hit an item "User ID=x".
    const QString prefix = AName + QLatin1Char('=');
    for (int i = 0; i < AParams.size(); ++i) {
        if (AParams[i].startsWith(prefix, Qt::CaseInsensitive)) {
            if (AValue.isEmpty())
                AParams.removeAt(i);
            else
                AParams[i] = prefix + AValue;
            // Leaving at once keeps the loop valid after removeAt, and means later items of the
            // same name stay untouched.
            return;
        }
    }
    if (!AValue.isEmpty())
        AParams.append(prefix + AValue);
}

// TPostgreSQLConnection

TPostgreSQLConnection::TPostgreSQLConnection() { SetPort(DefaultPort); }

// The base constructor leaves the port at 0, so both constructors set the default here.
TPostgreSQLConnection::TPostgreSQLConnection(const QString &AName) : TCustomConnection(AName) { SetPort(DefaultPort); }

QString TPostgreSQLConnection::ClassProviderName() { return QStringLiteral("PostgreSQL"); }

// Values go in unquoted, since each list item holds one pair and has no delimiter to protect. An
// empty value, such as a missing password, removes that pair from the caller's list.
void TPostgreSQLConnection::GetConnectionParams(QStringList *AParams) const
{
    if (!AParams)
        return;
    SetParam(*AParams, QStringLiteral("Data Source"), DataSource());
    SetParam(*AParams, QStringLiteral("Port"), QString::number(Port()));
    SetParam(*AParams, QStringLiteral("Database"), Database());
    SetParam(*AParams, QStringLiteral("User ID"), User().Name());
    SetParam(*AParams, QStringLiteral("Password"), User().Password());
    SetParam(*AParams, QStringLiteral("Use Unicode"), QStringLiteral("True"));
}

// Unlike the parameter list, this keeps empty values, so a user without a password still gives
// "Password=;". Each pair ends with its own ";".
QString TPostgreSQLConnection::GetProviderConnectionString() const
{
    return Format(QStringLiteral("%s=%s;"), {"Data Source", ConnectionValue(DataSource())}) +
           Format(QStringLiteral("%s=%d;"), {"Port", Port()}) +
           Format(QStringLiteral("%s=%s;"), {"Database", ConnectionValue(Database())}) +
           Format(QStringLiteral("%s=%s;"), {"User ID", ConnectionValue(User().Name())}) +
           Format(QStringLiteral("%s=%s;"), {"Password", ConnectionValue(User().Password())}) +
           Format(QStringLiteral("%s=%s;"), {"Use Unicode", "True"});
}

QString TPostgreSQLConnection::GetDescription() const
{
    return Format(QStringLiteral("%s:%d"), {DataSource(), Port()});
}

void TPostgreSQLConnection::Clear()
{
    // The base sets the port to 0, so the default must be set after this call.
    TCustomConnection::Clear();
    SetPort(DefaultPort);
}

// TSQLServerConnection

QString TSQLServerConnection::ClassProviderName() { return QStringLiteral("SQL Server"); }

// The port is not used by this provider: it is missing from the list, the connection string and
// the description.
void TSQLServerConnection::GetConnectionParams(QStringList *AParams) const
{
    if (!AParams)
        return;
    SetParam(*AParams, QStringLiteral("Data Source"), DataSource());
    SetParam(*AParams, QStringLiteral("Initial Catalog"), Database());
    // An empty user record selects Windows authentication, and no user or password pair is written
    // then.
    if (User().Empty()) {
        SetParam(*AParams, QStringLiteral("Authentication"), QStringLiteral("Windows"));
    } else {
        // Name and password are quoted whatever they contain, here and in the connection string,
        // so sa is passed as "sa" with its quotes.
        SetParam(*AParams, QStringLiteral("User ID"), QuoteText(User().Name(), QLatin1Char('"')));
        SetParam(*AParams, QStringLiteral("Password"), QuoteText(User().Password(), QLatin1Char('"')));
    }
}

QString TSQLServerConnection::GetProviderConnectionString() const
{
    QString result = Format(QStringLiteral("Provider=%s;"), {Provider()}) +
                     Format(QStringLiteral("Data Source=%s;"), {ConnectionValue(DataSource())}) +
                     Format(QStringLiteral("Initial Catalog=%s;"), {ConnectionValue(Database())});
    if (User().Empty())
        return result + Format(QStringLiteral("%s=%s;"), {"Authentication", "Windows"});
    return result + Format(QStringLiteral("User ID=%s;"), {QuoteText(User().Name(), QLatin1Char('"'))}) +
           Format(QStringLiteral("Password=%s;"), {QuoteText(User().Password(), QLatin1Char('"'))});
}

QString TSQLServerConnection::GetDescription() const { return DataSource(); }

// The registry of connection classes

const QList<TConnectionClassEntry> &ConnectionClasses()
{
    // Stands in while there is no registry, so callers can loop over the result without a null
    // check.
    static const QList<TConnectionClassEntry> none;
    return Registry() ? *Registry() : none;
}

// Works before start-up by creating the list on demand, but start-up then replaces that list, so a
// class meant to last must be registered afterwards.
void RegisterConnectionClass(const TConnectionClass &AClass)
{
    if (!Registry())
        Registry() = std::make_unique<QList<TConnectionClassEntry>>();
    Registry()->append({AClass.ProviderName(), AClass});
}

void untCustomConnectionInitialization()
{
    // A new list instead of an append keeps a repeated start-up from listing the two classes
    // twice.
    Registry() = std::make_unique<QList<TConnectionClassEntry>>();
    RegisterConnectionClass(ConnectionClassOf<TPostgreSQLConnection>());
    RegisterConnectionClass(ConnectionClassOf<TSQLServerConnection>());
}

void untCustomConnectionFinalization() { Registry().reset(); }

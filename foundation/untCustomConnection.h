#pragma once

// Settings of a connection to a database server: they give the connection string and the
// parameter list for a driver, a short description, copy themselves and are saved to and loaded
// from a JSON object. Two kinds: PostgreSQL and SQL Server. The registry of connection classes
// lists both, in that order, once the unit's start-up has run.

#include <cstdint>
#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/Classes.h"
#include "foundation/ZelUser.h"

namespace plat {
class JsonObject;
}

class TCustomConnection : public TPersistent {
public:
    TCustomConnection();
    explicit TCustomConnection(const QString &AName);
    TCustomConnection(const TCustomConnection &) = delete;
    TCustomConnection &operator=(const TCustomConnection &) = delete;
    ~TCustomConnection() override;

    // Copies the values of any kind of connection, the user record included; any other class
    // raises Exception and nothing is copied.
    void Assign(const TPersistent &ASource) override;

    virtual QString GetProviderName() const = 0;
    // Adds the provider's name=value pairs; nothing happens without a list.
    virtual void GetConnectionParams(QStringList *AParams) const = 0;
    virtual QString GetProviderConnectionString() const = 0;
    virtual QString GetDescription() const = 0;
    virtual void Clear();
    // Reads every value, or raises EConvertError and leaves the object as it was. Nothing happens
    // without an object.
    virtual void LoadProperties(const plat::JsonObject *AJson);
    // Writes every value as a JSON string, replacing pairs of the same names.
    virtual void SaveProperties(plat::JsonObject *AJson) const;

    QString Database() const { return FDatabase; }
    void SetDatabase(const QString &AValue) { FDatabase = AValue; }
    QString DataSource() const { return FDataSource; }
    void SetDataSource(const QString &AValue) { FDataSource = AValue; }
    std::int32_t MaxPoolSize() const { return FMaxPoolSize; }
    void SetMaxPoolSize(std::int32_t AValue) { FMaxPoolSize = AValue; }
    std::int32_t MinPoolSize() const { return FMinPoolSize; }
    void SetMinPoolSize(std::int32_t AValue) { FMinPoolSize = AValue; }
    QString Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    bool Pooling() const { return FPooling; }
    void SetPooling(bool AValue) { FPooling = AValue; }
    std::int32_t Port() const { return FPort; }
    void SetPort(std::int32_t AValue) { FPort = AValue; }
    // The connection owns its user record; writing one copies its values into it.
    TZelUser &User() { return FUser; }
    const TZelUser &User() const { return FUser; }
    void SetUser(const TZelUser &AValue) { FUser.Assign(AValue); }
    bool ValidateConnection() const { return FValidateConnection; }
    void SetValidateConnection(bool AValue) { FValidateConnection = AValue; }

    // The common pairs, then the provider's part. It holds the password in the clear: hand it
    // to the driver only, never to a log or a message.
    QString ConnectionString() const;
    QString Description() const { return GetDescription(); }
    QString ProviderName() const { return GetProviderName(); }

protected:
    // A value as it may stand in a connection string: one that holds ";" or begins with a quote
    // is enclosed in double quotes (inner ones doubled), so it cannot end its pair and add more.
    static QString ConnectionValue(const QString &AValue);
    // Sets a name=value pair the way a string list's name-value form does: the first item of
    // that name (letter case aside) is replaced, else one is added; an empty value removes it.
    static void SetParam(QStringList &AParams, const QString &AName, const QString &AValue);

private:
    QString FDatabase;
    QString FDataSource;
    std::int32_t FMaxPoolSize = 0;
    std::int32_t FMinPoolSize = 0;
    bool FPooling = false;
    std::int32_t FPort = 0;
    TZelUser FUser;
    QString FName;
    bool FValidateConnection = false;
};

class TPostgreSQLConnection : public TCustomConnection {
public:
    TPostgreSQLConnection();
    explicit TPostgreSQLConnection(const QString &AName);

    static QString ClassProviderName();
    QString ClassName() const override { return QStringLiteral("TPostgreSQLConnection"); }
    QString GetProviderName() const override { return ClassProviderName(); }
    void GetConnectionParams(QStringList *AParams) const override;
    QString GetProviderConnectionString() const override;
    QString GetDescription() const override;
    void Clear() override;

    static constexpr std::int32_t DefaultPort = 6791;
};

class TSQLServerConnection : public TCustomConnection {
public:
    using TCustomConnection::TCustomConnection;

    static QString ClassProviderName();
    QString ClassName() const override { return QStringLiteral("TSQLServerConnection"); }
    QString GetProviderName() const override { return ClassProviderName(); }
    void GetConnectionParams(QStringList *AParams) const override;
    QString GetProviderConnectionString() const override;
    QString GetDescription() const override;

    QString Provider() const { return QStringLiteral("MSOLEDBSQL.1"); }
};

// A connection class: its provider name, asked without an object, and how to make one.
struct TConnectionClass {
    QString (*ProviderName)();
    std::unique_ptr<TCustomConnection> (*Create)(const QString &AName);
};

template <class T>
TConnectionClass ConnectionClassOf()
{
    return {&T::ClassProviderName,
            [](const QString &AName) -> std::unique_ptr<TCustomConnection> { return std::make_unique<T>(AName); }};
}

struct TConnectionClassEntry {
    QString ProviderName;
    TConnectionClass Class;
};

// The registered classes in the order of registration; empty before the unit's start-up and
// after its end.
const QList<TConnectionClassEntry> &ConnectionClasses();
// Appends the class under its provider name; no check for one registered twice.
void RegisterConnectionClass(const TConnectionClass &AClass);

// Start-up: a fresh registry with PostgreSQL, then SQL Server. End: the registry emptied.
void untCustomConnectionInitialization();
void untCustomConnectionFinalization();

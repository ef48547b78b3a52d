/*
 * Tests the PostgreSQL and SQL Server connection classes through their common base: the connection
 * string, the parameter list, storage as JSON, copying and the class registry. A small parser
 * reads the generated strings back, so that a value with special characters can be shown to stay
 * one value. Fill gives a connection a known set of values and Values flattens a connection into
 * one line, which lets the save, load and assign tests compare whole objects. The registry test
 * calls the initialization itself before it looks at the entries.
 */
#include <functional>

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

#include "foundation/SysUtils.h"
#include "foundation/untCustomConnection.h"
#include "platform/json/json.h"

namespace {

using Pairs = QList<QPair<QString, QString>>;

// Reads a connection string the way a driver does: a pair ends at ";"; a value that begins with
// a double or single quote runs to its closing quote, a doubled quote standing for one.
Pairs ParsePairs(const QString &AText)
{
    Pairs pairs;
    qsizetype i = 0;
    while (i < AText.size()) {
        const qsizetype eq = AText.indexOf(QLatin1Char('='), i);
        if (eq < 0) {
            // Records the failure but still returns the pairs read so far, so the caller's
            // comparisons run too.
            ADD_FAILURE() << "a pair without \"=\" in " << AText.toStdString();
            break;
        }
        const QString key = AText.mid(i, eq - i);
        i = eq + 1;
        QString value;
        // Only a quote in first position opens a quoted value. In ab"c the quote is an ordinary
        // character and the value ends at the next semicolon.
        if (i < AText.size() && (AText[i] == QLatin1Char('"') || AText[i] == QLatin1Char('\''))) {
            const QChar quote = AText[i++];
            for (;;) {
                if (i >= AText.size()) {
                    ADD_FAILURE() << "an open quote in " << AText.toStdString();
                    return pairs;
                }
                // Two quotes in a row stand for one, a single quote closes the value. After the
                // opening quote, a""b" yields a"b. The other kind of quote has no meaning inside.
                if (AText[i] == quote) {
                    if (i + 1 < AText.size() && AText[i + 1] == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += AText[i++];
            }
        } else {
            // The last pair may lack its semicolon and then runs to the end of the text.
            qsizetype end = AText.indexOf(QLatin1Char(';'), i);
            if (end < 0)
                end = AText.size();
            value = AText.mid(i, end - i);
            i = end;
        }
        if (i < AText.size() && AText[i] != QLatin1Char(';'))
            ADD_FAILURE() << "text after a quoted value in " << AText.toStdString();
        // Steps over the semicolon. After a final semicolon the index equals the size and the loop
        // ends without an empty extra pair.
        ++i;
        pairs.append({key, value});
    }
    return pairs;
}

QStringList Keys(const Pairs &APairs)
{
    // Order and repeated keys are kept, so a pair smuggled in by a value changes the list.
    QStringList keys;
    for (const auto &pair : APairs)
        keys.append(pair.first);
    return keys;
}

QString ValueOf(const Pairs &APairs, const QString &AKey)
{
    for (const auto &pair : APairs)
        if (pair.first == AKey)
            return pair.second;
    // A marker instead of an empty text, so that an absent key cannot pass for an empty value.
    return QStringLiteral("<missing>");
}

void Fill(TCustomConnection &AConnection)
{
    // The numbers differ from those of a new connection and from the ones used for absent JSON
    // pairs, so a property that was not copied or loaded shows up. The password contains a
    // semicolon, a quote and an equals sign, the characters with a meaning in a connection string.
    AConnection.SetName(QStringLiteral("Orders"));
    AConnection.SetDatabase(QStringLiteral("orders"));
    AConnection.SetDataSource(QStringLiteral("db.example.com"));
    AConnection.SetPooling(true);
    AConnection.SetMinPoolSize(3);
    AConnection.SetMaxPoolSize(40);
    AConnection.SetPort(5432);
    AConnection.SetValidateConnection(true);
    AConnection.User().SetName(QStringLiteral("clerk"));
    AConnection.User().SetPassword(QStringLiteral("p;a\"ss=word"));
}

// Every value of a connection, for comparing two of them.
std::string Values(const TCustomConnection &AConnection)
{
    // The expected texts of the load test follow this order of fields. Booleans appear as 1 or 0.
    return QStringList({AConnection.Name(), AConnection.Database(), AConnection.DataSource(),
                        QString::number(AConnection.Pooling()), QString::number(AConnection.MinPoolSize()),
                        QString::number(AConnection.MaxPoolSize()), QString::number(AConnection.Port()),
                        QString::number(AConnection.ValidateConnection()), AConnection.User().Name(),
                        AConnection.User().Password()})
        .join(QLatin1Char('|'))
        .toStdString();
}

} // namespace

TEST(CustomConnection, ExactConnectionStringsAndDescriptions)
{
    TPostgreSQLConnection postgres;
    // Name and port are set only so that Clear has something to undo: afterwards the description
    // has no port, the name is empty and the largest pool size is 100.
    TSQLServerConnection sqlServer(QStringLiteral("named"));
    sqlServer.SetPort(1433);
    sqlServer.Clear();
    TPostgreSQLConnection pooled;
    pooled.SetPooling(true);
    pooled.SetMaxPoolSize(25);
    pooled.SetMinPoolSize(5);
    pooled.SetDataSource(QStringLiteral("pg.local"));

    // The pool sizes are written only while pooling is on. PostgreSQL lists user and password even
    // when they are empty, whereas SQL Server without a user writes Authentication=Windows in
    // their place. The description joins server and port, so a new PostgreSQL connection without a
    // server shows just ":6791".
    struct Row {
        const char *name;
        // The rows refer to the connections above instead of copying them, so those must outlive
        // the table.
        const TCustomConnection &connection;
        QString text, description;
    } rows[] = {
        {"new PostgreSQL", postgres,
         "Provider Name=PostgreSQL;Login Prompt=False;Pooling=False;Validate Connection=False;"
         "Data Source=;Port=6791;Database=;User ID=;Password=;Use Unicode=True;",
         ":6791"},
        {"cleared SQL Server", sqlServer,
         "Provider Name=SQL Server;Login Prompt=False;Pooling=False;Validate Connection=False;"
         "Provider=MSOLEDBSQL.1;Data Source=;Initial Catalog=;Authentication=Windows;",
         ""},
        {"pooling on", pooled,
         "Provider Name=PostgreSQL;Login Prompt=False;Pooling=True;Max Pool Size=25;Min Pool Size=5;"
         "Validate Connection=False;Data Source=pg.local;Port=6791;Database=;User ID=;Password=;Use Unicode=True;",
         "pg.local:6791"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.connection.ConnectionString(), row.text);
        EXPECT_EQ(row.connection.Description(), row.description);
    }
    EXPECT_EQ(sqlServer.Name(), QString());
    EXPECT_EQ(sqlServer.MaxPoolSize(), 100);
}

TEST(CustomConnection, ValuesCannotAddPairsToTheConnectionString)
{
    using Set = std::function<void(TCustomConnection &, const QString &)>;
    // Wrapping the setters gives them one signature, which lets each row name the property it
    // fills.
    const Set password = [](TCustomConnection &c, const QString &v) { c.User().SetPassword(v); };
    const Set user = [](TCustomConnection &c, const QString &v) { c.User().SetName(v); };
    const Set source = [](TCustomConnection &c, const QString &v) { c.SetDataSource(v); };
    const Set database = [](TCustomConnection &c, const QString &v) { c.SetDatabase(v); };
    // Each row states the pair as it must appear in the text. A password of "x with PostgreSQL
    // becomes """x": the opening quote, the doubled one, x and the closing quote. A quote in the
    // middle stays plain for PostgreSQL, while SQL Server encloses the value and doubles it.
    struct Row {
        const char *name;
        bool postgres;
        Set set;
        QString key, value, written;
    } rows[] = {
        {"semicolon in a password", true, password, "Password", "a;Port=1", "Password=\"a;Port=1\";"},
        {"password begins with a double quote", true, password, "Password", "\"x", "Password=\"\"\"x\";"},
        {"password begins with a single quote", true, password, "Password", "'x", "Password=\"'x\";"},
        {"equals sign in a password stays plain", true, password, "Password", "a=b", "Password=a=b;"},
        {"quote inside a name stays plain", true, user, "User ID", "ab\"c", "User ID=ab\"c;"},
        {"semicolon in the server", true, source, "Data Source", "h;Database=x", "Data Source=\"h;Database=x\";"},
        {"semicolon in a password, SQL Server", false, password, "Password", "p;w", "Password=\"p;w\";"},
        {"quote in a user name, SQL Server", false, user, "User ID", "a\"b", "User ID=\"a\"\"b\";"},
        {"semicolon in the catalogue", false, database, "Initial Catalog", "db;Provider=x",
         "Initial Catalog=\"db;Provider=x\";"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<TCustomConnection> plain, connection;
        if (row.postgres) {
            plain = std::make_unique<TPostgreSQLConnection>();
            connection = std::make_unique<TPostgreSQLConnection>();
        } else {
            plain = std::make_unique<TSQLServerConnection>();
            connection = std::make_unique<TSQLServerConnection>();
        }
        // Both hold a user, so both have the same pairs.
        plain->User().SetName(QStringLiteral("u"));
        plain->User().SetPassword(QStringLiteral("p"));
        // Copies the user as well; the row then replaces a single value, so any other difference
        // in the keys comes from that value.
        connection->Assign(*plain);
        row.set(*connection, row.value);

        const QString text = connection->ConnectionString();
        EXPECT_TRUE(text.contains(row.written)) << text.toStdString();
        const Pairs pairs = ParsePairs(text);
        // Unquoted, a password of a;Port=1 would add a second Port key. The same keys in the same
        // order show that the value stayed inside its pair.
        EXPECT_EQ(Keys(pairs), Keys(ParsePairs(plain->ConnectionString())));
        EXPECT_EQ(ValueOf(pairs, row.key), row.value);
    }
}

TEST(CustomConnection, ConnectionParams)
{
    TPostgreSQLConnection postgres;
    Fill(postgres);
    TSQLServerConnection windows;
    windows.SetDataSource(QStringLiteral("sql01"));
    TSQLServerConnection sqlServer;
    sqlServer.Assign(postgres);

    // One entry matches a written key except for its case, the other is foreign. The first is
    // replaced where it stands and takes the new spelling, the second is kept, and the remaining
    // pairs are appended.
    QStringList params{QStringLiteral("data source=old"), QStringLiteral("Timeout=5")};
    postgres.GetConnectionParams(&params);
    EXPECT_EQ(params, QStringList({"Data Source=db.example.com", "Timeout=5", "Port=5432", "Database=orders",
                                   "User ID=clerk", "Password=p;a\"ss=word", "Use Unicode=True"}));

    params.clear();
    windows.GetConnectionParams(&params);
    // An empty value sets no pair.
    EXPECT_EQ(params, QStringList({"Data Source=sql01", "Authentication=Windows"}));

    params.clear();
    sqlServer.GetConnectionParams(&params);
    // SQL Server quotes the user name and password here, even a plain "clerk", while PostgreSQL
    // hands them over raw. The port copied from the PostgreSQL connection gets no pair.
    EXPECT_EQ(params, QStringList({"Data Source=db.example.com", "Initial Catalog=orders", "User ID=\"clerk\"",
                                   "Password=\"p;a\"\"ss=word\""}));

    // A null list is accepted and ignored; returning normally is the whole check.
    sqlServer.GetConnectionParams(nullptr);
}

TEST(CustomConnection, SaveThenLoadRestoresEveryValue)
{
    // Fill replaces this name, so it must not turn up in the saved data.
    TPostgreSQLConnection source(QStringLiteral("ignored"));
    Fill(source);
    plat::JsonObject json;
    source.SaveProperties(&json);
    EXPECT_EQ(json.Names(), QStringList({"database", "datasource", "name", "provider", "pooling", "minpoolsize",
                                         "maxpoolsize", "validate", "port", "user"}));
    EXPECT_EQ(json.Value("provider").Text, QStringLiteral("PostgreSQL"));
    EXPECT_EQ(json.Value("pooling").Text, QStringLiteral("True"));
    // The port is stored as text, although loading accepts a JSON number as well.
    EXPECT_EQ(json.Value("port").Kind, plat::JsonKind::String);
    // Only the start of the password is searched for, because JSON would escape the quote that
    // follows it and a search for the whole password could miss it.
    EXPECT_FALSE(json.ToJson().contains("p;a"));

    // Through its text, as a caller would store it.
    const plat::JsonObject stored = plat::JsonObject::Parse(json.ToJson());
    // Loading into the other kind works: the stored provider name neither blocks the load nor
    // changes the class of the target.
    TSQLServerConnection target;
    target.LoadProperties(&stored);
    EXPECT_EQ(Values(target), Values(source));

    TSQLServerConnection fresh;
    plat::JsonObject sqlJson;
    fresh.SaveProperties(&sqlJson);
    // A new SQL Server connection has neither port nor user, so both pairs are left out.
    // PostgreSQL starts with a port and writes it.
    EXPECT_EQ(sqlJson.Value("port").Kind, plat::JsonKind::Missing);
    EXPECT_EQ(sqlJson.Value("user").Kind, plat::JsonKind::Missing);
    TPostgreSQLConnection freshPostgres;
    plat::JsonObject pgJson;
    freshPostgres.SaveProperties(&pgJson);
    EXPECT_EQ(pgJson.Value("port").Text, QStringLiteral("6791"));

    source.SaveProperties(nullptr);
    source.LoadProperties(nullptr);
    // A null object leaves the connection as it was.
    EXPECT_EQ(source.Port(), 5432);
}

TEST(CustomConnection, SavingAgainReplacesPairsAndKeepsForeignOnes)
{
    TPostgreSQLConnection first;
    Fill(first);
    plat::JsonObject json = plat::JsonObject::Parse(R"({"owner":"ops","name":"old"})");
    first.SaveProperties(&json);

    TSQLServerConnection second;
    second.SetName(QStringLiteral("second"));
    second.SaveProperties(&json);
    // The pair "name" is replaced at its old position and the foreign "owner" stays. The port and
    // user saved by the first connection are gone, since the second has neither; left behind, they
    // would be loaded into the next object.
    EXPECT_EQ(json.Names(), QStringList({"owner", "name", "database", "datasource", "provider", "pooling",
                                         "minpoolsize", "maxpoolsize", "validate"}));
    EXPECT_EQ(json.Value("provider").Text, QStringLiteral("SQL Server"));

    TPostgreSQLConnection loaded;
    loaded.LoadProperties(&json);
    EXPECT_EQ(Values(loaded), Values(second));
}

TEST(CustomConnection, LoadTakesStringsNumbersBooleansAndNull)
{
    // Absent and null pairs give fixed values, which need not match those of a new object: the
    // port becomes 0 here, while a new PostgreSQL connection has 6791. Integers may carry a sign
    // or leading zeros, so "0012" reads as 12, and 1.0 passes as 1. For a Boolean, any number
    // except zero is true, also as text: "2.5" gives 1.
    struct Row {
        const char *name;
        const char *json;
        std::string values;  // name|database|datasource|pooling|min|max|port|validate|user|password
    } rows[] = {
        {"empty object", "{}", "|||1|2|10|0|1||"},
        {"nulls", R"({"name":null,"port":null,"pooling":null,"minpoolsize":null,"validate":null,"user":null})",
         "|||1|2|10|0|1||"},
        {"strings", R"({"name":"n","database":"d","datasource":"s","port":"-7","pooling":"fAlSe","minpoolsize":"+4",)"
                    R"("maxpoolsize":"0012","validate":"TRUE"})",
         "n|d|s|0|4|12|-7|1||"},
        {"numbers", R"({"name":42,"port":5432,"pooling":0,"minpoolsize":1.0,"maxpoolsize":2147483647,"validate":-1})",
         "42|||0|1|2147483647|5432|1||"},
        {"booleans", R"({"pooling":false,"validate":false,"database":true})", "|true||0|2|10|0|0||"},
        {"numbers in boolean text", R"({"pooling":"0","validate":"2.5"})", "|||0|2|10|0|1||"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TPostgreSQLConnection connection;
        // The object is filled first, so the rows also prove that loading resets what the JSON
        // does not mention.
        Fill(connection);
        const plat::JsonObject json = plat::JsonObject::Parse(row.json);
        connection.LoadProperties(&json);
        EXPECT_EQ(Values(connection), row.values);
    }
}

TEST(CustomConnection, ALoadErrorLeavesTheObjectUnchanged)
{
    // Most rows put a valid new name beside the bad pair. If values were stored while reading,
    // that name would already have replaced the old one when the error came. The limits are exact:
    // 2147483648 is one more than a signed 32-bit integer holds, and 2.5 is refused although 1.0
    // is accepted. A Boolean does not pass as an integer.
    struct Row {
        const char *name;
        const char *json;
        QString key;
    } rows[] = {
        {"port not a number", R"({"name":"new","port":"12a"})", "port"},
        {"port in hexadecimal", R"({"name":"new","port":"$10"})", "port"},
        {"port with a blank", R"({"name":"new","port":" 5"})", "port"},
        {"port beyond 32 bits", R"({"name":"new","port":"2147483648"})", "port"},
        {"fraction", R"({"name":"new","minpoolsize":2.5})", "minpoolsize"},
        {"number beyond 32 bits", R"({"name":"new","maxpoolsize":1e10})", "maxpoolsize"},
        {"boolean as integer", R"({"name":"new","maxpoolsize":true})", "maxpoolsize"},
        {"no Boolean", R"({"name":"new","pooling":"yes"})", "pooling"},
        {"object as Boolean", R"({"name":"new","validate":{}})", "validate"},
        {"array as text", R"({"name":"new","user":["x"]})", "user"},
        {"object as text", R"({"datasource":{"secret":"hunter2"}})", "datasource"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TPostgreSQLConnection connection;
        Fill(connection);
        const std::string before = Values(connection);
        const plat::JsonObject json = plat::JsonObject::Parse(row.json);
        try {
            connection.LoadProperties(&json);
            // ADD_FAILURE does not leave the function, so the comparison below and the remaining
            // rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError &e) {
            EXPECT_TRUE(e.Message().contains(QLatin1Char('"') + row.key + QLatin1Char('"'))) << e.what();
            // The message has to name the key but not repeat the rejected value, which could be a
            // secret put in the wrong place.
            for (const char *value : {"12a", "$10", "yes", "hunter2", "2147483648"})
                EXPECT_FALSE(e.Message().contains(QLatin1String(value))) << e.what();
        }
        EXPECT_EQ(Values(connection), before);
    }
}

TEST(CustomConnection, AssignAcrossKindsAndFromAWrongClass)
{
    TSQLServerConnection source(QStringLiteral("Reports"));
    Fill(source);
    TPostgreSQLConnection target;
    // Assign accepts any connection kind as source, so the target also takes over the port 5432 in
    // place of its own 6791.
    target.Assign(source);
    EXPECT_EQ(Values(target), Values(source));
    EXPECT_EQ(target.Port(), 5432);

    TZelUser user;
    user.SetName(QStringLiteral("someone"));
    try {
        target.Assign(user);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable To Assign TZelUser To TPostgreSQLConnection"));
    }
    // The refusal works in both directions, and the message names the source class first and the
    // target second.
    try {
        user.Assign(target);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable To Assign TPostgreSQLConnection To TZelUser"));
    }
    // Neither failed attempt may have changed its target.
    EXPECT_EQ(Values(target), Values(source));
    EXPECT_EQ(user.Name(), QStringLiteral("someone"));

    // Writing a user record copies it into the one the connection owns.
    target.SetUser(user);
    EXPECT_EQ(target.User().Name(), QStringLiteral("someone"));
    // The copy is complete: the empty password of the new record replaces the one taken over from
    // the source.
    EXPECT_EQ(target.User().Password(), QString());
    EXPECT_NE(&target.User(), &user);
}

TEST(CustomConnection, ClassRegistryHoldsBothKindsInOrder)
{
    untCustomConnectionInitialization();
    const QList<TConnectionClassEntry> &classes = ConnectionClasses();
    // The entries are used by index below, and their order, PostgreSQL first, is part of what is
    // checked.
    ASSERT_EQ(classes.size(), 2);
    EXPECT_EQ(classes[0].ProviderName, QStringLiteral("PostgreSQL"));
    EXPECT_EQ(classes[1].ProviderName, QStringLiteral("SQL Server"));
    // Create hands over a new object that the caller owns. Its argument becomes the name, and the
    // defaults of the kind, such as port 6791, are already in place.
    const std::unique_ptr<TCustomConnection> postgres = classes[0].Class.Create(QStringLiteral("a"));
    const std::unique_ptr<TCustomConnection> sqlServer = classes[1].Class.Create(QString());
    EXPECT_EQ(postgres->ClassName(), QStringLiteral("TPostgreSQLConnection"));
    EXPECT_EQ(postgres->Name(), QStringLiteral("a"));
    EXPECT_EQ(postgres->Port(), 6791);
    EXPECT_EQ(sqlServer->ClassName(), QStringLiteral("TSQLServerConnection"));

    // A second start begins with a fresh registry.
    untCustomConnectionInitialization();
    // Still two entries: a second call that only appended would leave four.
    EXPECT_EQ(ConnectionClasses().size(), 2);
    untCustomConnectionFinalization();
    EXPECT_TRUE(ConnectionClasses().isEmpty());
}

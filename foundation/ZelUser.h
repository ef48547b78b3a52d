#pragma once

// A user name and a password for a log-on, each held enciphered, also in memory. The text form
// packs the two enciphered values, joined by "¬¬", and enciphers the join again; it is what the
// connection settings store, so the password never stands in the clear in a saved form.

#include <QString>

#include "foundation/Classes.h"

class TZelUser : public TPersistent {
public:
    TZelUser();

    QString ClassName() const override { return QStringLiteral("TZelUser"); }
    // The text form (AsString).
    QString ToString() const override;
    // Takes name and password of another TZelUser; any other class raises Exception.
    void Assign(const TPersistent &ASource) override;

    void Clear();

    QString Name() const;
    void SetName(const QString &AValue);
    QString Password() const;
    void SetPassword(const QString &AValue);
    bool Empty() const;

    QString AsString() const { return ToString(); }
    // Empty text clears the record; a text without separator becomes the password.
    void SetAsString(const QString &AValue);

private:
    QString FName;
    QString FPassword;
};

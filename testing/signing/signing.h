#pragma once

// Authenticode-signed program fixtures, made at test time.

#include <QString>

namespace ztest {

// The unsigned PE program built for the tests.
QString TinyProgram();

// A certificate authority and one code-signing certificate under it, made with openssl in a
// folder of its own. Check Error() after construction: empty when every step worked.
class TestAuthority {
public:
    TestAuthority(const QString &AFolder, const QString &AName);

    const QString &Error() const { return FError; }
    // The authority's certificate (PEM), to put in a trust store.
    QString CertificateFile() const;
    // Signs a copy of AInput into AOutput with osslsigncode; false with the tool's output in Error().
    bool Sign(const QString &AInput, const QString &AOutput);

private:
    bool Run(const QString &AProgram, const QStringList &AArguments);

    QString FFolder;
    QString FName;
    QString FError;
};

} // namespace ztest

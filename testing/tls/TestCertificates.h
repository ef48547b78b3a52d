#pragma once

// Certificates for TLS peers in tests, made in a folder of the caller's: the self-signed one for
// 127.0.0.1 below, and, with the openssl tool, a test authority with a leaf for 127.0.0.1 and a
// leaf for another name. Clients are pointed at the authority through SSL_CERT_FILE or
// SSL_CERT_DIR.

#include <QByteArray>
#include <QString>

namespace ztest {

// A self-signed certificate for 127.0.0.1 (its subject and its alternative name) and its key,
// both PEM, made in memory and valid for two days; empty when the TLS library failed.
struct SelfSignedPem {
    QByteArray Certificate;
    QByteArray Key;
};
SelfSignedPem MakeSelfSigned();

// The certificate a test server presents.
enum class ServedCertificate {
    SelfSigned, // self-signed for 127.0.0.1
    Leaf,       // by the test authority for 127.0.0.1
    OtherName,  // by the test authority for another name
};

struct TestCertificates {
    explicit TestCertificates(const QString &AFolder);

    QString CertFile(ServedCertificate ACert) const
    {
        return ACert == ServedCertificate::SelfSigned ? SelfSignedCert
               : ACert == ServedCertificate::Leaf     ? LeafCert
                                                      : OtherNameCert;
    }
    QString KeyFile(ServedCertificate ACert) const
    {
        return ACert == ServedCertificate::SelfSigned ? SelfSignedKey
               : ACert == ServedCertificate::Leaf     ? LeafKey
                                                      : OtherNameKey;
    }

    // Empty when every certificate was made; else the failing step and its output.
    QString Error;
    QString SelfSignedCert, SelfSignedKey;
    QString CaCert;
    // A folder that holds only the authority's certificate, under its hashed name.
    QString CaFolder;
    QString LeafCert, LeafKey;
    QString OtherNameCert, OtherNameKey;
};

} // namespace ztest

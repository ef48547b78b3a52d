#pragma once

// Certificates for TLS peers in tests, made with the openssl tool in a folder of the caller's:
// a self-signed one for 127.0.0.1, and a test authority with a leaf for 127.0.0.1 and a leaf
// for another name. Clients are pointed at the authority through SSL_CERT_FILE or SSL_CERT_DIR.

#include <QString>

struct TestCertificates {
    explicit TestCertificates(const QString &AFolder);

    // Empty when every certificate was made; else the failing step and its output.
    QString Error;
    QString SelfSignedCert, SelfSignedKey;
    QString CaCert;
    // A folder that holds only the authority's certificate, under its hashed name.
    QString CaFolder;
    QString LeafCert, LeafKey;
    QString OtherNameCert, OtherNameKey;
};

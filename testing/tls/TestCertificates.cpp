/*
 * Makes the certificates in two ways: the self-signed one through the OpenSSL library in memory,
 * the authority and its two leaves through the openssl tool on disk. The constructor runs the
 * steps in order, since the leaves need the authority's certificate and key. Error is shared by
 * them all: the first failure is kept, and OpenSsl does nothing once it is set. The path members
 * are filled in even when a step fails, so they mean something only while Error is empty.
 */
#include "testing/tls/TestCertificates.h"

#include <memory>
#include <utility>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace ztest {

SelfSignedPem MakeSelfSigned()
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    const std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        return {};
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from an hour ago, so a peer whose clock runs slightly behind still accepts it; the end
    // is 172800 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    // The name belongs to the certificate and must not be freed here.
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equal to subject, together with signing by its own key, is what makes the certificate
    // self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate stands as both issuer and subject in the context for building the extension.
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    const std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> altName(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"), X509_EXTENSION_free);
    // The extension has to go in before signing, because the signature covers it. X509_add_ext
    // stores a copy, so altName still frees its own. X509_sign returns the signature's length,
    // with 0 for failure.
    if (!altName || X509_add_ext(cert.get(), altName.get(), -1) != 1 || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return {};
    auto pem = [](auto AWrite) {
        const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        if (!bio || AWrite(bio.get()) != 1)
            return QByteArray();
        // The data pointer refers to the BIO's own memory, so the bytes are copied into the
        // QByteArray before the BIO is freed.
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, size);
    };
    SelfSignedPem result;
    result.Certificate = pem([&](BIO *ABio) { return PEM_write_bio_X509(ABio, cert.get()); });
    result.Key = pem(
        [&](BIO *ABio) { return PEM_write_bio_PrivateKey(ABio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    // Callers get both parts or neither, never a certificate without its key.
    if (result.Certificate.isEmpty() || result.Key.isEmpty())
        return {};
    return result;
}

} // namespace ztest

namespace {

// Runs the openssl tool; false with its output in AError.
bool OpenSsl(const QStringList &AArguments, QString &AError)
{
    // An earlier failure makes this call a no-op, so callers can list their steps without checking
    // each one and the first message survives.
    if (!AError.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), AArguments);
    const bool ended = process.waitForFinished(60000);
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // False also when the tool could not be started; the message then holds the command with no
    // output after it.
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    AError = QStringLiteral("openssl ") + AArguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
             QString::fromLocal8Bit(process.readAll());
    return false;
}

} // namespace

ztest::TestCertificates::TestCertificates(const QString &AFolder)
{
    QDir().mkpath(AFolder);
    auto path = [&](const char *AName) { return AFolder + QLatin1Char('/') + QLatin1String(AName); };
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    SelfSignedCert = path("self.pem");
    SelfSignedKey = path("self.key");
    const SelfSignedPem self = MakeSelfSigned();
    // Empty bytes are how a failure of MakeSelfSigned shows up here. Each file is closed at the
    // end of its turn, when f is destroyed.
    for (const auto &[file, bytes] : {std::pair{SelfSignedCert, self.Certificate}, std::pair{SelfSignedKey, self.Key}}) {
        QFile f(file);
        if (Error.isEmpty() && (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()))
            Error = QStringLiteral("cannot make ") + file;
    }
    CaCert = path("ca.pem");
    const QString caKey = path("ca.key");
    OpenSsl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), CaCert, QStringLiteral("-days"),
                            QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Test CA")},
            Error);
    CaFolder = path("authorities");
    QDir().mkpath(CaFolder);
    // OpenSSL looks up authorities in a folder by a hash of their subject name, and rehash creates
    // the links with those names. The authority's key stays outside this folder.
    if (QFile::copy(CaCert, CaFolder + QStringLiteral("/ca.pem")))
        OpenSsl({QStringLiteral("rehash"), CaFolder}, Error);
    // Makes one leaf from its stem: "leaf" gives leaf.key, leaf.csr, leaf.ext and leaf.pem. The
    // request carries only the key and subject; the alternative name comes from the .ext file when
    // the authority signs.
    auto leaf = [&](const char *AStem, const QString &ASan, QString &ACert, QString &AKey) {
        AKey = path(AStem) + QStringLiteral(".key");
        ACert = path(AStem) + QStringLiteral(".pem");
        const QString csr = path(AStem) + QStringLiteral(".csr");
        const QString ext = path(AStem) + QStringLiteral(".ext");
        QFile f(ext);
        if (!f.open(QIODevice::WriteOnly) || f.write("subjectAltName=" + ASan.toLatin1() + "\n") < 0) {
            if (Error.isEmpty())
                Error = QStringLiteral("cannot write ") + ext;
            return;
        }
        // The text must be on disk before the x509 step reads it.
        f.close();
        OpenSsl(QStringList{QStringLiteral("req")} + ec +
                    QStringList{QStringLiteral("-keyout"), AKey, QStringLiteral("-out"), csr, QStringLiteral("-subj"),
                                QStringLiteral("/CN=leaf")},
                Error);
        OpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                 CaCert, QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-extfile"), ext, QStringLiteral("-out"), ACert},
                Error);
    };
    leaf("leaf", QStringLiteral("IP:127.0.0.1"), LeafCert, LeafKey);
    leaf("other", QStringLiteral("DNS:other.example"), OtherNameCert, OtherNameKey);
}

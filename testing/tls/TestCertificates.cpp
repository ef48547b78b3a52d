#include "testing/tls/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

// Runs the openssl tool; false with its output in AError.
bool OpenSsl(const QStringList &AArguments, QString &AError)
{
    if (!AError.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), AArguments);
    const bool ended = process.waitForFinished(60000);
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    AError = QStringLiteral("openssl ") + AArguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
             QString::fromLocal8Bit(process.readAll());
    return false;
}

} // namespace

TestCertificates::TestCertificates(const QString &AFolder)
{
    QDir().mkpath(AFolder);
    auto path = [&](const char *AName) { return AFolder + QLatin1Char('/') + QLatin1String(AName); };
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    SelfSignedCert = path("self.pem");
    SelfSignedKey = path("self.key");
    OpenSsl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), SelfSignedKey, QStringLiteral("-out"), SelfSignedCert,
                            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                            QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                            QStringLiteral("subjectAltName=IP:127.0.0.1")},
            Error);
    CaCert = path("ca.pem");
    const QString caKey = path("ca.key");
    OpenSsl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), CaCert, QStringLiteral("-days"),
                            QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Test CA")},
            Error);
    CaFolder = path("authorities");
    QDir().mkpath(CaFolder);
    if (QFile::copy(CaCert, CaFolder + QStringLiteral("/ca.pem")))
        OpenSsl({QStringLiteral("rehash"), CaFolder}, Error);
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

/*
 * Builds a small code-signing chain on disk and signs programs with it by running command-line
 * tools. The constructor makes the authority, then the signer's key and request, then the signer's
 * certificate, and Sign later reads the signer's files from the same folder. Run is the one way to
 * a tool, and a failure there is left in FError. That text also blocks later signing, so one
 * failed step makes the object unusable from then on.
 */
#include "testing/signing/signing.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace ztest {

// ZEL_TINY_PE must expand to a string literal, since QStringLiteral builds its data from it at
// compile time.
QString TinyProgram()
{
    return QStringLiteral(ZEL_TINY_PE);
}

TestAuthority::TestAuthority(const QString &AFolder, const QString &AName)
    : FFolder(AFolder), FName(AName)
{
    QDir().mkpath(FFolder);
    const QString ca = FFolder + QStringLiteral("/ca");
    const QString signer = FFolder + QStringLiteral("/signer");
    QFile extensions(FFolder + QStringLiteral("/signer.ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        FError = QStringLiteral("cannot write ") + extensions.fileName();
        return;
    }
    extensions.write("basicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=codeSigning\n");
    // Closing writes out the buffered text, which the third openssl call below reads through
    // -extfile.
    extensions.close();
    // Each step needs the files of the one before, so the && chain stops at the first failure and
    // FError keeps that one's message. -nodes leaves the keys unencrypted, so no tool waits for a
    // passphrase.
    Run(QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-keyout"), ca + QStringLiteral(".key"),
         QStringLiteral("-out"), ca + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("30"),
         QStringLiteral("-subj"), QStringLiteral("/CN=%1 Test CA").arg(FName),
         QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
         QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && Run(QStringLiteral("openssl"),
               {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), signer + QStringLiteral(".key"),
                QStringLiteral("-out"), signer + QStringLiteral(".csr"),
                QStringLiteral("-subj"), QStringLiteral("/CN=%1 Test Signer").arg(FName)})
        && Run(QStringLiteral("openssl"),
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), signer + QStringLiteral(".csr"),
                QStringLiteral("-CA"), ca + QStringLiteral(".pem"), QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                QStringLiteral("-set_serial"), QStringLiteral("2"), QStringLiteral("-days"), QStringLiteral("30"),
                QStringLiteral("-extfile"), extensions.fileName(), QStringLiteral("-out"), signer + QStringLiteral(".pem")});
}

QString TestAuthority::CertificateFile() const
{
    return FFolder + QStringLiteral("/ca.pem");
}

// A failed signing sets FError too, so later calls return false without starting the tool.
bool TestAuthority::Sign(const QString &AInput, const QString &AOutput)
{
    if (!FError.isEmpty())
        return false;
    // AOutput is deleted first, so a file from an earlier run can't pass for this result. AInput
    // must therefore be a different file.
    QFile::remove(AOutput);
    return Run(QStringLiteral("osslsigncode"),
               {QStringLiteral("sign"), QStringLiteral("-certs"), FFolder + QStringLiteral("/signer.pem"),
                QStringLiteral("-key"), FFolder + QStringLiteral("/signer.key"), QStringLiteral("-h"),
                QStringLiteral("sha256"), QStringLiteral("-n"), FName, QStringLiteral("-in"), AInput,
                QStringLiteral("-out"), AOutput});
}

bool TestAuthority::Run(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(AProgram, AArguments);
    const bool ended = process.waitForFinished(60000);
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // A tool still running after 60 seconds is killed and given 5 more to end, before its output
    // is collected for the message.
    if (!ended)
        process.kill(), process.waitForFinished(5000);
    FError = AProgram + QLatin1Char(' ') + AArguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
        + QString::fromLocal8Bit(process.readAll());
    return false;
}

} // namespace ztest

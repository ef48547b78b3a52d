// The signature check of a downloaded setup program: the file's PE headers, its certificate
// table and the signature block, judged against a test authority (signature-ca.pem, whose key
// signed the signed seeds). Properties: the verdict is one of the check's own; a file that is
// there is never unreadable; a file that does not begin as a program is not one.

#include <cstdint>

#include "platform/trust/trust.h"
#include "testing/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    static const bool trustSet = [] {
        plat::SetTrustedCertificatesFile(QStringLiteral(ZEL_FUZZ_DIR "/signature-ca.pem"));
        return true;
    }();
    (void)trustSet;
    const QByteArray bytes = fuzz::Bytes(AData, ASize);
    const QString file = fuzz::Scratch() + QStringLiteral("/setup.exe");
    fuzz::WriteFile(file, bytes);

    const plat::TrustVerdict verdict = plat::VerifyProgramSignature(file);
    fuzz::Check(verdict >= plat::TrustVerdict::Trusted && verdict <= plat::TrustVerdict::Untrusted, "known verdict");
    fuzz::Check(verdict != plat::TrustVerdict::Unreadable, "a written file is readable");
    if (!bytes.startsWith("MZ"))
        fuzz::Check(verdict == plat::TrustVerdict::NotProgram, "no MZ header, no program");
    return 0;
}

#pragma once

// Whether a program carries a trusted Authenticode signature (the signature format of PE
// programs), in place of the operating system's trust verification.

#include <QString>

namespace plat {

enum class TrustVerdict {
    Trusted,        // signed, unchanged since, and the signer chains to a trusted authority
    Unreadable,     // the file cannot be opened or read
    NotProgram,     // not a PE program
    NotSigned,      // a PE program without an Authenticode signature
    Malformed,      // headers, certificate table or signature block do not parse
    DigestMismatch, // the file is not the one that was signed
    BadSignature,   // the signer's signature over the signed content does not verify
    Untrusted,      // the signer's certificate does not chain to a trusted authority
};

// The trusted authorities: an empty name stands for the system's store, any other name for a
// file of PEM certificates used in its place.
void SetTrustedCertificatesFile(const QString &AFileName);
QString TrustedCertificatesFile();

TrustVerdict VerifyProgramSignature(const QString &AFileName);

} // namespace plat

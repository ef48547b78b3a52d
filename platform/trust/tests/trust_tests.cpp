/*
 * Checks the verdict on program signatures by signing a tiny program with two test authorities and
 * then damaging copies of the result. The fixture creates the authorities once for the suite,
 * names one of them as the trusted store before each test and returns to the system's store
 * afterwards. Helpers find the bytes to damage through the PE headers and overwrite them in place,
 * so the rest of the file keeps its layout. Files share one temporary folder, so each needs a name
 * of its own.
 */
#include <memory>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include "testing/signing/signing.h"
#include "platform/trust/trust.h"

using plat::TrustVerdict;

namespace {

class TrustTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Folder = std::make_unique<QTemporaryDir>();
        Trusted = std::make_unique<ztest::TestAuthority>(Folder->filePath("trusted"), "Zelcora");
        Stranger = std::make_unique<ztest::TestAuthority>(Folder->filePath("stranger"), "Stranger");
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of creation, so the folder that holds the authorities'
        // files goes last.
        Trusted.reset();
        Stranger.reset();
        Folder.reset();
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a broken authority is
        // reported here and not as a wrong verdict.
        ASSERT_TRUE(Folder->isValid());
        ASSERT_EQ(Trusted->Error(), QString());
        ASSERT_EQ(Stranger->Error(), QString());
        plat::SetTrustedCertificatesFile(Trusted->CertificateFile());
    }
    // The store is a program-wide setting that would otherwise outlast the test and point into a
    // folder that is removed later.
    void TearDown() override { plat::SetTrustedCertificatesFile(QString()); }

    static QString Path(const char *AName) { return Folder->filePath(QString::fromLatin1(AName)); }

    // Returns the path even when signing failed, since a fatal assertion needs a void function;
    // the failure is recorded and the caller goes on.
    static QString SignedBy(ztest::TestAuthority &AAuthority, const char *AName)
    {
        const QString path = Path(AName);
        EXPECT_TRUE(AAuthority.Sign(ztest::TinyProgram(), path)) << AAuthority.Error().toStdString();
        return path;
    }

    // ReadWrite keeps the existing content, so only the given bytes change and the length stays
    // the same within the file. A fatal assertion leaves this helper only, not the calling test.
    static void Patch(const QString &AFile, qint64 AOffset, const QByteArray &ABytes)
    {
        QFile file(AFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(AOffset));
        ASSERT_EQ(file.write(ABytes), ABytes.size());
    }

    static void Flip(const QString &AFile, qint64 AOffset)
    {
        QFile file(AFile);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(AOffset));
        char byte = 0;
        // Reading moves the position on by one, hence the second seek. Inverting all bits
        // guarantees a different byte whatever was there.
        ASSERT_TRUE(file.getChar(&byte) && file.seek(AOffset) && file.putChar(char(~byte)));
    }

    // Replaces the AOccurrence-th (from 0) DER encoding of the SHA-256 identifier with that of
    // an algorithm that nobody knows (the same arc, a last number that is not assigned).
    static void UnknownDigestAlgorithm(const QString &AFile, int AOccurrence)
    {
        const QByteArray sha256("\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01", 11);
        QFile file(AFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        qsizetype at = -1;
        for (int i = 0; i <= AOccurrence; ++i) {
            // Starting at -1 makes the first search begin at 0; later ones begin one byte after
            // the previous match. A miss must stop the loop, or the next search would start from
            // the beginning again.
            at = bytes.indexOf(sha256, at + 1);
            ASSERT_GE(at, 0) << "occurrence " << i;
        }
        // Only the last of the 11 bytes is replaced, at offset at + 10, so the encoded lengths
        // around it remain correct.
        Patch(AFile, at + sha256.size() - 1, QByteArray("\x7f", 1));
    }

    // PE header fields are little-endian. A short read gives 0.
    static quint32 ReadU32(const QString &AFile, qint64 AOffset)
    {
        QFile file(AFile);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly) && file.seek(AOffset));
        const QByteArray bytes = file.read(4);
        return bytes.size() == 4 ? qFromLittleEndian<quint32>(bytes.constData()) : 0;
    }

    // Offsets in the headers of the 32-bit test program.
    static qint64 OptionalHeader(const QString &AFile) { return ReadU32(AFile, 0x3C) + 24; }
    // The header offset at 0x3C is followed by a 4-byte signature and a 20-byte file header, hence
    // the 24. With 128 stored there, the optional header starts at 152 and the checksum lies at
    // 216.
    static qint64 CheckSumOffset(const QString &AFile) { return OptionalHeader(AFile) + 64; }

    // The end of the PKCS#7 block, whose last bytes are the signer's signature value.
    static qint64 SignatureBlockEnd(const QString &AFile)
    {
        // The 32-bit optional header has 96 fixed bytes before its 8-byte directory entries; entry
        // 4 is the certificate table, at 96 + 32 = 128. Unlike the other entries, it holds a file
        // offset and not a memory address.
        const quint32 table = ReadU32(AFile, OptionalHeader(AFile) + 96 + 4 * 8);
        // The table begins with its entry's length, which counts the entry's own header, so the
        // sum is where the entry ends.
        return table + ReadU32(AFile, table);
    }

    static inline std::unique_ptr<QTemporaryDir> Folder;
    static inline std::unique_ptr<ztest::TestAuthority> Trusted;
    static inline std::unique_ptr<ztest::TestAuthority> Stranger;
};

TEST_F(TrustTest, SignedProgramOfATrustedAuthorityPasses)
{
    EXPECT_EQ(plat::VerifyProgramSignature(SignedBy(*Trusted, "signed.exe")), TrustVerdict::Trusted);
}

TEST_F(TrustTest, TheHeaderChecksumIsNotPartOfTheSignedImage)
{
    // Signing tools rewrite the checksum after signing; it must not count as a change.
    const QString file = SignedBy(*Trusted, "checksum.exe");
    Patch(file, CheckSumOffset(file), QByteArray("\x12\x34\x56\x78", 4));
    EXPECT_EQ(plat::VerifyProgramSignature(file), TrustVerdict::Trusted);
}

TEST_F(TrustTest, RefusedFiles)
{
    const QString changed = SignedBy(*Trusted, "changed.exe");
    // The byte has to lie in the signed image. The signature block stays intact, so the expected
    // verdict is a digest mismatch and not a bad signature.
    Flip(changed, 0x400);
    const QString forged = SignedBy(*Trusted, "forged.exe");
    // Padding to an eight-byte boundary takes at most 7 bytes, so 16 bytes back from the end is
    // still in front of it.
    Flip(forged, SignatureBlockEnd(forged) - 16);
    const QString appended = SignedBy(*Trusted, "appended.exe");
    {
        // The inner scope closes the file, which puts the buffered bytes on disk before the file
        // is verified.
        QFile file(appended);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("hidden payload");
    }
    // The name ends in .exe, so only the content can give it away.
    const QString text = Path("setup.exe");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho not a program\n");
    }
    // The identifier stands in the signed data's list of algorithms, in the signed content's
    // digest and in the signer's information, in that order.
    const QString unknownInList = SignedBy(*Trusted, "unknown-list.exe");
    // Each copy has just one of the three places altered, so a check of one place cannot hide a
    // missing check of another.
    UnknownDigestAlgorithm(unknownInList, 0);
    const QString unknownForContent = SignedBy(*Trusted, "unknown-content.exe");
    UnknownDigestAlgorithm(unknownForContent, 1);
    const QString unknownForSigner = SignedBy(*Trusted, "unknown-signer.exe");
    UnknownDigestAlgorithm(unknownForSigner, 2);
    const QString mzOnly = Path("mz.exe");
    {
        QFile file(mzOnly);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // At 202 bytes the file is long enough for the header offset at 0x3C to be read; it is 0
        // and leads back to the "MZ", where no PE signature stands.
        file.write(QByteArray("MZ") + QByteArray(200, '\0'));
    }

    struct Case {
        const char *Name;
        QString File;
        QString Store;
        TrustVerdict Expected;
    };
    // The two Untrusted rows use intact signatures and differ only in why the chain fails: a
    // signer outside the given store, and a test authority that the system's store does not hold.
    const Case cases[] = {
        {"one changed byte", changed, Trusted->CertificateFile(), TrustVerdict::DigestMismatch},
        {"signature value changed", forged, Trusted->CertificateFile(), TrustVerdict::BadSignature},
        {"unsigned program", ztest::TinyProgram(), Trusted->CertificateFile(), TrustVerdict::NotSigned},
        {"authority not in the store", SignedBy(*Stranger, "stranger.exe"), Trusted->CertificateFile(),
         TrustVerdict::Untrusted},
        {"test authority against the system's store", SignedBy(*Trusted, "system.exe"), QString(),
         TrustVerdict::Untrusted},
        {"unknown digest algorithm in the signed data's list", unknownInList, Trusted->CertificateFile(),
         TrustVerdict::Malformed},
        {"unknown digest algorithm of the signed content", unknownForContent, Trusted->CertificateFile(),
         TrustVerdict::Malformed},
        {"unknown digest algorithm of the signer", unknownForSigner, Trusted->CertificateFile(),
         TrustVerdict::Malformed},
        {"bytes after the signature", appended, Trusted->CertificateFile(), TrustVerdict::Malformed},
        {"script, not a program", text, Trusted->CertificateFile(), TrustVerdict::NotProgram},
        {"DOS header without a PE header", mzOnly, Trusted->CertificateFile(), TrustVerdict::NotProgram},
        {"missing file", Path("absent.exe"), Trusted->CertificateFile(), TrustVerdict::Unreadable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Overrides the store chosen in SetUp for this row; an empty name selects the system's
        // store.
        plat::SetTrustedCertificatesFile(c.Store);
        EXPECT_EQ(plat::VerifyProgramSignature(c.File), c.Expected);
    }
}

} // namespace

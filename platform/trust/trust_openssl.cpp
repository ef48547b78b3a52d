/*
 * Decides whether a PE program file carries an Authenticode signature from an accepted signer, and
 * gives the outcome as a TrustVerdict. VerifyProgramSignature calls Verify, which finds the
 * certificate table through the PE headers, takes the PKCS#7 block out of it, compares the digest
 * named there with the file's own, and then checks the signature over that digest and the signer's
 * certificate chain. The order matters, since each step works on what the one before it has found
 * or bounded. The reading helpers return TrustVerdict::Trusted to mean "go on"; it becomes the
 * final answer only at the end of Verify. The name of the trusted certificates file is shared
 * between threads and guarded by gStoreLock.
 */
#include "platform/trust/trust.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QFile>
#include <QtEndian>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace plat {

namespace {

// Guards gTrustedCertificatesFile, which one thread may set while another is verifying. It is held
// just for the copy of the string, not while certificates are loaded.
std::mutex gStoreLock;
QString gTrustedCertificatesFile;

// Layout of the PE headers, as far as the signature needs it.
constexpr qint64 kDosHeaderSize = 64;
constexpr qint64 kPeOffsetField = 0x3C;
constexpr qint64 kCoffHeaderSize = 20;
constexpr quint16 kPe32Magic = 0x10B;
constexpr quint16 kPe32PlusMagic = 0x20B;
constexpr qint64 kCheckSumField = 64;          // within the optional header, both forms
constexpr int kCertificateTableEntry = 4;      // index among the data directories
constexpr quint16 kCertificateRevision = 0x0200;
constexpr quint16 kCertificatePkcsSignedData = 0x0002;
// The certificate table is read whole; a real one holds a few certificates.
constexpr quint32 kMaxCertificateTable = 8 * 1024 * 1024;

const char *const kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
const char *const kSpcPeImageDataOid = "1.3.6.1.4.1.311.2.1.15";

// Absolute file offsets that ReadPeLayout finds and ReadSignatureBlock and FileDigest rely on.
// They are complete only when ReadPeLayout returned Trusted; after an early return the later
// fields may still be 0.
struct PeLayout {
    qint64 FileSize = 0;
    qint64 CheckSumOffset = 0;
    qint64 CertificateEntryOffset = 0;
    qint64 CertificateTableOffset = 0;
    quint32 CertificateTableSize = 0;
};

// Does no bounds check: the caller must already hold sizeof(T) bytes at AOffset, which is why the
// callers fetch a block of known size with ReadAt first.
template <typename T> T ReadLE(const QByteArray &ABytes, qint64 AOffset)
{
    return qFromLittleEndian<T>(ABytes.constData() + AOffset);
}

// Reads exactly ASize bytes or fails, so that callers may index the result without checking its
// size again. The range is compared with the file size before the read, which keeps an offset or
// size taken from the file from causing a large allocation.
bool ReadAt(QFile &AFile, qint64 AOffset, qint64 ASize, QByteArray &AResult)
{
    if (AOffset < 0 || ASize < 0 || AOffset + ASize > AFile.size() || !AFile.seek(AOffset))
        return false;
    AResult = AFile.read(ASize);
    return AResult.size() == ASize;
}

// Follows the headers from the DOS header to the certificate table's directory entry. A file that
// is no PE image gives NotProgram, one without a table NotSigned, and a table in an unexpected
// place Malformed. Trusted says only that ALayout is filled in and consistent.
TrustVerdict ReadPeLayout(QFile &AFile, PeLayout &ALayout)
{
    ALayout.FileSize = AFile.size();
    QByteArray dos;
    if (!ReadAt(AFile, 0, kDosHeaderSize, dos) || dos[0] != 'M' || dos[1] != 'Z')
        return TrustVerdict::NotProgram;
    // Widened to qint64 so that the sums below cannot overflow, whatever 32-bit offset the file
    // gives.
    const qint64 pe = ReadLE<quint32>(dos, kPeOffsetField);
    QByteArray headers;
    // Reads the 4-byte signature, the COFF header and the 2-byte magic of the optional header in
    // one go, since the magic decides where the later fields lie.
    if (!ReadAt(AFile, pe, 4 + kCoffHeaderSize + 2, headers) || !headers.startsWith(QByteArray("PE\0\0", 4)))
        return TrustVerdict::NotProgram;
    const quint16 optionalSize = ReadLE<quint16>(headers, 4 + 16);
    const qint64 optional = pe + 4 + kCoffHeaderSize;
    const quint16 magic = ReadLE<quint16>(headers, 4 + kCoffHeaderSize);
    // The directory count sits at a different place in the two forms, as PE32+ has wider address
    // fields. With PE32 the directories start at 92 + 4 = 96 and the certificate entry at 96 + 8 *
    // 4 = 128; with PE32+ they start at 112 and the entry is at 144.
    qint64 countField = 0;
    if (magic == kPe32Magic)
        countField = 92;
    else if (magic == kPe32PlusMagic)
        countField = 108;
    else
        return TrustVerdict::NotProgram;
    const qint64 directories = countField + 4;
    const qint64 entry = directories + 8 * kCertificateTableEntry;
    QByteArray optionalHeader;
    if (optionalSize < directories || !ReadAt(AFile, optional, directories, optionalHeader))
        return TrustVerdict::NotProgram;
    ALayout.CheckSumOffset = optional + kCheckSumField;
    // Both the count of directories and the header's declared size must reach the entry. For PE32
    // that means a count of at least 5 and a size of at least 128 + 8 = 136; otherwise the bytes
    // there belong to something else, and the file counts as unsigned.
    if (ReadLE<quint32>(optionalHeader, countField) <= kCertificateTableEntry || optionalSize < entry + 8)
        return TrustVerdict::NotSigned;
    QByteArray certificateEntry;
    if (!ReadAt(AFile, optional + entry, 8, certificateEntry))
        return TrustVerdict::NotProgram;
    ALayout.CertificateEntryOffset = optional + entry;
    // Unlike the other directory entries, this one holds a file offset and not a virtual address,
    // so it can be used for seeking as it stands.
    ALayout.CertificateTableOffset = ReadLE<quint32>(certificateEntry, 0);
    ALayout.CertificateTableSize = ReadLE<quint32>(certificateEntry, 4);
    if (ALayout.CertificateTableOffset == 0 && ALayout.CertificateTableSize == 0)
        return TrustVerdict::NotSigned;
    // The table must lie behind the headers and end the file: bytes after it would be covered
    // neither by the digest nor by the signature.
    if (ALayout.CertificateTableOffset < ALayout.CertificateEntryOffset + 8
        || ALayout.CertificateTableSize < 8 || ALayout.CertificateTableSize > kMaxCertificateTable
        || ALayout.CertificateTableOffset + ALayout.CertificateTableSize != ALayout.FileSize)
        return TrustVerdict::Malformed;
    return TrustVerdict::Trusted;
}

// The first Authenticode entry of the certificate table: its PKCS#7 signed data.
TrustVerdict ReadSignatureBlock(QFile &AFile, const PeLayout &ALayout, QByteArray &ABlock)
{
    // The size was limited to kMaxCertificateTable by ReadPeLayout, so the table can be held in
    // memory.
    QByteArray table;
    if (!ReadAt(AFile, ALayout.CertificateTableOffset, ALayout.CertificateTableSize, table))
        return TrustVerdict::Unreadable;
    qint64 pos = 0;
    while (pos + 8 <= table.size()) {
        const quint32 length = ReadLE<quint32>(table, pos);
        // The length counts the entry's own 8-byte header. Refusing less than 8 keeps the
        // subtraction below from wrapping around and makes each round of the loop move forward.
        if (length < 8 || pos + length > table.size())
            return TrustVerdict::Malformed;
        if (ReadLE<quint16>(table, pos + 4) == kCertificateRevision
            && ReadLE<quint16>(table, pos + 6) == kCertificatePkcsSignedData) {
            ABlock = table.mid(pos + 8, length - 8);
            return TrustVerdict::Trusted;
        }
        // Entries start at multiples of 8, while their length is stored unpadded: after an entry
        // of length 1001 the next begins 1008 bytes further on. Entries of another revision or
        // type are passed over.
        pos += (length + 7) & ~quint32(7);
    }
    return TrustVerdict::NotSigned;
}

// The Authenticode digest: the whole file before the certificate table, leaving out the
// header's checksum and the certificate table's directory entry.
bool FileDigest(QFile &AFile, const PeLayout &ALayout, const EVP_MD *AMd, QByteArray &ADigest)
{
    struct Range { qint64 From, To; };
    // The gaps are the 4-byte checksum and the 8-byte directory entry, both of which change when a
    // signature is added. ReadPeLayout has made sure that the table starts behind the entry, so
    // the ranges are in file order and none has a negative length.
    const Range ranges[] = {
        {0, ALayout.CheckSumOffset},
        {ALayout.CheckSumOffset + 4, ALayout.CertificateEntryOffset},
        {ALayout.CertificateEntryOffset + 8, ALayout.CertificateTableOffset},
    };
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), AMd, nullptr) != 1)
        return false;
    std::vector<char> buffer(64 * 1024);
    for (const Range &range : ranges) {
        if (!AFile.seek(range.From))
            return false;
        for (qint64 left = range.To - range.From; left > 0;) {
            // A read may give fewer bytes than asked for, so the loop counts what arrived. Getting
            // nothing while bytes are still due is a failure; otherwise a shortened file would
            // yield a digest of only part of it.
            const qint64 got = AFile.read(buffer.data(), std::min<qint64>(left, qint64(buffer.size())));
            if (got <= 0 || EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(got)) != 1)
                return false;
            left -= got;
        }
    }
    unsigned int size = 0;
    // Sized for the largest digest first and cut to the real length afterwards, because the
    // comparison in Verify takes the length into account.
    ADigest.resize(EVP_MAX_MD_SIZE);
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(ADigest.data()), &size) != 1)
        return false;
    ADigest.resize(int(size));
    return true;
}

// The one list of digests for this file, used for the algorithms in the signed data and for the
// digest of the image alike. A missing algorithm is refused.
bool AcceptedDigest(const X509_ALGOR *AAlgorithm)
{
    if (!AAlgorithm)
        return false;
    switch (OBJ_obj2nid(AAlgorithm->algorithm)) {
    case NID_sha1:
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
        return true;
    default:
        return false;
    }
}

// Every digest algorithm that the signed data names, in its list and for each signer, is one we
// accept. The library's verification leaks memory when it meets one it does not know.
bool OnlyAcceptedDigests(PKCS7 *ASigned)
{
    // d.sign is a union member that has a meaning only for signed data, so Verify checks the
    // PKCS#7 type before it calls this.
    const STACK_OF(X509_ALGOR) *listed = ASigned->d.sign->md_algs;
    for (int i = 0; i < sk_X509_ALGOR_num(listed); ++i)
        if (!AcceptedDigest(sk_X509_ALGOR_value(listed, i)))
            return false;
    STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(ASigned);
    // Without a signer there is nothing to vouch for the content, so an empty signer list is
    // refused here and not taken as "all accepted".
    if (!signers || sk_PKCS7_SIGNER_INFO_num(signers) == 0)
        return false;
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i)
        if (!AcceptedDigest(sk_PKCS7_SIGNER_INFO_value(signers, i)->digest_alg))
            return false;
    return true;
}

bool IsOid(const ASN1_OBJECT *AObject, const char *AOid)
{
    // The argument 1 makes OpenSSL take the text as a dotted number only, so the Authenticode
    // identifiers need not be registered with the library under a name.
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(OBJ_txt2obj(AOid, 1), ASN1_OBJECT_free);
    return AObject && oid && OBJ_cmp(AObject, oid.get()) == 0;
}

// Steps into a DER SEQUENCE: APos moves to its content, AEnd is set to the content's end.
bool EnterSequence(const unsigned char *&APos, const unsigned char *ALimit, const unsigned char *&AEnd)
{
    long length = 0;
    int tag = 0, cls = 0;
    const int flags = ASN1_get_object(&APos, &length, &tag, &cls, ALimit - APos);
    // ASN1_get_object reports an error, such as a length that runs past the limit, by bit 0x80 of
    // its result; the other outputs mean something only when that bit is clear.
    if ((flags & 0x80) || !(flags & V_ASN1_CONSTRUCTED) || tag != V_ASN1_SEQUENCE || cls != V_ASN1_UNIVERSAL)
        return false;
    AEnd = APos + length;
    return AEnd <= ALimit;
}

// The signed content of an Authenticode signature (SpcIndirectDataContent): the digest
// algorithm and the digest of the PE image. AContent is the DER content that the signer's
// message digest covers: the SEQUENCE's value without its tag and length.
struct SignedContent {
    // Points into the PKCS7 object that was parsed, without owning anything, so that object must
    // outlive this struct. Digest, by contrast, is a copy.
    const unsigned char *Content = nullptr;
    long ContentSize = 0;
    const EVP_MD *Md = nullptr;
    QByteArray Digest;
};

// Steps through the structure with one cursor, pos, and bounds each part by the end of the
// SEQUENCE around it. False means that the content is not the digest of a PE image in an accepted
// algorithm.
bool ParseIndirectData(PKCS7 *ASigned, SignedContent &AResult)
{
    PKCS7 *inner = ASigned->d.sign->contents;
    if (!inner || !IsOid(inner->type, kSpcIndirectDataOid) || !inner->d.other
        || inner->d.other->type != V_ASN1_SEQUENCE)
        return false;
    const ASN1_STRING *der = inner->d.other->value.sequence;
    const unsigned char *pos = der->data;
    const unsigned char *end = nullptr;
    if (!EnterSequence(pos, der->data + der->length, end))
        return false;
    // Taken before pos moves on, since the signature check needs the whole content and not just
    // the digest.
    AResult.Content = pos;
    AResult.ContentSize = end - pos;

    // data: SpcAttributeTypeAndOptionalValue, whose type says that a PE image was signed.
    const unsigned char *dataEnd = nullptr;
    if (!EnterSequence(pos, end, dataEnd))
        return false;
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> type(
        d2i_ASN1_OBJECT(nullptr, &pos, dataEnd - pos), ASN1_OBJECT_free);
    if (!IsOid(type.get(), kSpcPeImageDataOid))
        return false;
    // Jumps over whatever follows the type within the data part; only the type matters here.
    pos = dataEnd;

    // messageDigest: DigestInfo.
    const unsigned char *digestEnd = nullptr;
    if (!EnterSequence(pos, end, digestEnd))
        return false;
    // Each d2i call moves pos past what it has read, so the algorithm must be parsed before the
    // digest. A failure of either gives null and is caught by the joint check below.
    std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> algorithm(
        d2i_X509_ALGOR(nullptr, &pos, digestEnd - pos), X509_ALGOR_free);
    std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> digest(
        d2i_ASN1_OCTET_STRING(nullptr, &pos, digestEnd - pos), ASN1_OCTET_STRING_free);
    if (!algorithm || !digest)
        return false;
    if (!AcceptedDigest(algorithm.get()))
        return false;
    AResult.Md = EVP_get_digestbyobj(algorithm->algorithm);
    AResult.Digest = QByteArray(reinterpret_cast<const char *>(digest->data), digest->length);
    return AResult.Md != nullptr;
}

using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// Builds a new store for each verification, so a changed file name takes effect at the next one.
// An empty name selects OpenSSL's default locations. The result is null when the store cannot be
// created or loaded, which Verify turns into Untrusted.
StorePtr TrustStore()
{
    StorePtr store(X509_STORE_new(), X509_STORE_free);
    const QString file = TrustedCertificatesFile();
    if (!store)
        return store;
    const bool loaded = file.isEmpty() ? X509_STORE_set_default_paths(store.get()) == 1
                                       : X509_STORE_load_file(store.get(), QFile::encodeName(file).constData()) == 1;
    if (!loaded)
        store.reset();
    return store;
}

// Checks who signed; that the signature itself holds must have been shown by PKCS7_verify. Exactly
// one signer is required, so that the verdict rests on a single certificate.
bool ChainsToTrustedAuthority(PKCS7 *ASigned, X509_STORE *AStore)
{
    // PKCS7_get0_signers gives a new stack of borrowed certificates, so the deleter frees the
    // stack alone; the certificates belong to ASigned.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> signers(
        PKCS7_get0_signers(ASigned, nullptr, 0), [](STACK_OF(X509) *s) { sk_X509_free(s); });
    if (!signers || sk_X509_num(signers.get()) != 1)
        return false;
    X509 *signer = sk_X509_value(signers.get(), 0);
    // A certificate that names its uses must name code signing.
    X509_check_purpose(signer, -1, 0);
    if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
        return false;
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
    // The certificates that came with the signature serve only to fill in the chain between the
    // signer and a certificate in AStore. No time is set on the context, so validity periods are
    // judged by the current time.
    if (!ctx || X509_STORE_CTX_init(ctx.get(), AStore, signer, ASigned->d.sign->cert) != 1)
        return false;
    return X509_verify_cert(ctx.get()) == 1;
}

} // namespace

// An empty name goes back to OpenSSL's default locations. A verification that has already fetched
// the name carries on with the old one.
void SetTrustedCertificatesFile(const QString &AFileName)
{
    std::lock_guard<std::mutex> lock(gStoreLock);
    gTrustedCertificatesFile = AFileName;
}

QString TrustedCertificatesFile()
{
    std::lock_guard<std::mutex> lock(gStoreLock);
    return gTrustedCertificatesFile;
}

namespace {

// Returns at the first step that fails, so the verdict names the earliest problem: a changed file
// whose signer is also unknown gives DigestMismatch, not Untrusted.
TrustVerdict Verify(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return TrustVerdict::Unreadable;
    PeLayout layout;
    if (const TrustVerdict verdict = ReadPeLayout(file, layout); verdict != TrustVerdict::Trusted)
        return verdict;
    QByteArray block;
    if (const TrustVerdict verdict = ReadSignatureBlock(file, layout, block); verdict != TrustVerdict::Trusted)
        return verdict;

    // d2i_PKCS7 moves the pointer it is given, hence a separate variable. The parsed object owns
    // its data, but content below points into it, so signature is declared first and destroyed
    // last.
    const unsigned char *der = reinterpret_cast<const unsigned char *>(block.constData());
    std::unique_ptr<PKCS7, decltype(&PKCS7_free)> signature(d2i_PKCS7(nullptr, &der, block.size()), PKCS7_free);
    if (!signature || !PKCS7_type_is_signed(signature.get()))
        return TrustVerdict::Malformed;
    SignedContent content;
    if (!OnlyAcceptedDigests(signature.get()) || !ParseIndirectData(signature.get(), content))
        return TrustVerdict::Malformed;

    QByteArray digest;
    if (!FileDigest(file, layout, content.Md, digest))
        return TrustVerdict::Unreadable;
    // This ties the file to the signed content, while PKCS7_verify below ties that content to the
    // signer's key. Neither is enough alone: a genuine signature moved to another program fails
    // here, and a digest rewritten to suit a changed program fails there.
    if (digest != content.Digest)
        return TrustVerdict::DigestMismatch;

    StorePtr store = TrustStore();
    if (!store)
        return TrustVerdict::Untrusted;
    // The chain is checked apart, below, since the S/MIME purpose that PKCS7_verify would
    // demand of the signer does not fit a code-signing certificate.
    std::unique_ptr<BIO, decltype(&BIO_free)> signedData(
        BIO_new_mem_buf(content.Content, int(content.ContentSize)), BIO_free);
    // The content goes in through a BIO because the signer's message digest covers the SEQUENCE's
    // value without its tag and length. PKCS7_NOVERIFY leaves out the chain check but not the
    // signature check, and PKCS7_BINARY keeps the bytes from being converted as text.
    if (!signedData
        || PKCS7_verify(signature.get(), nullptr, store.get(), signedData.get(), nullptr,
                        PKCS7_NOVERIFY | PKCS7_BINARY) != 1)
        return TrustVerdict::BadSignature;
    return ChainsToTrustedAuthority(signature.get(), store.get()) ? TrustVerdict::Trusted : TrustVerdict::Untrusted;
}

} // namespace

// Wraps Verify so that the queue is cleared in one place for all of its returns, and after its
// OpenSSL objects have been released.
TrustVerdict VerifyProgramSignature(const QString &AFileName)
{
    const TrustVerdict verdict = Verify(AFileName);
    // Refusals leave their reasons in the thread's error queue; later OpenSSL users must not see them.
    ERR_clear_error();
    return verdict;
}

} // namespace plat

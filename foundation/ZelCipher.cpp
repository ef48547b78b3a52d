/*
 * Enciphers texts to printable Base64 and back, and holds the digest and block ciphers this rests
 * on. CryptStringWithKey digests a key text to 16 bytes, and CryptBytes then runs AES and Base64,
 * in reverse order when deciphering. The digest absorbs bytes into a 256-byte buffer and four key
 * words, then uses those words as the key of the mixing cipher that scrambles the buffer. Contexts
 * must be initialised before use. Failures travel as exceptions up to CryptStringWithKey, which
 * turns them into a return value.
 */
#include "foundation/ZelCipher.h"

#include <algorithm>
#include <cstring>

#include <openssl/evp.h>

#include "foundation/AnsiCodePage.h"
#include "ZelCipherKey.h"
#include "foundation/ZelUtils.h"

// ---------------------------------------------------------------------------------------------
// Cipher constants. Every party that enciphers or deciphers the system's stored texts must use
// these exact values. testing/cipher/cipher_kat.py reads them from here for its own, separate
// implementation, which produced the known-answer vectors the tests check.
namespace {

// Starting content of the digest buffer. Input is XORed over it, so even empty input leaves 256
// bytes for the final encipherment.
constexpr std::uint8_t kDigestInitialBuffer[256] = {
    0x81, 0x25, 0x3C, 0x20, 0x57, 0x1A, 0x2A, 0xD4, 0x1D, 0x36, 0xB8, 0x9C, 0x16, 0x5F, 0x41, 0x10,
    0xD5, 0x21, 0x53, 0x77, 0x68, 0x63, 0x00, 0x05, 0x58, 0xF9, 0xCD, 0x97, 0x71, 0xCF, 0xE1, 0x7E,
    0x71, 0x53, 0x24, 0x25, 0x76, 0xD3, 0x79, 0x16, 0xA8, 0xB3, 0xD2, 0xB9, 0x70, 0x2D, 0x6D, 0xA8,
    0x78, 0x1C, 0x29, 0x3B, 0x65, 0xF2, 0x1E, 0xE6, 0xED, 0x1E, 0x92, 0xFE, 0x9F, 0x80, 0xDF, 0xE5,
    0x4E, 0x37, 0x28, 0xD1, 0x5A, 0xD4, 0x48, 0x5E, 0x55, 0x16, 0x4C, 0xA4, 0xED, 0x04, 0x0C, 0xF2,
    0x55, 0x12, 0xCF, 0x37, 0xBC, 0x09, 0xA0, 0x74, 0x3C, 0xB9, 0x44, 0x38, 0x3B, 0x43, 0x24, 0xAE,
    0x43, 0x3B, 0x88, 0xAA, 0xD5, 0x8A, 0x45, 0xE3, 0x4D, 0x13, 0xBE, 0x44, 0xEC, 0xE3, 0xCD, 0x13,
    0x26, 0x48, 0xB1, 0x11, 0xC5, 0x06, 0x1E, 0xDA, 0xC7, 0x48, 0xAC, 0x4B, 0xB3, 0x80, 0x5D, 0x4D,
    0x53, 0x7B, 0x82, 0x5B, 0xD9, 0x64, 0x2E, 0x6A, 0xEB, 0xC3, 0x7A, 0x62, 0xD7, 0xCE, 0x00, 0x0D,
    0xEB, 0xF1, 0x76, 0xC6, 0x96, 0xA1, 0x88, 0x4F, 0x07, 0xEF, 0xAD, 0x80, 0xA3, 0x8C, 0x4E, 0xE5,
    0xCD, 0x2E, 0xCF, 0x5C, 0xC6, 0xC1, 0x30, 0xB5, 0x71, 0x0D, 0xCB, 0x0F, 0x41, 0x89, 0x04, 0x8D,
    0x43, 0x4F, 0xA4, 0xE2, 0x16, 0x79, 0x87, 0xAA, 0xB7, 0x6E, 0x2F, 0xE1, 0x49, 0x46, 0x84, 0x22,
    0xA4, 0x0B, 0x71, 0x37, 0x2B, 0xA1, 0x41, 0x70, 0x80, 0x35, 0x78, 0x5F, 0xDC, 0x3A, 0x67, 0xD8,
    0xD9, 0x11, 0xFA, 0x3B, 0x0B, 0x9C, 0x88, 0x6B, 0xEB, 0x26, 0x9A, 0x4E, 0x1A, 0x0C, 0xCC, 0x01,
    0x9D, 0x1D, 0x99, 0x33, 0xD7, 0x19, 0x2E, 0xC0, 0x54, 0x51, 0xBC, 0xFA, 0xBA, 0x4C, 0x30, 0xC9,
    0x3A, 0xC0, 0x7C, 0x98, 0xF3, 0x2F, 0x68, 0x38, 0xA9, 0x50, 0x8A, 0xB6, 0x40, 0x07, 0xBD, 0xA1,
};
constexpr std::uint32_t kDigestInitialKeyWord = 0xA2A5A26Bu;
constexpr std::uint8_t kDigestPadding[8] = {0xC2, 0x92, 0x63, 0xB7, 0xC7, 0x0A, 0x9E, 0xAB};
constexpr std::uint32_t kMixSalt[4] = {0x5F93FAFBu, 0x28EF8A87u, 0x32EFF6D5u, 0x66364B12u};

} // namespace
// ---------------------------------------------------------------------------------------------

TCipherProgressHook CipherProgressHook;
// Input bytes between progress reports. Streams move in 16-byte blocks, so from position 0 a value
// of 64 reports after every fourth block; zero or less leaves only the report at the end.
std::int32_t CipherProgressInterval = 64;

namespace {

// Words are little-endian whatever the machine's own byte order, so digests agree between
// platforms.
std::uint32_t LoadWord(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

void StoreWord(std::uint8_t *p, std::uint32_t AValue)
{
    p[0] = std::uint8_t(AValue);
    p[1] = std::uint8_t(AValue >> 8);
    p[2] = std::uint8_t(AValue >> 16);
    p[3] = std::uint8_t(AValue >> 24);
}

} // namespace

// Each step works on the results of the one before, and additions wrap at 32 bits. The order, the
// shifts and the word each shift reads all decide the outcome. The digest and the round function
// both depend on it, so a changed step would yield other keys and leave stored texts unreadable.
void MixWords4(std::uint32_t &A, std::uint32_t &B, std::uint32_t &C, std::uint32_t &D)
{
    A += D; D += A; A ^= A >> 7;
    B += A; A += B; B ^= B << 13;
    C += B; B += C; C ^= C >> 17;
    D += C; C += D; D ^= D << 9;
    A += D; D += A; A ^= A >> 3;
    B += A; A += B; B ^= B << 7;
    C += B; B += C; C ^= D >> 15;
    D += C; C += D; D ^= D << 11;
}

void MixWords8(std::uint32_t &a, std::uint32_t &b, std::uint32_t &c, std::uint32_t &d,
               std::uint32_t &e, std::uint32_t &f, std::uint32_t &g, std::uint32_t &h)
{
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
}

// AKey must hold 16 bytes. All sixteen subkeys are computed whatever ARounds is, each group of
// four from the same key with its own salt; the block routine then uses the first Rounds of them.
TMixCipherContext MixCipherInit(const std::uint8_t *AKey, int ARounds, bool AEncipher)
{
    TMixCipherContext ctx;
    ctx.Encipher = AEncipher;
    ctx.Rounds = std::clamp(ARounds, 4, 16);
    const std::uint32_t k0 = LoadWord(AKey), k1 = LoadWord(AKey + 4), k2 = LoadWord(AKey + 8), k3 = LoadWord(AKey + 12);
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t s = kMixSalt[k];
        std::uint32_t a = k0, b = s, c = k1, d = s, e = k2, f = s, g = k3, h = s;
        for (int i = 0; i < 8; ++i)
            MixWords8(a, b, c, d, e, f, g, h);
        ctx.SubKeys[4 * k] = {a, b};
        ctx.SubKeys[4 * k + 1] = {c, d};
        ctx.SubKeys[4 * k + 2] = {e, f};
        ctx.SubKeys[4 * k + 3] = {g, h};
    }
    // Deciphering is the same block routine with the subkeys in reverse. Only the used part is
    // turned round: with 8 rounds, subkey 7 comes first and 8 to 15 stay where they are.
    if (!AEncipher)
        std::reverse(ctx.SubKeys.begin(), ctx.SubKeys.begin() + ctx.Rounds);
    return ctx;
}

// A Feistel network on two 8-byte halves: one half, mixed with a subkey, is XORed into the other,
// and the halves change places. XOR undoes itself, so the mixing never has to be inverted.
void MixCipherBlock(const TMixCipherContext &AContext, std::uint8_t *ABlock)
{
    std::uint32_t r0 = LoadWord(ABlock), r1 = LoadWord(ABlock + 4);
    std::uint32_t l0 = LoadWord(ABlock + 8), l1 = LoadWord(ABlock + 12);
    for (int r = 0; r < AContext.Rounds; ++r) {
        std::uint32_t a = r0, b = AContext.SubKeys[r][0], c = r1, d = AContext.SubKeys[r][1];
        MixWords4(a, b, c, d);
        std::swap(a, c);
        std::swap(b, d);
        MixWords4(a, b, c, d);
        const std::uint32_t n0 = l0 ^ a ^ b, n1 = l1 ^ c ^ d;
        l0 = r0;
        l1 = r1;
        r0 = n0;
        r1 = n1;
    }
    // The halves go back crossed: r was loaded from the first 8 bytes, but l is stored there. This
    // cancels the swap of the last round; without it, a run with reversed subkeys would not
    // restore the block.
    StoreWord(ABlock, l0);
    StoreWord(ABlock + 4, l1);
    StoreWord(ABlock + 8, r0);
    StoreWord(ABlock + 12, r1);
}

void KeyDigestInit(TKeyDigestContext &AContext)
{
    AContext.BufferPosition = 0;
    std::copy(std::begin(kDigestInitialBuffer), std::end(kDigestInitialBuffer), AContext.Buffer.begin());
    AContext.KeyPosition = 0;
    AContext.KeyWords.fill(kDigestInitialKeyWord);
}

// Both positions live in the context, so input may arrive in pieces of any size with the same
// result. After 256 bytes the buffer position wraps, and further bytes are XORed over the first
// ones.
void KeyDigestUpdate(TKeyDigestContext &AContext, const std::uint8_t *ABytes, std::int64_t ACount)
{
    for (std::int64_t i = 0; i < ACount; ++i) {
        const std::uint8_t x = ABytes[i];
        AContext.Buffer[AContext.BufferPosition] ^= x;
        AContext.BufferPosition = (AContext.BufferPosition + 1) & 0xFF;
        const int kp = AContext.KeyPosition;
        // Only words 0 and 1 take input directly, lowest byte first: the byte at key position 5
        // goes to bits 8 to 15 of word 1. The mixing after every eighth byte carries it into the
        // other words.
        AContext.KeyWords[kp / 4] ^= std::uint32_t(x) << (8 * (kp % 4));
        if (++AContext.KeyPosition == 8) {
            auto &k = AContext.KeyWords;
            std::uint32_t a = k[3], b = k[2], c = k[1], d = k[0];
            for (int n = 0; n < 4; ++n)
                MixWords4(a, b, c, d);
            k = {a, b, c, d};
            AContext.KeyPosition = 0;
        }
    }
}

QByteArray KeyDigestFinal(TKeyDigestContext &AContext, int ADigestSize)
{
    // Completes the open group: after 11 bytes KeyPosition is 3 and five padding bytes follow; at
    // 0 a whole group of eight is added. Either way the last input is mixed before the words
    // become a key.
    KeyDigestUpdate(AContext, kDigestPadding, 8 - AContext.KeyPosition);
    std::uint8_t key[16];
    for (int i = 0; i < 4; ++i)
        StoreWord(key + 4 * i, AContext.KeyWords[i]);
    const TMixCipherContext mix = MixCipherInit(key, 8, true);
    for (int block = 0; block < 16; ++block)
        MixCipherBlock(mix, AContext.Buffer.data() + 16 * block);
    // A smaller digest is a prefix of a larger one. The buffer now holds cipher output, so the
    // context needs KeyDigestInit before another use.
    const int size = std::clamp(ADigestSize, 0, 256);
    return QByteArray(reinterpret_cast<const char *>(AContext.Buffer.data()), size);
}

QByteArray KeyDigest(const QByteArray &ABytes, int ADigestSize)
{
    TKeyDigestContext ctx;
    KeyDigestInit(ctx);
    KeyDigestUpdate(ctx, reinterpret_cast<const std::uint8_t *>(ABytes.constData()), ABytes.size());
    return KeyDigestFinal(ctx, ADigestSize);
}

// --- AES ---

struct TAesEngine {
    EVP_CIPHER_CTX *Ctx = nullptr;
    // Runs when the last copy of the TAesContext goes. Freeing null is allowed, so a failed
    // allocation needs no case of its own.
    ~TAesEngine() { EVP_CIPHER_CTX_free(Ctx); }
};

TAesContext AesInit(const std::uint8_t *AKey, int AKeySize, bool AEncipher)
{
    // Sizes of 16, 24 and 32 bytes select AES-128, AES-192 and AES-256; 20 gives 5 words and an
    // exception. A key under 16 bytes is filled up with zeros, and bytes past 32 are ignored.
    const int words = std::clamp(AKeySize / 4, 4, 8);
    const EVP_CIPHER *cipher = words == 4 ? EVP_aes_128_ecb() : words == 6 ? EVP_aes_192_ecb()
                             : words == 8 ? EVP_aes_256_ecb() : nullptr;
    if (!cipher)
        throw ECipherException(QStringLiteral("Unsupported key size"));
    std::uint8_t key[32] = {};
    std::memcpy(key, AKey, size_t(std::clamp(AKeySize, 0, 4 * words)));

    TAesContext ctx;
    ctx.Encipher = AEncipher;
    ctx.Rounds = words + 6;
    ctx.Engine = std::make_shared<TAesEngine>();
    ctx.Engine->Ctx = EVP_CIPHER_CTX_new();
    // Padding is off because AesCryptStream marks the length itself. Left on, OpenSSL would hold
    // back a deciphered block and AesBlock would not get its 16 bytes.
    if (!ctx.Engine->Ctx || EVP_CipherInit_ex(ctx.Engine->Ctx, cipher, nullptr, key, nullptr, AEncipher ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.Engine->Ctx, 0) != 1)
        throw ECipherException(QStringLiteral("AES initialisation failed"));
    return ctx;
}

// Copies of a context share one OpenSSL context, so two threads must not use them at once. Going
// through out leaves ABlock as it was when the call fails.
void AesBlock(const TAesContext &AContext, std::uint8_t *ABlock)
{
    std::uint8_t out[16];
    int len = 0;
    if (!AContext.Engine || EVP_CipherUpdate(AContext.Engine->Ctx, out, &len, ABlock, 16) != 1 || len != 16)
        throw ECipherException(QStringLiteral("AES block failed"));
    std::memcpy(ABlock, out, 16);
}

// --- Streams ---

namespace {

const QString kInvalidFormat = QStringLiteral("Invalid file format");

void ReadExactly(TStream &AStream, void *ABuffer, std::int64_t ACount)
{
    if (AStream.Read(ABuffer, ACount) != ACount)
        throw ECipherException(kInvalidFormat);
}

void ReportProgress(const TStream &AInput, bool AOnInterval)
{
    if (!CipherProgressHook)
        return;
    const std::int64_t pos = AInput.Position();
    if (AOnInterval && (CipherProgressInterval <= 0 || pos % CipherProgressInterval != 0))
        return;
    CipherProgressHook(std::int32_t(pos), std::int32_t(AInput.Size()));
}

} // namespace

// Works from the input's current position to its end. Output is written along the way, so when the
// last block proves invalid the earlier ones are already in AOutput.
void AesCryptStream(TStream &AInput, TStream &AOutput, const std::uint8_t *AKey, int AKeySize, bool AEncipher)
{
    const TAesContext ctx = AesInit(AKey, AKeySize, AEncipher);
    const std::int64_t total = AInput.Size() - AInput.Position();
    const std::int64_t n = total / 16;
    std::uint8_t block[16];

    // Deciphering stops one block early, since the last block carries the length byte.
    for (std::int64_t i = 0; i < (AEncipher ? n : n - 1); ++i) {
        ReadExactly(AInput, block, 16);
        AesBlock(ctx, block);
        AOutput.Write(block, 16);
        ReportProgress(AInput, true);
    }

    if (AEncipher) {
        // A closing block is written even when nothing is left over: m bytes, zeros, and m itself
        // in byte 15. So 20 bytes become 32, and 32 become 48 with m = 0.
        const int m = int(total % 16);
        std::memset(block, 0, 16);
        ReadExactly(AInput, block, m);
        block[15] = std::uint8_t(m);
        AesBlock(ctx, block);
        AOutput.Write(block, 16);
    } else {
        // Input shorter than one block fails at this read. The encipherer stores 0 to 15 in the
        // last byte, so a larger value is a format error.
        ReadExactly(AInput, block, 16);
        AesBlock(ctx, block);
        const int m = block[15];
        if (m > 15)
            throw ECipherException(kInvalidFormat);
        AOutput.Write(block, m);
    }
    ReportProgress(AInput, false);
}

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a character between "+" and "z"; the others of that range ("=" too) are 127.
int Base64Value(char AChar)
{
    if (AChar >= 'A' && AChar <= 'Z')
        return AChar - 'A';
    if (AChar >= 'a' && AChar <= 'z')
        return AChar - 'a' + 26;
    if (AChar >= '0' && AChar <= '9')
        return AChar - '0' + 52;
    if (AChar == '+')
        return 62;
    if (AChar == '/')
        return 63;
    return 127;
}

} // namespace

void Base64EncodeStream(TStream &AInput, TStream &AOutput)
{
    // 45 bytes make 60 characters, and 45 divides by 3, so "=" appears only in the last chunk. A
    // shorter read is taken as the end of the input.
    std::uint8_t in[45];
    char out[60];
    for (;;) {
        const std::int64_t got = AInput.Read(in, 45);
        if (got <= 0)
            break;
        int o = 0;
        for (std::int64_t i = 0; i < got; i += 3) {
            const int rest = int(std::min<std::int64_t>(3, got - i));
            // Joins up to three bytes into 24 bits and cuts them into 6-bit values: the single
            // byte 0x4D becomes 0x4D0000, then 19 and 16, and so "TQ==".
            const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (rest > 1 ? std::uint32_t(in[i + 1]) << 8 : 0)
                                  | (rest > 2 ? std::uint32_t(in[i + 2]) : 0);
            out[o++] = kBase64Alphabet[(v >> 18) & 63];
            out[o++] = kBase64Alphabet[(v >> 12) & 63];
            out[o++] = rest > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
            out[o++] = rest > 2 ? kBase64Alphabet[v & 63] : '=';
        }
        AOutput.Write(out, o);
        if (got < 45)
            break;
    }
}

void Base64DecodeStream(TStream &AInput, TStream &AOutput)
{
    // 88 characters give 66 bytes, and 88 divides by 4, so a full read never splits a group. Line
    // breaks are refused, as their codes lie below "+".
    char in[88];
    std::uint8_t out[66];
    for (;;) {
        const std::int64_t got = AInput.Read(in, 88);
        if (got <= 0)
            break;
        if (got % 4 != 0)
            throw Exception(QStringLiteral("Invalid Base64 Character"));
        int o = 0;
        for (std::int64_t i = 0; i < got; i += 4) {
            int c[4];
            for (int j = 0; j < 4; ++j) {
                const char ch = in[i + j];
                if (ch < '+' || ch > 'z')
                    throw Exception(QStringLiteral("Invalid Base64 Character"));
                c[j] = Base64Value(ch);
            }
            // Reverses the encoder: "TQ==" gives 19 and 16, and (19 << 2) | (16 >> 4) is 77, or
            // 0x4D. An "=" in third or fourth place ends the group before its 127 is used.
            out[o++] = std::uint8_t((c[0] << 2) | (c[1] >> 4));
            if (in[i + 2] == '=')
                continue;
            out[o++] = std::uint8_t((c[1] << 4) | (c[2] >> 2));
            if (in[i + 3] == '=')
                continue;
            out[o++] = std::uint8_t((c[2] << 6) | c[3]);
        }
        AOutput.Write(out, o);
        if (got < 88)
            break;
    }
}

QByteArray CryptBytes(const QByteArray &ABytes, const std::uint8_t *AKey, int AKeySize, bool AEncipher)
{
    TMemoryStream input(ABytes);
    TMemoryStream middle;
    TMemoryStream output;
    if (AEncipher) {
        AesCryptStream(input, middle, AKey, AKeySize, true);
        // The next stage reads from the current position, so middle is rewound between writing and
        // reading.
        middle.SetPosition(0);
        Base64EncodeStream(middle, output);
    } else {
        Base64DecodeStream(input, middle);
        middle.SetPosition(0);
        AesCryptStream(middle, output, AKey, AKeySize, false);
    }
    return output.Data();
}

// --- String routines of ZelUtils ---

namespace {

// Works character by character, so the length never changes, whereas QString::toUpper turns "ß"
// into "SS".
QString UpperCase(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result)
        c = c.toUpper();
    return result;
}

} // namespace

// When deciphering fails, the input comes back unchanged, which lets a text stored in plain form
// through: "hello" has 5 characters, not a multiple of 4, and is returned as it is.
QString CryptStringWithKey(const QString &AText, bool AEncipher, bool AUpperCase, const QString &AKey)
{
    if (AText.isEmpty())
        return AText;
    try {
        const QByteArray key = KeyDigest(StringToAnsi(AKey), 16);
        const QString source = (AEncipher && AUpperCase) ? UpperCase(AText) : AText;
        const QByteArray bytes = CryptBytes(StringToAnsi(source), reinterpret_cast<const std::uint8_t *>(key.constData()),
                                            16, AEncipher);
        const QString result = AnsiToString(bytes);
        // Cipher text is longer than its plain text: 10 bytes make one 16-byte block and 24
        // characters. A result longer than the input is therefore discarded.
        if (!AEncipher && AText.size() < result.size())
            return AText;
        return result;
    } catch (...) {
        // A failed encipherment must never pass the plain text off as cipher text.
        return AEncipher ? QString() : AText;
    }
}

// Texts enciphered with the built-in key can be read only while that constant stays the same.
QString CryptString(const QString &AText, bool AEncipher, bool AUpperCase)
{
    return CryptStringWithKey(AText, AEncipher, AUpperCase, QString::fromLatin1(ZEL_CIPHER_KEY));
}

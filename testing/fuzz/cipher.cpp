// The stored-text cipher: deciphering a "Setup.ini" value, the block layout and its Base64.
// Properties: deciphering never fails on any text; what is enciphered deciphers back to the
// same text; Base64 and the block layout give back what they were given, and what they accept
// from outside survives a second round.

#include <cstdint>

#include "foundation/AnsiCodePage.h"
#include "foundation/Classes.h"
#include "foundation/ZelCipher.h"
#include "foundation/ZelUtils.h"
#include "testing/fuzz/FuzzSupport.h"

namespace {

const QString kKey = QStringLiteral("{01234567-89AB-CDEF-0123-456789ABCDEF}");
const std::uint8_t kAesKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

QByteArray Base64(const QByteArray &ABytes, bool AEncode)
{
    TMemoryStream in(ABytes);
    TMemoryStream out;
    if (AEncode)
        Base64EncodeStream(in, out);
    else
        Base64DecodeStream(in, out);
    return out.Data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const int mode = AData[0] % 4;
    const QByteArray bytes = fuzz::Bytes(AData + 1, ASize - 1);

    switch (mode) {
    case 0: {
        // A value as "Setup.ini" holds it: deciphering gives the text or the input itself.
        const QString text = AnsiToString(bytes);
        const QString plain = CryptStringWithKey(text, false, false, kKey);
        fuzz::Check(plain == text || plain.size() <= text.size(), "deciphered text is no longer than its input");
        break;
    }
    case 1: {
        // Any text the code page can hold comes back from its cipher text.
        const QString text = AnsiToString(bytes);
        const QString cipher = CryptStringWithKey(text, true, false, kKey);
        fuzz::Check(text.isEmpty() || !cipher.isEmpty(), "enciphering a text gives cipher text");
        fuzz::Check(CryptStringWithKey(cipher, false, false, kKey) == text, "cipher round trip", text);
        break;
    }
    case 2: {
        fuzz::Check(Base64(Base64(bytes, true), false) == bytes, "Base64 round trip");
        QByteArray decoded;
        try {
            decoded = Base64(bytes, false);
        } catch (const Exception &) {
            break;
        }
        fuzz::Check(Base64(Base64(decoded, true), false) == decoded, "Base64 of decoded input");
        break;
    }
    case 3: {
        fuzz::Check(CryptBytes(CryptBytes(bytes, kAesKey, 16, true), kAesKey, 16, false) == bytes, "block layout round trip");
        QByteArray plain;
        try {
            plain = CryptBytes(bytes, kAesKey, 16, false);
        } catch (const Exception &) {
            break;
        }
        fuzz::Check(plain.size() <= bytes.size(), "plain text is shorter than its cipher text");
        fuzz::Check(CryptBytes(CryptBytes(plain, kAesKey, 16, true), kAesKey, 16, false) == plain,
                    "accepted cipher text's plain text round trip");
        break;
    }
    }
    return 0;
}

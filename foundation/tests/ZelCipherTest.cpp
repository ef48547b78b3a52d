/*
 * Tests the cipher helpers from the bottom up: single AES blocks, the padded block stream, Base64,
 * and finally the string functions built for storing text. The helpers below wrap the stream calls
 * so that tests can work on byte arrays. Raw block access lets a test look at padding that the
 * stream removes, and a file of known answers fixes results that a round trip alone could not
 * prove. The progress observer is global state, so tests that set it hold a guard that resets it.
 */
#include <cstring>
#include <vector>

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include "foundation/AnsiCodePage.h"
#include "foundation/ZelCipher.h"
#include "foundation/ZelUtils.h"

namespace {

const QString kTestKey = QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}");

// The pointer is good only while the byte array lives and is not modified.
const std::uint8_t *U8(const QByteArray &ABytes) { return reinterpret_cast<const std::uint8_t *>(ABytes.constData()); }

QByteArray EncipherStream(const QByteArray &AInput, const QByteArray &AKey)
{
    TMemoryStream in(AInput), out;
    AesCryptStream(in, out, U8(AKey), AKey.size(), true);
    return out.Data();
}

QByteArray DecipherStream(const QByteArray &AInput, const QByteArray &AKey)
{
    TMemoryStream in(AInput), out;
    AesCryptStream(in, out, U8(AKey), AKey.size(), false);
    return out.Data();
}

// Transforms the blocks one by one with no link between them. ABlocks is a private copy, so the
// caller's bytes stay as they were. Its size must be a multiple of 16, or the last call would run
// past the end.
QByteArray RawAes(const QByteArray &AKey, QByteArray ABlocks, bool AEncipher)
{
    const TAesContext ctx = AesInit(U8(AKey), AKey.size(), AEncipher);
    for (qsizetype i = 0; i < ABlocks.size(); i += 16)
        AesBlock(ctx, reinterpret_cast<std::uint8_t *>(ABlocks.data()) + i);
    return ABlocks;
}

QByteArray Base64Decode(const QByteArray &AText)
{
    TMemoryStream in(AText), out;
    Base64DecodeStream(in, out);
    return out.Data();
}

// The lines of the known-answer file (testing/cipher/cipher_kat.py), split at blanks; only those
// of one kind when AKind is given.
QList<QList<QByteArray>> CipherVectors(const QByteArray &AKind = QByteArray())
{
    QList<QList<QByteArray>> lines;
    QFile file(QStringLiteral(ZEL_SOURCE_DIR "/foundation/tests/data/cipher-vectors.txt"));
    // ASSERT macros need a function returning void, so the failure is recorded here and an empty
    // list goes back, which the callers then assert on.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no cipher-vectors.txt";
        return lines;
    }
    while (!file.atEnd()) {
        // split gives at least one field even for a blank line, so fields[0] exists. Without AKind
        // such a line is kept, and the known-answer test reports it as unknown.
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (AKind.isEmpty() || fields[0] == AKind)
            lines.append(fields);
    }
    return lines;
}

// Restores the module-wide progress observer whatever a test does.
struct ProgressHookGuard {
    ~ProgressHookGuard()
    {
        // An observer may hold references to a test's local variables, so one left installed would
        // touch dead objects during the next cipher run.
        CipherProgressHook = nullptr;
        CipherProgressInterval = 64;
    }
};

} // namespace

TEST(Aes, Fips197AppendixCVectors)
{
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    struct Row {
        const char *key;
        const char *cipher;
        int rounds;
    } rows[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 14},
    };
    // The same plain block is used for the three key sizes. The number of rounds is the key length
    // in 32-bit words plus six: 4 + 6 = 10, 6 + 6 = 12 and 8 + 6 = 14.
    for (const Row &row : rows) {
        const QByteArray key = QByteArray::fromHex(row.key);
        SCOPED_TRACE(row.key);
        EXPECT_EQ(AesInit(U8(key), key.size(), true).Rounds, row.rounds);
        EXPECT_EQ(RawAes(key, plain, true).toHex(), QByteArray(row.cipher));
        EXPECT_EQ(RawAes(key, QByteArray::fromHex(row.cipher), false), plain);
    }
}

// Random keys of 128, 192 and 256 bits with random blocks, enciphered by the openssl command
// when the fixture script made the file.
TEST(Aes, RandomBlocksAgreeWithTheOpensslCommand)
{
    const QList<QList<QByteArray>> lines = CipherVectors("aes");
    ASSERT_FALSE(lines.isEmpty());
    // The fields after the kind are key, plain block and cipher block. The cipher is compared as
    // text and toHex writes lower case, so the file must do so too.
    for (const QList<QByteArray> &f : lines) {
        SCOPED_TRACE(f[1].toStdString());
        const QByteArray key = QByteArray::fromHex(f[1]);
        const QByteArray plain = QByteArray::fromHex(f[2]);
        EXPECT_EQ(RawAes(key, plain, true).toHex(), f[3]);
        EXPECT_EQ(RawAes(key, QByteArray::fromHex(f[3]), false), plain);
    }
}

TEST(Aes, KeysWithoutAnAesFormAreRefused)
{
    // Both 20 and 28 are whole numbers of 32-bit words, so a check for divisibility alone would
    // let them through. The buffer holds 28 bytes to keep either length inside it.
    const QByteArray key(28, 'k');
    EXPECT_THROW(AesInit(U8(key), 20, true), ECipherException);
    EXPECT_THROW(AesInit(U8(key), 28, true), ECipherException);
}

TEST(CipherStream, LastBlockCarriesTheCountOfItsBytes)
{
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

    const QByteArray five = EncipherStream("12345", key);
    ASSERT_EQ(five.size(), 16);
    // Deciphering the block directly shows the padding: five data bytes, ten zeros, then the count
    // 5 in the last byte.
    const QByteArray last = RawAes(key, five, false);
    EXPECT_EQ(last.left(5), QByteArray("12345"));
    EXPECT_EQ(last.mid(5, 10), QByteArray(10, '\0'));
    EXPECT_EQ(last[15], char(5));

    // A full last block leaves no room for a count, so another block follows that holds zeros and
    // the count 0. The cipher size is thus (n / 16 + 1) * 16, which gives 16 for 5 bytes and 32
    // for 16.
    const QByteArray whole = EncipherStream("0123456789abcdef", key);
    ASSERT_EQ(whole.size(), 32);
    EXPECT_EQ(RawAes(key, whole.mid(16), false), QByteArray(16, '\0'));

    EXPECT_EQ(DecipherStream(five, key), QByteArray("12345"));
    EXPECT_EQ(DecipherStream(whole, key), QByteArray("0123456789abcdef"));
    // Empty input still produces cipher bytes; the stream refuses an empty cipher, as the next
    // test shows.
    EXPECT_EQ(DecipherStream(EncipherStream(QByteArray(), key), key), QByteArray());
}

TEST(CipherStream, MalformedInputIsAnInvalidFormat)
{
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // With the count in byte 15 there is room for 15 data bytes at most, so 16 is the smallest
    // wrong count. The block is enciphered under the right key so that nothing but the count is at
    // fault.
    QByteArray badCount(16, '\0');
    badCount[15] = char(16);
    struct Row {
        const char *name;
        QByteArray input;
    } rows[] = {
        {"empty", QByteArray()},
        {"shorter than a block", QByteArray(15, 'x')},
        {"count above 15", RawAes(key, badCount, true)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            DecipherStream(row.input, key);
            ADD_FAILURE() << "no exception";
        } catch (const ECipherException &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid file format"));
        }
    }
}

TEST(CipherStream, ProgressObserverSeesEveryIntervalAndTheEnd)
{
    ProgressHookGuard guard;
    std::vector<std::pair<int, int>> calls;
    CipherProgressHook = [&](std::int32_t APos, std::int32_t ASize) { calls.emplace_back(APos, ASize); };
    EncipherStream(QByteArray(200, 'p'), QByteArray(16, 'k'));
    // The interval is expected to be 64, the value the guard also puts back. Positions count input
    // bytes, so the last report is 200 and not the 208 bytes of padded output.
    const std::vector<std::pair<int, int>> expected{{64, 200}, {128, 200}, {192, 200}, {200, 200}};
    EXPECT_EQ(calls, expected);
}

TEST(Base64, EncodingIsStandardAcrossChunks)
{
    // 100 bytes span three read chunks of the encoder.
    QByteArray data;
    for (int i = 0; i < 100; ++i)
        data.append(char(i * 7));
    // Lengths 0 to 3 cover the padding forms. 45 divides by three and needs no padding, while 46
    // leaves one byte over and ends in "==".
    for (int n : {0, 1, 2, 3, 45, 46, 100}) {
        TMemoryStream in(data.left(n)), out;
        Base64EncodeStream(in, out);
        EXPECT_EQ(out.Data(), data.left(n).toBase64()) << n;
    }
}

TEST(Base64, DecoderRules)
{
    // These rows pin how lenient the decoder is. In "TW@u" the values are 19, 22, 127 and 46. The
    // first byte is 19 * 4 + 1 = 4D, the second joins 60 and 127 / 4 = 1F into 7F, and the third
    // joins C0 and 2E into EE. A '=' in third place cuts the group to one byte, and decoding goes
    // on after a padded group.
    struct Row {
        const char *name;
        QByteArray text;
        QByteArray bytes; // ignored when an error is expected
        bool error;
    } rows[] = {
        {"three bytes", "TWFu", "Man", false},
        {"one padding", "TWE=", "Ma", false},
        {"two paddings", "TQ==", "M", false},
        {"third '=' decides, whatever the fourth", "TQ=x", "M", false},
        {"padding does not end the text", "TWE=TWFu", "MaMan", false},
        {"in-range non-alphabet counts as 127", "TW@u", QByteArray::fromHex("4d7fee"), false},
        {"all padding", "====", QByteArray::fromHex("ff"), false},
        {"empty", "", "", false},
        {"short final group", "TWFuTW", "", true},
        {"blank", "TW u", "", true},
        {"above 'z'", "TW{u", "", true},
        {"below '+'", "TW*u", "", true},
        {"not-sign", QByteArray("TW\xAC") + "u", "", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.error) {
            // A Base64 error must not arrive as ECipherException. That handler stands first
            // because the one for Exception would also take derived types.
            try {
                Base64Decode(row.text);
                ADD_FAILURE() << "no exception";
            } catch (const ECipherException &) {
                ADD_FAILURE() << "wrong exception type";
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Invalid Base64 Character"));
            }
        } else {
            EXPECT_EQ(Base64Decode(row.text), row.bytes);
        }
    }
}

TEST(Base64, BadGroupDropsOnlyItsOwnChunk)
{
    // 66 bytes are 22 groups of three, so they encode to 22 * 4 = 88 characters without padding.
    const QByteArray good = QByteArray(66, 'z').toBase64(); // exactly one chunk of 88 characters
    ASSERT_EQ(good.size(), 88);
    TMemoryStream in(good + "A!AA"), out;
    EXPECT_THROW(Base64DecodeStream(in, out), Exception);
    // Output of the chunk before the error has already been written and stays there, so a caller
    // that catches the exception is left with partial data.
    EXPECT_EQ(out.Data(), QByteArray(66, 'z'));
}

TEST(CryptString, KnownAnswerVectors)
{
    const QList<QList<QByteArray>> lines = CipherVectors();
    ASSERT_FALSE(lines.isEmpty());
    // The first field chooses the check and gives the others their meaning, so the field order in
    // the file must match the branches below.
    for (const QList<QByteArray> &f : lines) {
        SCOPED_TRACE(f.join(' ').toStdString());
        if (f[0] == "aes") {
            continue; // RandomBlocksAgreeWithTheOpensslCommand
        } else if (f[0] == "mix") {
            const QByteArray key = QByteArray::fromHex(f[1]);
            QByteArray block = QByteArray::fromHex(f[3]);
            auto *p = reinterpret_cast<std::uint8_t *>(block.data());
            MixCipherBlock(MixCipherInit(U8(key), f[2].toInt(), true), p);
            EXPECT_EQ(block.toHex(), f[4]);
            // The block was changed in place, so this call starts from the cipher just compared
            // and has to bring back f[3].
            MixCipherBlock(MixCipherInit(U8(key), f[2].toInt(), false), p);
            EXPECT_EQ(block.toHex(), f[3]);
        } else if (f[0] == "digest") {
            // A dash in the file stands for empty input.
            const QByteArray input = f[1] == "-" ? QByteArray() : QByteArray::fromHex(f[1]);
            EXPECT_EQ(KeyDigest(input, f[2].toInt()).toHex(), f[3]);
        } else if (f[0] == "crypt") {
            const QString key = QString::fromUtf8(QByteArray::fromHex(f[1]));
            const bool upper = f[2] == "1";
            const QString text = QString::fromUtf8(QByteArray::fromHex(f[3]));
            const QString cipher = QString::fromLatin1(f[4]);
            EXPECT_EQ(CryptStringWithKey(text, true, upper, key), cipher);
            // The upper-case flag is applied before enciphering, so the original case is lost and
            // deciphering returns the upper-case text.
            EXPECT_EQ(CryptStringWithKey(cipher, false, upper, key), upper ? text.toUpper() : text);
        } else {
            ADD_FAILURE() << "unknown line";
        }
    }
}

TEST(CryptString, LengthOfTheCipherText)
{
    // The lengths sit on both sides of the block limits. 15 characters fill one block with their
    // count, and 16 bytes make 24 Base64 characters. 16 characters need a second block, and 32
    // bytes make 44. At 32 characters the 48 bytes divide by three, so no padding appears.
    struct Row {
        int length;
        int cipherLength;
        const char *ending;
    } rows[] = {{1, 24, "=="}, {15, 24, "=="}, {16, 44, "="}, {31, 44, "="}, {32, 64, ""}, {47, 64, ""}, {48, 88, "=="}, {63, 88, "=="}};
    for (const Row &row : rows) {
        const QString cipher = CryptStringWithKey(QString(row.length, QLatin1Char('q')), true, false, kTestKey);
        EXPECT_EQ(cipher.size(), row.cipherLength) << row.length;
        const QString ending = QString::fromLatin1(row.ending);
        // Cutting off the expected ending and looking for another '=' proves that the padding is
        // exactly that long; for an empty ending it proves there is none.
        EXPECT_TRUE(cipher.endsWith(ending) && !cipher.chopped(ending.size()).endsWith(QLatin1Char('=')))
            << row.length << " " << cipher.toStdString();
    }
    // Empty text stays empty in both directions and is not turned into a padded block as the
    // stream would do.
    EXPECT_EQ(CryptStringWithKey(QString(), true, false, kTestKey), QString());
    EXPECT_EQ(CryptStringWithKey(QString(), false, false, kTestKey), QString());
}

TEST(CryptString, DecipheringGarbageNeverRaisesAndNeverGrows)
{
    const QString otherKeyCipher = CryptStringWithKey(QStringLiteral("secret folder"), true, false,
                                                      QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    // Text that cannot be a cipher comes back as it was: "abcd" is valid Base64 but decodes to
    // three bytes, less than a block. The last two rows are well-formed, so what they decipher to
    // depends on the key and just the length is bounded.
    struct Row {
        const char *name;
        QString text;
        bool unchanged; // otherwise: any text, but never longer than the input
    } rows[] = {
        {"plain word of three", QStringLiteral("abc"), true},
        {"length not a multiple of four", QStringLiteral("hello"), true},
        {"valid Base64, shorter than a block", QStringLiteral("abcd"), true},
        {"blank inside", QStringLiteral("C:\\Program Files"), true},
        {"separator characters", QStringLiteral(u"a\u00AC\u00ACb"), true},
        {"not in the code page", QStringLiteral(u"\u4E2D\u6587\u5B57\u7B26"), true},
        {"one block of zeros", QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), false},
        {"enciphered under another key", otherKeyCipher, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString result;
        EXPECT_NO_THROW(result = CryptStringWithKey(row.text, false, false, kTestKey));
        if (row.unchanged)
            EXPECT_EQ(result, row.text);
        else
            EXPECT_LE(result.size(), row.text.size());
    }
}

TEST(CryptString, EveryCodePageCharacterRoundTrips)
{
    // All 256 byte values go through at once. The positions checked below tell this code page from
    // Latin-1, where 0x80 would not become the euro sign.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = AnsiToString(all);
    EXPECT_EQ(StringToAnsi(text), all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0xAC], QChar(0x00AC));
    EXPECT_EQ(text[0x9F], QChar(0x0178));

    const QString cipher = CryptStringWithKey(text, true, false, kTestKey);
    EXPECT_EQ(CryptStringWithKey(cipher, false, false, kTestKey), text);
    // Single characters start at 1; the zero byte is covered as part of the whole text above.
    for (int b = 1; b < 256; ++b) {
        const QString one = text.mid(b, 1);
        ASSERT_EQ(CryptStringWithKey(CryptStringWithKey(one, true, false, kTestKey), false, false, kTestKey), one) << b;
    }

    // Characters outside the code page become "?" (a surrogate pair is one character).
    EXPECT_EQ(StringToAnsi(QStringLiteral(u"a\u0100b\U0001F600c")), QByteArray("a?b?c"));
    // The conversion to the code page happens before enciphering and raises nothing, so the lost
    // character comes back as "?".
    const QString lost = CryptStringWithKey(QStringLiteral(u"x\u0100"), true, false, kTestKey);
    EXPECT_EQ(CryptStringWithKey(lost, false, false, kTestKey), QStringLiteral("x?"));
}

TEST(CryptString, UpperCaseFlagAppliesToEncipheringOnly)
{
    // With the flag set, "abc" gives the same cipher as "ABC", so stored values can be compared
    // without regard to case. This relies on equal text and key giving equal cipher text.
    const QString upper = CryptStringWithKey(QStringLiteral("ABC"), true, true, kTestKey);
    EXPECT_EQ(CryptStringWithKey(QStringLiteral("abc"), true, true, kTestKey), upper);
    EXPECT_EQ(CryptStringWithKey(QStringLiteral("ABC"), true, false, kTestKey), upper);
    EXPECT_NE(CryptStringWithKey(QStringLiteral("abc"), true, false, kTestKey), upper);

    // Deciphering ignores the flag: lower-case text comes back unchanged.
    const QString lower = CryptStringWithKey(QStringLiteral("abc"), true, false, kTestKey);
    EXPECT_EQ(CryptStringWithKey(lower, false, true, kTestKey), QStringLiteral("abc"));
}

TEST(CryptString, SameLeadingBlockGivesSameLeadingCipher)
{
    // The first 16 characters fill one block, and its cipher does not depend on what follows. Its
    // 128 bits make 21 characters of six bits with two bits left over, so the 22nd character
    // already mixes in the second block.
    const QString a = CryptStringWithKey(QStringLiteral("0123456789abcdef-first"), true, false, kTestKey);
    const QString b = CryptStringWithKey(QStringLiteral("0123456789abcdef-second"), true, false, kTestKey);
    // 16 cipher bytes are 21 full Base64 characters.
    EXPECT_EQ(a.left(21), b.left(21));
    EXPECT_NE(a, b);
    EXPECT_NE(CryptStringWithKey(QStringLiteral("same"), true, false, kTestKey),
              CryptStringWithKey(QStringLiteral("same"), true, false, QStringLiteral("{00000000-0000-0000-0000-000000000000}")));
}

TEST(CryptString, FailedEncipheringNeverReturnsThePlainText)
{
    ProgressHookGuard guard;
    // This has to be made before the failing observer is installed, since enciphering gives an
    // empty result afterwards.
    const QString cipher = CryptStringWithKey(QStringLiteral("password"), true, false, kTestKey);
    CipherProgressHook = [](std::int32_t, std::int32_t) { throw std::runtime_error("observer failed"); };
    // The two directions fail differently. Enciphering returns empty text, so a caller cannot
    // store the plain text by mistake; deciphering returns its input unchanged. No exception from
    // the observer reaches the caller in either case.
    EXPECT_EQ(CryptStringWithKey(QStringLiteral("password"), true, false, kTestKey), QString());
    EXPECT_EQ(CryptStringWithKey(cipher, false, false, kTestKey), cipher);
}

TEST(CryptString, UsesTheBuildKeySetting)
{
    // The key is not passed here, so no fixed cipher text can be expected. The check for a changed
    // value is needed because a function that returned its input would pass the round trip.
    const QString cipher = CryptString(QStringLiteral("value"), true);
    EXPECT_NE(cipher, QStringLiteral("value"));
    EXPECT_EQ(CryptString(cipher, false), QStringLiteral("value"));
    EXPECT_EQ(CryptString(QString(), true), QString());
}

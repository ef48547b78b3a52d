#pragma once

// The stored-text cipher: AES-128 under a key digested from a key text, with a block layout that
// records the length of the last block, written as Base64. CryptString and CryptStringWithKey
// (declared in ZelUtils.h) are the routines the records use; the layers below are public so
// that each can be checked on its own.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>

#include "foundation/Classes.h"
#include "foundation/SysUtils.h"

// Raised by the block layout when its input is not a whole enciphered stream.
class ECipherException : public Exception {
public:
    using Exception::Exception;
};

// --- Mixing block cipher (the key digest's own cipher) ---

void MixWords4(std::uint32_t &A, std::uint32_t &B, std::uint32_t &C, std::uint32_t &D);
void MixWords8(std::uint32_t &a, std::uint32_t &b, std::uint32_t &c, std::uint32_t &d,
               std::uint32_t &e, std::uint32_t &f, std::uint32_t &g, std::uint32_t &h);

struct TMixCipherContext {
    bool Encipher = true;
    std::int32_t Rounds = 0;
    std::array<std::array<std::uint32_t, 2>, 16> SubKeys{};
};

// AKey holds 16 bytes; the rounds are kept between 4 and 16.
TMixCipherContext MixCipherInit(const std::uint8_t *AKey, int ARounds, bool AEncipher);
void MixCipherBlock(const TMixCipherContext &AContext, std::uint8_t *ABlock);

// --- Key digest ---

struct TKeyDigestContext {
    std::int32_t BufferPosition = 0;
    std::array<std::uint8_t, 256> Buffer{};
    std::int32_t KeyPosition = 0;
    std::array<std::uint32_t, 4> KeyWords{};
};

void KeyDigestInit(TKeyDigestContext &AContext);
void KeyDigestUpdate(TKeyDigestContext &AContext, const std::uint8_t *ABytes, std::int64_t ACount);
// At most 256 bytes; a larger size gives 256.
QByteArray KeyDigestFinal(TKeyDigestContext &AContext, int ADigestSize);
QByteArray KeyDigest(const QByteArray &ABytes, int ADigestSize);

// --- AES on single blocks (FIPS-197, electronic codebook) ---

struct TAesEngine;

struct TAesContext {
    bool Encipher = true;
    std::int32_t Rounds = 0;
    // The expanded round keys live in the engine.
    std::shared_ptr<TAesEngine> Engine;
};

// Key words are AKeySize / 4, kept between 4 and 8; a key shorter than that is padded with
// zeros. 16, 24 and 32 byte keys are AES; 20 and 28 have no AES form and raise ECipherException.
TAesContext AesInit(const std::uint8_t *AKey, int AKeySize, bool AEncipher);
void AesBlock(const TAesContext &AContext, std::uint8_t *ABlock);

// --- Streams ---

// Called with (input position, input size) while a stream is ciphered; empty by default.
using TCipherProgressHook = std::function<void(std::int32_t APosition, std::int32_t ASize)>;
// Module-wide observer and its interval in input bytes (64 at start); set them before any
// cipher runs, never while one does.
extern TCipherProgressHook CipherProgressHook;
extern std::int32_t CipherProgressInterval;

// Enciphering writes every whole block and then a last block holding the 0 to 15 remaining
// bytes with their count in byte 15; deciphering reverses that. Raises ECipherException.
void AesCryptStream(TStream &AInput, TStream &AOutput, const std::uint8_t *AKey, int AKeySize, bool AEncipher);
void Base64EncodeStream(TStream &AInput, TStream &AOutput);
// Raises Exception "Invalid Base64 Character".
void Base64DecodeStream(TStream &AInput, TStream &AOutput);

QByteArray CryptBytes(const QByteArray &ABytes, const std::uint8_t *AKey, int AKeySize, bool AEncipher);

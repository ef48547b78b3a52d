/*
 * Builds zip archives for tests along two routes. WriteZip lets libzip make the file, closes it,
 * and only then reopens it to overwrite header fields that libzip has computed for itself. The
 * other writers lay out the bytes by hand: local headers with their data, then central records
 * pointing back at those headers by offset, then the end record that locates the central records.
 * The functions that return a RawEntry prepare data, sizes and CRC for WriteRawZip, which writes
 * them as given.
 */
#include "testing/zip/zipfixture.h"

#include <cstdint>
#include <functional>
#include <stdexcept>

#include <QFile>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zip.h>
#include <zlib.h>

namespace ztest {

namespace {

// Takes the highest byte first, so the bytes 50 4b 05 06 give 0x06054b50. The cast to an unsigned
// byte matters where char is signed: a byte from 0x80 up would otherwise set all the higher bits.
std::uint32_t Read32(const QByteArray &AData, qsizetype AOffset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(AData[AOffset + i]);
    return value;
}

std::uint16_t Read16(const QByteArray &AData, qsizetype AOffset)
{
    return std::uint16_t(std::uint8_t(AData[AOffset]) | (std::uint8_t(AData[AOffset + 1]) << 8));
}

// Overwrites bytes in place, lowest first (0x031e becomes 1e 03), so the callers give the header
// its full size beforehand.
void Write16(QByteArray &AData, qsizetype AOffset, std::uint16_t AValue)
{
    for (int i = 0; i < 2; ++i)
        AData[AOffset + i] = char((AValue >> (8 * i)) & 0xff);
}

void Write32(QByteArray &AData, qsizetype AOffset, std::uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        AData[AOffset + i] = char((AValue >> (8 * i)) & 0xff);
}

// A complement differs from its original in every bit, so the result can never happen to be the
// right CRC.
void InvertCrc(QByteArray &AData, qsizetype AOffset)
{
    for (int i = 0; i < 4; ++i)
        AData[AOffset + i] = char(~std::uint8_t(AData[AOffset + i]));
}

std::uint32_t Crc32(const QByteArray &AData)
{
    std::uint32_t crc = 0xffffffffu;
    for (const char byte : AData) {
        crc ^= std::uint8_t(byte);
        // The subtraction turns the lowest bit into a mask of all ones or all zeros, so the
        // polynomial is applied only when a 1 is shifted out. Empty data leaves the start value,
        // whose complement is 0.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// How an entry lies in the archive: its name, method, CRC and sizes.
struct EntryHeader {
    // Encoded bytes, not characters: the headers write this array's size as the name length.
    QByteArray Name;
    std::uint16_t Flags = 0;    // general purpose bits
    std::uint16_t Method = 0;   // 0 stored, 8 deflated
    std::uint32_t Crc = 0;
    std::uint32_t Stored = 0;   // bytes in the archive
    std::uint32_t Size = 0;     // bytes unpacked

    static EntryHeader ForStored(const QByteArray &AName, const QByteArray &AData)
    {
        const auto size = std::uint32_t(AData.size());
        return {AName, 0, 0, Crc32(AData), size, size};
    }
};

// The fields not written here stay zero, among them time, date and the length of the extra field.
// The data therefore starts exactly 30 bytes plus the name after the header's start, which
// WriteOverlappingZip counts on.
QByteArray LocalHeader(const EntryHeader &AEntry)
{
    QByteArray header(30, '\0');
    Write32(header, 0, 0x04034b50);
    Write16(header, 4, 20);
    Write16(header, 6, AEntry.Flags);
    Write16(header, 8, AEntry.Method);
    Write32(header, 14, AEntry.Crc);
    Write32(header, 18, AEntry.Stored);
    Write32(header, 22, AEntry.Size);
    Write16(header, 26, std::uint16_t(AEntry.Name.size()));
    return header + AEntry.Name;
}

// Repeats the local header's fields at this record's own offsets. AOffset is where the entry's
// local header starts in the file.
QByteArray CentralRecord(const EntryHeader &AEntry, std::uint32_t AOffset)
{
    QByteArray record(46, '\0');
    Write32(record, 0, 0x02014b50);
    Write16(record, 4, 0x031e);
    Write16(record, 6, 20);
    Write16(record, 8, AEntry.Flags);
    Write16(record, 10, AEntry.Method);
    Write32(record, 16, AEntry.Crc);
    Write32(record, 20, AEntry.Stored);
    Write32(record, 24, AEntry.Size);
    Write16(record, 28, std::uint16_t(AEntry.Name.size()));
    // The upper half of the attributes holds the Unix mode: 0100644 is 0x81a4, so the field
    // becomes 0x81a40000, a regular file.
    Write32(record, 38, (S_IFREG | 0644u) << 16);
    Write32(record, 42, AOffset);
    return record + AEntry.Name;
}

// The count goes in twice, for this disk and for the whole archive. The comment length stays zero,
// so the record is exactly the last 22 bytes of the file.
QByteArray EndRecord(int ACount, qsizetype ACentralSize, qsizetype ACentralOffset)
{
    QByteArray end(22, '\0');
    Write32(end, 0, 0x06054b50);
    Write16(end, 8, std::uint16_t(ACount));
    Write16(end, 10, std::uint16_t(ACount));
    Write32(end, 12, std::uint32_t(ACentralSize));
    Write32(end, 16, std::uint32_t(ACentralOffset));
    return end;
}

struct Patch {
    // Must match the name as the archive holds it, including a folder's trailing slash.
    QByteArray Name;
    std::function<void(QByteArray &AData, qsizetype ACentral, qsizetype ALocal)> Apply;
};

// Walks the central directory (an archive without comment or zip64) and patches the named
// entries' central records and local headers.
void PatchEntries(const QString &AFileName, const std::vector<Patch> &APatches)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadWrite))
        throw std::runtime_error("cannot reopen the zip fixture");
    QByteArray data = file.readAll();
    const qsizetype end = data.size() - 22;
    // The length test comes first, so a file shorter than 22 bytes is never read at a negative
    // offset.
    if (end < 0 || Read32(data, end) != 0x06054b50)
        throw std::runtime_error("zip fixture has no plain end record");
    const int count = Read16(data, end + 10);
    qsizetype at = Read32(data, end + 16);
    for (int i = 0; i < count; ++i) {
        const int nameLength = Read16(data, at + 28);
        const QByteArray name = data.mid(at + 46, nameLength);
        // The loop does not stop at a match: an entry may have several patches, and each of them
        // applies.
        for (const Patch &patch : APatches)
            if (name == patch.Name)
                patch.Apply(data, at, qsizetype(Read32(data, at + 42)));
        // A record is 46 bytes plus name, extra field and comment. With a name of 5 bytes and
        // neither of the others, the next one starts 51 bytes on.
        at += 46 + nameLength + Read16(data, at + 30) + Read16(data, at + 32);
    }
    // Patches change bytes but not the length, so writing from the start covers the old contents
    // exactly.
    file.seek(0);
    file.write(data);
}

} // namespace

void WriteZip(const QString &AFileName, const std::vector<ZipEntry> &AEntries)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(AFileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr)
        throw std::runtime_error("cannot create the zip fixture");

    std::vector<Patch> patches;
    for (const ZipEntry &entry : AEntries) {
        QByteArray name = entry.Name.toUtf8();
        if (entry.Type == ZipEntry::Folder)
            name += '/';
        // zip_source_buffer does not copy; the entry's bytes outlive zip_close.
        zip_source_t *source = zip_source_buffer(archive, entry.Data.constData(), zip_uint64_t(entry.Data.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        // Until zip_file_add succeeds the source still belongs to the caller and has to be freed
        // here; afterwards the archive owns it. Discarding drops the archive without writing it.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add an entry to the zip fixture");
        }
        zip_set_file_compression(archive, zip_uint64_t(index), entry.Deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        const zip_uint32_t mode = entry.Type == ZipEntry::Link ? (S_IFLNK | 0777)
                                  : entry.Type == ZipEntry::Folder ? (S_IFDIR | 0755)
                                                                   : (S_IFREG | 0644);
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, mode << 16);
        if (entry.CorruptCrc)
            patches.push_back({name, [](QByteArray &AData, qsizetype ACentral, qsizetype ALocal) {
                                   InvertCrc(AData, ACentral + 16);
                                   InvertCrc(AData, ALocal + 14);
                               }});
        if (entry.DeclaredSize >= 0) {
            const auto size = std::uint32_t(entry.DeclaredSize);
            // The size is captured by value because the patch runs after this loop has ended.
            patches.push_back({name, [size](QByteArray &AData, qsizetype ACentral, qsizetype ALocal) {
                                   Write32(AData, ACentral + 24, size);
                                   Write32(AData, ALocal + 22, size);
                               }});
        }
        if (entry.LocalHeaderDiffers)
            patches.push_back({name, [](QByteArray &AData, qsizetype, qsizetype ALocal) {
                                   // Flipping the lowest bit of the local time always changes it,
                                   // and the central record keeps the old one.
                                   Write16(AData, ALocal + 10, std::uint16_t(Read16(AData, ALocal + 10) ^ 0x0001));
                               }});
    }
    // The file is written only here, so the patches have to wait until after it. A failed close
    // leaves the archive open, hence the discard.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write the zip fixture");
    }
    if (!patches.empty())
        PatchEntries(AFileName, patches);
}

void WriteOverlappingZip(const QString &AFileName, int ACount, const QByteArray &AData)
{
    // Built from the innermost entry outwards: each entry's data is the next one's header and data.
    std::vector<QByteArray> contents(static_cast<std::size_t>(ACount));
    QByteArray chunk = AData;
    // With ACount 2 the first round keeps AData for E2 and puts E2's header before it; the second
    // keeps that whole chunk as E1's data and puts E1's header before it.
    for (int i = ACount; i >= 1; --i) {
        contents[std::size_t(i - 1)] = chunk;
        chunk = LocalHeader(EntryHeader::ForStored("E" + QByteArray::number(i), chunk)) + chunk;
    }
    QByteArray central;
    std::uint32_t offset = 0;
    for (int i = 1; i <= ACount; ++i) {
        const QByteArray name = "E" + QByteArray::number(i);
        central += CentralRecord(EntryHeader::ForStored(name, contents[std::size_t(i - 1)]), offset);
        // Advances by the header alone, since the next header is the first thing in this entry's
        // data: E1 lies at 0, E2 at 32.
        offset += std::uint32_t(30 + name.size());
    }
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(chunk + central + EndRecord(ACount, central.size(), chunk.size())) < 0)
        throw std::runtime_error("cannot write the overlapping zip fixture");
}

RawEntry DeflatedZeros(const QString &AName, quint32 ASize)
{
    constexpr quint32 kPiece = 1024 * 1024;
    if (ASize % kPiece != 0)
        throw std::runtime_error("zeros come in whole MiB");
    // One MiB deflated and flushed to a byte boundary with the history cleared: every further
    // MiB deflates to the same bytes, so the stream is that piece again and again, then an
    // empty last block.
    z_stream stream{};
    // Negative window bits give a raw deflate stream without zlib's header and trailer, which is
    // the form a zip entry holds.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate does not start");
    QByteArray zeros(kPiece, '\0');
    QByteArray piece(int(deflateBound(&stream, kPiece)) + 64, Qt::Uninitialized);
    QByteArray last(64, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(zeros.data());
    stream.avail_in = kPiece;
    stream.next_out = reinterpret_cast<Bytef *>(piece.data());
    stream.avail_out = uInt(piece.size());
    const bool flushed = deflate(&stream, Z_FULL_FLUSH) == Z_OK && stream.avail_in == 0;
    piece.truncate(piece.size() - qsizetype(stream.avail_out));
    stream.next_out = reinterpret_cast<Bytef *>(last.data());
    stream.avail_out = uInt(last.size());
    const bool finished = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    last.truncate(last.size() - qsizetype(stream.avail_out));
    // Released before the results are checked, so a failure does not leak the stream's state.
    deflateEnd(&stream);
    if (!flushed || !finished)
        throw std::runtime_error("deflate failed");

    RawEntry entry{AName, piece.repeated(qsizetype(ASize / kPiece)) + last, 8, false, ASize, 0};
    const auto pieceCrc = crc32(0, reinterpret_cast<const Bytef *>(zeros.constData()), kPiece);
    uLong crc = 0;
    // Joins CRCs by arithmetic rather than by reading all the zeros. For 3 MiB the piece's CRC is
    // appended three times, starting from 0, the CRC of no data.
    for (quint32 i = 0; i < ASize / kPiece; ++i)
        crc = crc32_combine(crc, pieceCrc, kPiece);
    entry.Crc = quint32(crc);
    return entry;
}

RawEntry EmptyBlocksThen(const QString &AName, quint32 AEmptyBytes, const QByteArray &AData)
{
    // An empty block of the fixed codes is 10 bits: BFINAL 0, BTYPE 01, and the end-of-block
    // code 0000000. Four of them fill five bytes, and the stream stays on a byte boundary.
    std::uint64_t bits = 0;
    // The four blocks add up to 0x80200802, written as the bytes 02 08 20 80 00. The last block
    // ends at bit 40, which is why 64 bits are used.
    for (int i = 0; i < 4; ++i)
        bits |= std::uint64_t(0b010) << (10 * i); // BFINAL then BTYPE, least significant bit first
    QByteArray four(5, '\0');
    for (int i = 0; i < 5; ++i)
        four[i] = char((bits >> (8 * i)) & 0xff);
    // Rounds down to whole groups: 12 gives 10 bytes, or eight empty blocks.
    QByteArray data = four.repeated(qsizetype(AEmptyBytes / 5));
    // The last block: stored, on the byte boundary, its length and the length's complement.
    const auto length = std::uint16_t(AData.size());
    // BFINAL 1 and BTYPE 00, the other bits being padding. For 5 bytes of data the length and its
    // complement follow as 05 00 fa ff.
    data += char(0x01);
    data += char(length & 0xff);
    data += char(length >> 8);
    data += char(~length & 0xff);
    data += char((~length >> 8) & 0xff);
    data += AData;
    return {AName, data, 8, false, quint32(AData.size()), Crc32(AData)};
}

RawEntry StoredEntry(const QString &AName, const QByteArray &AData, bool ACorruptCrc)
{
    const std::uint32_t crc = Crc32(AData);
    return {AName, AData, 0, false, quint32(AData.size()), ACorruptCrc ? ~crc : crc};
}

void WriteRawZip(const QString &AFileName, const std::vector<RawEntry> &AEntries)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot create the raw zip fixture");
    QByteArray central;
    bool written = true;
    for (const RawEntry &entry : AEntries) {
        // Bit 0 of the flags marks the entry as encrypted; the data itself is written unchanged.
        const EntryHeader header{entry.Name.toUtf8(), std::uint16_t(entry.Encrypted ? 1 : 0), entry.Method, entry.Crc,
                                 std::uint32_t(entry.Data.size()), entry.Size};
        // The position must be taken before the local header is written, as that is the offset the
        // central record needs.
        central += CentralRecord(header, std::uint32_t(file.pos()));
        // After one failure the later writes are skipped, and the error is raised once at the end.
        written = written && file.write(LocalHeader(header)) >= 0 && file.write(entry.Data) >= 0;
    }
    const qint64 centralOffset = file.pos();
    written = written && file.write(central + EndRecord(int(AEntries.size()), central.size(), centralOffset)) >= 0;
    if (!written)
        throw std::runtime_error("cannot write the raw zip fixture");
}

// Counts the blocks available to unprivileged users and widens before multiplying. An exact fit
// counts as fitting; a folder that cannot be queried gives false.
bool FitsFreeSpace(const QString &AFolder, quint64 ABytes)
{
    struct statvfs space {};
    return ::statvfs(QFile::encodeName(AFolder).constData(), &space) == 0
           && quint64(space.f_bavail) * space.f_frsize >= ABytes;
}

} // namespace ztest

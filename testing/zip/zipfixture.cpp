#include "testing/zip/zipfixture.h"

#include <cstdint>
#include <functional>
#include <stdexcept>

#include <QFile>

#include <sys/stat.h>
#include <zip.h>

namespace ztest {

namespace {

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
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The local header of a stored entry.
QByteArray LocalHeader(const QByteArray &AName, const QByteArray &AData)
{
    QByteArray header(30, '\0');
    Write32(header, 0, 0x04034b50);
    Write16(header, 4, 10);
    Write32(header, 14, Crc32(AData));
    Write32(header, 18, std::uint32_t(AData.size()));
    Write32(header, 22, std::uint32_t(AData.size()));
    Write16(header, 26, std::uint16_t(AName.size()));
    return header + AName;
}

QByteArray CentralRecord(const QByteArray &AName, const QByteArray &AData, std::uint32_t AOffset)
{
    QByteArray record(46, '\0');
    Write32(record, 0, 0x02014b50);
    Write16(record, 4, 0x031e);
    Write16(record, 6, 10);
    Write32(record, 16, Crc32(AData));
    Write32(record, 20, std::uint32_t(AData.size()));
    Write32(record, 24, std::uint32_t(AData.size()));
    Write16(record, 28, std::uint16_t(AName.size()));
    Write32(record, 38, (S_IFREG | 0644u) << 16);
    Write32(record, 42, AOffset);
    return record + AName;
}

struct Patch {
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
    if (end < 0 || Read32(data, end) != 0x06054b50)
        throw std::runtime_error("zip fixture has no plain end record");
    const int count = Read16(data, end + 10);
    qsizetype at = Read32(data, end + 16);
    for (int i = 0; i < count; ++i) {
        const int nameLength = Read16(data, at + 28);
        const QByteArray name = data.mid(at + 46, nameLength);
        for (const Patch &patch : APatches)
            if (name == patch.Name)
                patch.Apply(data, at, qsizetype(Read32(data, at + 42)));
        at += 46 + nameLength + Read16(data, at + 30) + Read16(data, at + 32);
    }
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
            patches.push_back({name, [size](QByteArray &AData, qsizetype ACentral, qsizetype ALocal) {
                                   Write32(AData, ACentral + 24, size);
                                   Write32(AData, ALocal + 22, size);
                               }});
        }
        if (entry.LocalHeaderDiffers)
            patches.push_back({name, [](QByteArray &AData, qsizetype, qsizetype ALocal) {
                                   Write16(AData, ALocal + 10, std::uint16_t(Read16(AData, ALocal + 10) ^ 0x0001));
                               }});
    }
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
    for (int i = ACount; i >= 1; --i) {
        contents[std::size_t(i - 1)] = chunk;
        chunk = LocalHeader("E" + QByteArray::number(i), chunk) + chunk;
    }
    QByteArray central;
    std::uint32_t offset = 0;
    for (int i = 1; i <= ACount; ++i) {
        const QByteArray name = "E" + QByteArray::number(i);
        central += CentralRecord(name, contents[std::size_t(i - 1)], offset);
        offset += std::uint32_t(30 + name.size());
    }
    QByteArray end(22, '\0');
    Write32(end, 0, 0x06054b50);
    Write16(end, 8, std::uint16_t(ACount));
    Write16(end, 10, std::uint16_t(ACount));
    Write32(end, 12, std::uint32_t(central.size()));
    Write32(end, 16, std::uint32_t(chunk.size()));
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(chunk + central + end) < 0)
        throw std::runtime_error("cannot write the overlapping zip fixture");
}

} // namespace ztest

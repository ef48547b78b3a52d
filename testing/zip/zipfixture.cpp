#include "testing/zip/zipfixture.h"

#include <cstdint>
#include <stdexcept>

#include <QFile>

#include <sys/stat.h>
#include <zip.h>

namespace fixture {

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

void InvertCrc(QByteArray &AData, qsizetype AOffset)
{
    for (int i = 0; i < 4; ++i)
        AData[AOffset + i] = char(~std::uint8_t(AData[AOffset + i]));
}

// Walks the central directory (an archive without comment or zip64) and inverts the CRC of
// the named entries in both their central and local headers.
void CorruptCrcs(const QString &AFileName, const std::vector<QByteArray> &ANames)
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
        for (const QByteArray &wanted : ANames) {
            if (name == wanted) {
                InvertCrc(data, at + 16);
                InvertCrc(data, qsizetype(Read32(data, at + 42)) + 14);
            }
        }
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

    std::vector<QByteArray> corrupt;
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
            corrupt.push_back(name);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write the zip fixture");
    }
    if (!corrupt.empty())
        CorruptCrcs(AFileName, corrupt);
}

} // namespace fixture

#pragma once

// Writes small zip archives for tests, including the malformed and hostile ones a real tool
// would refuse to make: names that climb out of the folder, link entries, a wrong CRC.

#include <vector>

#include <QByteArray>
#include <QString>

namespace ztest {

struct ZipEntry {
    enum Kind { File, Folder, Link };

    QString Name;          // stored exactly as given; a folder's name gets a "/" appended
    QByteArray Data;       // a link's target for Link
    Kind Type = File;
    bool Deflated = true;
    bool CorruptCrc = false;  // the stored CRC (local and central header) is inverted
    // The uncompressed size both headers declare instead of the real one (a lie); -1: the real one.
    qint64 DeclaredSize = -1;
    bool LocalHeaderDiffers = false; // the local header's time disagrees with the central directory
};

// Raises std::runtime_error when the archive cannot be written.
void WriteZip(const QString &AFileName, const std::vector<ZipEntry> &AEntries);

// An archive whose ACount stored entries ("E1", "E2", ...) share their data: each entry holds
// the next one's header and data, the last one AData. Every header agrees with the central
// directory, yet the entries unpack to about ACount times the archive's size.
void WriteOverlappingZip(const QString &AFileName, int ACount, const QByteArray &AData);

// An entry written as it stands, its data already stored or deflated: for archives that libzip
// would take too long to make, such as gigabytes of zeros.
struct RawEntry {
    QString Name;
    QByteArray Data;       // as it lies in the archive
    quint16 Method = 0;    // 0 stored, 8 deflated
    bool Encrypted = false; // marked as encrypted: without a password it cannot be read
    quint32 Size = 0;      // what the data unpacks to
    quint32 Crc = 0;
};

// ASize bytes of zeros deflated (ASize a multiple of 1 MiB), about a thousandth of their size.
RawEntry DeflatedZeros(const QString &AName, quint32 ASize);
// A deflate stream of about AEmptyBytes of empty blocks, which yield nothing, then AData (at
// most 64 KiB): an entry that is long in the reading and short in the writing.
RawEntry EmptyBlocksThen(const QString &AName, quint32 AEmptyBytes, const QByteArray &AData);
// AData stored, with the right CRC or a wrong one.
RawEntry StoredEntry(const QString &AName, const QByteArray &AData, bool ACorruptCrc = false);
// Raises std::runtime_error when the archive cannot be written.
void WriteRawZip(const QString &AFileName, const std::vector<RawEntry> &AEntries);

// Whether ABytes fit the free space of the folder's file system, as the extraction checks it.
bool FitsFreeSpace(const QString &AFolder, quint64 ABytes);

} // namespace ztest

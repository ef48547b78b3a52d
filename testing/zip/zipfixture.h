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

} // namespace ztest

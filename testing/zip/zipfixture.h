#pragma once

// Writes small zip archives for tests, including the malformed and hostile ones a real tool
// would refuse to make: names that climb out of the folder, link entries, a wrong CRC.

#include <vector>

#include <QByteArray>
#include <QString>

namespace fixture {

struct ZipEntry {
    enum Kind { File, Folder, Link };

    QString Name;          // stored exactly as given; a folder's name gets a "/" appended
    QByteArray Data;       // a link's target for Link
    Kind Type = File;
    bool Deflated = true;
    bool CorruptCrc = false;  // the stored CRC (local and central header) is inverted
};

// Raises std::runtime_error when the archive cannot be written.
void WriteZip(const QString &AFileName, const std::vector<ZipEntry> &AEntries);

} // namespace fixture

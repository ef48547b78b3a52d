#pragma once

// Reading zip archives and extracting them into a folder, in place of the platform's zip class.

#include <functional>
#include <memory>

#include <QString>

#include "platform/error/error.h"

namespace plat {

// A failure of the zip layer: libzip's own message, or what went wrong with an entry or file.
class ZipError : public Error {
public:
    using Error::Error;
};

// The extraction ended because its caller asked it to stop.
class ZipStopped : public ZipError {
public:
    ZipStopped();
};

// One archive opened for reading. Entries are streamed in chunks and their CRC is checked.
//
// Open refuses an inconsistent archive: a central directory that disagrees with an entry's
// local header, and entries whose data overlap (the archive is smaller than what its entries
// claim to occupy).
//
// ExtractAll is all or nothing. Before anything is written it checks every entry: each stays
// inside the target folder ("\" counts as a separator; a name holding "..", starting at a root
// or a drive, or a link is refused), no name is both a file and a folder, and the declared
// sizes fit the free space. Each file is then written to a temporary file beside its
// destination, and an entry that produces more bytes than it declares is stopped. Only when
// every entry is complete are the temporary files renamed over their names, so an existing
// link there is replaced, never followed; a failure or a stop removes them and the folders the
// extraction made, and leaves what was there before. Sub-folders already present that are
// links are not entered. Stale temporary files of ours in the folders written to are removed.
class ZipArchive {
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    void Open(const QString &AFileName);          // raises ZipError
    // Raises ZipError; ZipStopped when AStop, asked between chunks, returned true. The folder is
    // made when missing.
    void ExtractAll(const QString &AFolder, const std::function<bool()> &AStop = {});
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat

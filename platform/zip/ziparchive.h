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
// sizes fit the free space. A file that goes into a folder that was already there is written to
// a temporary file beside its destination; a file in a folder that the extraction makes goes
// straight under its name (the folder holds nothing else), unless two entries name the same
// file. An entry that produces more bytes than it declares is stopped. Only when every entry is
// complete are the temporary files renamed over their names, so an existing link there is
// replaced, never followed; a failure or a stop removes what was written and the folders the
// extraction made, and leaves what was there before. Sub-folders already present that are links
// are not entered. Stale temporary files of ours in the folders written to are removed.
//
// The work is spread over threads: the caller's thread reads and inflates the entries, small
// entries' files are written by two more, and the large entries of an archive that holds
// several (and few entries in all) are extracted side by side, each thread reading the archive
// through its own handle. Of failures on several threads the one of the earliest entry is told.
class ZipArchive {
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    void Open(const QString &AFileName);          // raises ZipError
    // Raises ZipError; ZipStopped when AStop returned true. AStop is asked on the calling thread
    // only: between the chunks that it reads, and every few milliseconds while it waits for the
    // other threads. The folder is made when missing.
    void ExtractAll(const QString &AFolder, const std::function<bool()> &AStop = {});
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat

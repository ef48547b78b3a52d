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
// local header, entries whose data overlap (the archive is smaller than what its entries claim
// to occupy), and an archive that gives two entries the same name ("The Archive Names The File
// '...' Twice"; two names of one file, such as "a/x" and "a\x", are not the same name: the later
// entry wins).
//
// ExtractAll is all or nothing. Before anything is written it checks every entry: each stays
// inside the target folder ("\" counts as a separator; a name holding "..", starting at a root
// or a drive, or a link is refused), no name is both a file and a folder, and the declared
// sizes fit the free space. A file that goes into a folder that was already there is written
// under a new name of the run's beside its own; a file in a folder that the extraction makes
// goes straight under its name (the folder holds nothing else), unless two entries name the
// same file. An entry that produces more bytes than it declares is stopped. Only when every
// entry is complete are the new files put in place: an old file or link under the name is first
// set aside (it gets a second name, or is moved where the file system has no second names), then
// the new file is renamed to the name, so a link there is replaced, never followed; the old
// files go once every new file is in place. A failure or a stop, at any moment, gives every old
// file back under its name and removes every file and folder that the extraction made (deeper
// than the system's path limit too), the target and the folders above it too when it made them.
// Sub-folders already present that are links are not entered. Stale temporary files of
// downloads and copies in the folders written to are removed.
//
// While it runs, an extraction keeps a record of what it writes in the target folder
// (".zel-extraction"), locked for as long as its process lives. A second extraction into the
// folder, into a folder below it, or into one above it that writes into it waits until the first
// has ended, hearing its stop meanwhile; none undoes or removes what a living one wrote, in
// whatever pid namespace that runs. When the process of an extraction dies, the next extraction
// into its folder undoes it before it writes anything, from the record: every old file set aside
// goes back under its name, every file and folder that it made goes, or, when it had put every
// file in place, its result stands and only the old files go. An undo that dies is done again by
// the next one.
//
// The work is spread over threads: the caller's thread reads and inflates the entries, small
// entries' files are written by two more, and the large entries of an archive that holds
// several (and few entries in all) are extracted side by side, each thread reading the archive
// through its own handle; the old files replaced go on up to four threads, folder by folder. Of
// failures on several threads the one of the earliest entry is told. The folders open at once
// stay within about half of the descriptors that the process may open.
class ZipArchive {
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Raises ZipError; ZipStopped when AStop returned true (see ExtractAll).
    void Open(const QString &AFileName, const std::function<bool()> &AStop = {});
    // Raises ZipError; ZipStopped when AStop returned true. AStop is asked on the calling thread
    // only: as the archive is read (also inside one read that yields nothing for long), between
    // the entries that it checks and puts in place, and every few milliseconds while it waits for
    // the other threads or for another extraction. The folder is made when missing.
    void ExtractAll(const QString &AFolder, const std::function<bool()> &AStop = {});
    void Close();

    // How many threads may extract large entries besides the caller's: -1 (the default) as
    // many as the processors allow, at most three.
    void SetHelperThreads(int ACount);

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat

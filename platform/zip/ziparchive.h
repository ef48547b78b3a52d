#pragma once

// Reading zip archives and extracting them into a folder, in place of the platform's zip class.

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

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

// What an extraction tells while it cannot go on with its own work, and the folder concerned.
enum class ZipNotice {
    Waiting, // for another extraction into the folder, or into one above or below it, to end
    Undoing, // an earlier extraction into the folder whose process died
    Undone,  // that earlier extraction is undone
    Working, // after a wait or an undo: the extraction goes on with its own entries
};
using ZipNotify = std::function<void(ZipNotice, const QString &AFolder)>;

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
// sizes fit the free space; then it looks at what each entry's name holds. A file whose name
// holds nothing is written there at once (exclusively: a file that someone else makes there
// meanwhile makes the extraction fail and stays). A file that replaces one is written under a
// new name of the run's beside it. Of two entries that name one file only the later is written;
// the earlier is read and checked. An entry that produces more bytes than it declares is
// stopped. Only when every entry is complete are the new files put in place: each swaps names
// with the old file or link under its name in one step (where the file system cannot swap, the
// old one first gets a second name, or is moved where the file system has no second names, then
// the new one is renamed to the name), so a link there is replaced, never followed; the old files
// go once every new file is in place. A failure or a stop, at any moment, gives every old file
// back under its name and removes every file and folder that the extraction made (deeper than the
// system's path limit too), the target and the folders above it too when it made them.
// Sub-folders already present that are links are not entered. The user's stale temporary files
// of downloads and copies in the folders written to are removed.
//
// While it runs, an extraction keeps a record of what it writes in the target folder
// (".zel-extraction"), locked for as long as its process lives. A second extraction into the
// folder, into a folder below it, or into one above it that writes into it or through it waits
// until the first has ended, hearing its stop meanwhile; none undoes or removes what a living one
// wrote, in whatever pid namespace that runs. When the process of an extraction dies, the next
// extraction that meets its record undoes it before it writes there: every old file set aside
// goes back under its name, every file and folder that it made goes, or, when it had put every
// file in place, its result stands and only the old files go. An undo that dies, is stopped or
// cannot finish is done again by the next one. Waits and undos are told (SetNotify).
//
// Only what a run of the same user wrote is believed: names that begin with ".zel-" (any case)
// are the extraction's own, and an archive that names one is refused ("Entry '...' Uses A Name
// Reserved For The Extraction's Own Files"); a record that is not a regular file of one link of
// the user's makes the extraction refuse in its target folder and is passed by elsewhere; a record
// is believed only in the folder that it names, and a file under its name that is none makes the
// extraction refuse, naming it; an old file is given back only when it is the very file that the
// run set aside. The rules are told in full in extractionrecord.h.
//
// The work is spread over threads: the caller's thread reads and inflates the entries, small
// entries' files are written by two more, and the large entries of an archive that holds
// several (and few entries in all) are extracted side by side, each thread reading the archive
// through its own handle; the new files are put in place, and the old files replaced go, on up
// to four threads, folder by folder, a large folder in parts. Of failures on several threads the
// one of the earliest entry is told. The folders open at once, an undo's among them, stay within
// about half of the descriptors that the process may open.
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

    // Called on the extracting thread while an extraction waits for another one or undoes one
    // that died (see ZipNotice).
    void SetNotify(const ZipNotify &ANotify);

    // The names of the files that the open archive's entries put straight into the target
    // folder, not into a sub-folder of it, in the archive's order. Raises ZipError when no
    // archive is open or an entry's name is one that ExtractAll refuses.
    QStringList TopFileNames() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat

#pragma once

// The record that an extraction keeps in its target folder, the undo of a run from its record,
// and the rules by which extractions into the same folders, or folders above and below, keep
// out of each other's way.
//
// The record (".zel-extraction") is made before the run writes anything and goes when it ends.
// It is locked (flock) before it gets its name, and for as long as the run's process lives, in
// whatever pid namespace: a record that another process can lock is one of a run that died, and
// the next extraction that meets it undoes that run from it. (Where the file system cannot make
// a file without a name, the record is named first and locked at once: a neighbour that locks it
// first finds it empty and takes it away, and its maker makes another.) Its lines, each ended by
// a line feed:
//   zel-extraction 3       the header
//   F <device> <inode>     the folder that the record belongs to
//   T <token>              the run's token, in the names of its new files and of the old ones
//   N <index> <path>       an entry whose name held nothing: its file is made there, exclusively
//   E <index> <inode> <path>  an entry whose name held a file (that inode): its new file waits
//                          under a new name until it takes the name; the old file is then set
//                          aside under that new name (or under an old name, where the file system
//                          cannot swap two names) until every new file is in place
//   m <path>               a folder that the run is about to make
//   M <inode> <path>       that folder, made
//   K <path>               that folder was made by someone else first: it is not the run's
//   X <index>              the entry's name was taken before the run could make its file there
//   V <index>              the entry's old file was gone when its new file took the name
//   P                      the new files are being put in place (on the disk before the first)
//   C                      every new file is in place; the old files set aside are being removed
//   R                      an undo has removed every file that took the place of none
// The entries' lines come before any file is written, folder by folder; of two entries that name
// one file only the later one has a line (the earlier is never written). Paths are relative to
// the folder: the parts joined by "/", each with "%" and the line ends written as "%25", "%0A"
// and "%0D". Lines are written where the run knows the record ends, never where the file system
// says it does.
//
// Trust. A folder may hold files that no run of ours wrote: an archive's entries, another user's
// files in a shared folder, what a dead run's neighbour left. So:
// - Every name that begins with ".zel-", in any case, is the extraction's own (its record, its
//   new and old files, the temporary files of downloads and copies): an archive that names one,
//   in any folder, is refused before anything is written.
// - A record is believed only when it is a regular file of one link whose owner is the user
//   that runs the extraction, and only in the folder that it names (F). Another user's record is
//   never read, written, waited for or removed: in the target folder the extraction refuses with
//   a message that names the record and its owner; in a folder above or below it passes the
//   record by. A file of the user's under the record's name that is not a record of its folder
//   (a note, a record of another build, a record moved from elsewhere) is never undone: the
//   extraction refuses, naming the file and saying that removing it lets extractions go on.
// - An undo gives an old file back only when it is the very file that the run set aside (its
//   inode, recorded before the file is set aside), and removes a file (a new one, one that took
//   the place of none, a new name's) only when it belongs to the user. A folder goes only when it
//   is empty and the run made it: its inode is the one recorded, or, killed before it could say
//   so, it belongs to the user.
// So another user can at most make an extraction refuse, never make it change a file.
//
// An undo that cannot finish (a folder it may not enter, too many files open) leaves the record,
// and the next extraction does it again; R is written only once every file that took the place of
// none is gone, so that a later undo never removes what the user made under such a name since.
//
// Neighbours. Before a run writes into a folder, passes through it or works below it, a living
// run of the user's that holds a record there is waited for, and a dead one is undone: in the
// target folder, in every folder above it, and in every folder below it that the run meets. An
// extraction whose target lies below a living run's target steps back and waits for it. Every
// wait and every undo is told (ZipNotice) and hears the stop; a stopped undo of a dead run
// leaves its record, and the next extraction finishes it.

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include "platform/zip/ziparchive.h"
#include "platform/zip/zipfiles.h"

namespace plat::zipfiles {

extern const char kRecordName[];

// Whether a part of an entry's path is one of the extraction's own names.
bool IsReservedName(const QString &APart);

// Where a run's new file waits beside the entry's name until it is put in place (and where the
// old file then waits until every new file is in place), and where an old file waits where the
// file system cannot swap two names.
QByteArray NewFileName(const QByteArray &AToken, quint64 AIndex);
QByteArray OldFileName(const QByteArray &AToken, quint64 AIndex);

// Our own run's record, from the moment it takes its target folder until it ends. The lines may
// be written from several threads.
class RunRecord {
public:
    RunRecord(const std::function<bool()> &AStop, const ZipNotify &ANotify);
    ~RunRecord();
    RunRecord(const RunRecord &) = delete;
    RunRecord &operator=(const RunRecord &) = delete;

    // Takes the target folder ARoot (named AFolder) for the run of AToken: refuses a record there
    // that is not the user's or not a record, waits while a living run holds it or a folder above
    // it, undoes the dead runs found there and above, then starts the record. Raises ZipError;
    // ZipStopped.
    void Take(int ARoot, const QString &AFolder, const QByteArray &AToken);

    // A folder below the target that the run writes into or passes through, met for the first
    // time (APath names it): a living run's record there is waited for, a dead one undone.
    void Meet(int AFolder, const QString &APath);

    // The lines of the run, in the order of the header's list. The entries' lines are written
    // out by EntriesDone; a folder's before it is made and once it is, X and V before what they
    // tell of; P and C are on the disk when they return. A C that cannot be put on the disk is
    // taken back: the run has not completed.
    void NewName(quint64 AIndex, const QStringList &APath);
    void OldName(quint64 AIndex, ino_t AInode, const QStringList &APath);
    void EntriesDone();
    void MakingFolder(const QStringList &APath);
    void MadeFolder(const QStringList &APath, ino_t AInode);
    void FoundFolder(const QStringList &APath);
    void NameTaken(quint64 AIndex);
    void OldFileGone(quint64 AIndex);
    void Placing();
    void Complete();

    // Undoes what this run did to its entries before AEntriesEnd (each old file set aside goes
    // back, each new file and folder made goes); false when something could not be undone, and
    // the record must stay for the next extraction into the folder.
    bool Undo(quint64 AEntriesEnd) noexcept;

    // Ends the run's hold of the folder; the record goes unless AKeep.
    void Close(bool AKeep) noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat::zipfiles

#pragma once

// The record that an extraction keeps in its target folder, the undo of a run from its record,
// and the rules by which extractions into the same folders, or folders above and below, keep
// out of each other's way.
//
// The record (".zel-extraction") is made before the run writes anything and goes when it ends.
// It is locked (flock) for as long as the run's process lives, in whatever pid namespace: a
// record that another process can lock is one of a run that died, and the next extraction that
// meets it undoes that run from it. Its lines, each ended by a line feed:
//   zel-extraction 2     the header
//   T <token>            the run's token, in the names of its new and old files
//   E <index> <path>     each entry's file, in the archive's order, all before any file is written
//   S                    two entries name the same file
//   m <path>             a folder that the run is about to make
//   M <inode> <path>     that folder, made; whatever lies in it is the run's
//   P                    the new files are being put in place (on the disk before the first)
//   O <index> <inode>    the file under the entry's name, written before it is set aside
//   C                    every new file is in place; the old files set aside are being removed
//   R                    an undo has removed the new files that took the place of none
// Paths are relative to the target folder: the parts joined by "/", each with "%" and the line
// ends written as "%25", "%0A" and "%0D". Lines are written where the run knows the record ends,
// never where the file system says it does.
//
// Trust. A folder may hold files that no run of ours wrote: an archive's entries, another user's
// files in a shared folder, what a dead run's neighbour left. So:
// - Every name that begins with ".zel-", in any case, is the extraction's own (its record, its
//   new and old files, the temporary files of downloads and copies): an archive that names one,
//   in any folder, is refused before anything is written.
// - A record is believed only when it is a regular file of one link whose owner is the user
//   that runs the extraction. Any other record is never read, written, waited for or removed:
//   in the target folder the extraction refuses with a message that names the record and its
//   owner; in a folder above or below it passes the record by.
// - An undo gives an old file back only when it is the very file that the run set aside (the
//   record holds its inode number, written before the file gets its second name), removes a new
//   file only when it belongs to the user, and removes the files of a folder only when the run
//   made that folder (its inode is the one recorded).
// So another user can at most make an extraction refuse, never make it change a file.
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

// Where a run's new file waits beside the entry's name until it is put in place, and where the
// old file that it replaces waits until every new file is in place.
QByteArray NewFileName(const QByteArray &AToken, quint64 AIndex);
QByteArray OldFileName(const QByteArray &AToken, quint64 AIndex);

// Our own run's record, from the moment it takes its target folder until it ends.
class RunRecord {
public:
    RunRecord(const std::function<bool()> &AStop, const ZipNotify &ANotify);
    ~RunRecord();
    RunRecord(const RunRecord &) = delete;
    RunRecord &operator=(const RunRecord &) = delete;

    // Takes the target folder ARoot (named AFolder) for the run of AToken: refuses a record there
    // that is not the user's, waits while a living run holds it or a folder above it, undoes the
    // dead runs found there and above, then starts the record. Raises ZipError; ZipStopped.
    void Take(int ARoot, const QString &AFolder, const QByteArray &AToken);

    // A folder below the target that the run writes into or passes through, met for the first
    // time (APath names it): a living run's record there is waited for, a dead one undone.
    void Meet(int AFolder, const QString &APath);

    // The lines of the run, in the order of the header's list. The entries' lines are written
    // out by EntriesDone; a folder's before it is made and once it is; P and C are on the disk
    // when they return, an old file's line written out before it is set aside.
    void Entry(quint64 AIndex, const QStringList &APath);
    void SameNames();
    void EntriesDone();
    void MakingFolder(const QStringList &APath);
    void MadeFolder(const QStringList &APath, ino_t AInode);
    void Placing();
    void SettingAside(quint64 AIndex, ino_t AInode);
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

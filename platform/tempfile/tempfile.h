#pragma once

// Temporary files beside their destination: written first, renamed over the real name only
// when complete, so a failure never leaves a half-written file under that name.
//
// Their names are ".zel-<pid>-<unique>.part", with the id of the process that writes them: a
// file whose process has ended is stale (the process was killed before it could rename or
// remove it), and the next step that writes into that folder removes it.

#include <QByteArray>
#include <QString>

namespace plat {

// Creates and opens for writing a new file with a fresh name in the folder AFolder. Never
// follows a link. Returns the descriptor, with the file's full path in APath, or -1 with the
// errno value in AError.
int OpenTemporaryFile(const QByteArray &AFolder, QByteArray &APath, int &AError);

// The same inside the folder open as ADirectory; AName receives the name within it.
int OpenTemporaryFileAt(int ADirectory, QByteArray &AName, int &AError);

// The name of this process's temporary file with the unique part AUnique (letters, digits and
// "-"), for a writer that finds its files again by name instead of keeping them.
QByteArray TemporaryFileName(const QByteArray &AUnique);

// Creates and opens for writing the file TemporaryFileName(AUnique) inside ADirectory; fails
// with EEXIST when it exists. Never follows a link.
int CreateTemporaryFileAt(int ADirectory, const QByteArray &AUnique, int &AError);

// Removes the stale temporary files (see above) in the folder; the files of running processes,
// this one included, stay. Returns how many went. Errors are not reported: what cannot be
// removed now is tried again next time.
int RemoveStaleTemporaryFiles(const QString &AFolder);
int RemoveStaleTemporaryFilesAt(int ADirectory);

} // namespace plat

#pragma once

// Temporary files beside their destination: written first, renamed over the real name only
// when complete, so a failure never leaves a half-written file under that name.
//
// A temporary file is stale only when no living process holds it. Its writer holds it (an
// exclusive flock, which the kernel keeps for every process alike, also for one in another pid
// namespace, such as a container that shares the folder) from its creation until it has been
// renamed or removed; a writer that was killed holds nothing, and the next step that writes
// into that folder removes its file. Their names are ".zel-<16 hexadecimal digits>.part"; no
// other name is taken for one.

#include <QByteArray>
#include <QString>

namespace plat {

// Creates and opens for writing a new file with a fresh name in the folder AFolder, and holds
// it. Never follows a link. Returns the descriptor, with the file's full path in APath, or -1
// with the errno value in AError. The descriptor must stay open until the file has been renamed
// or removed: once it is closed, the file is stale.
int OpenTemporaryFile(const QByteArray &AFolder, QByteArray &APath, int &AError);

// The same inside the folder open as ADirectory; AName receives the name within it.
int OpenTemporaryFileAt(int ADirectory, QByteArray &AName, int &AError);

// Tells of a failure to write the temporary file open as AFd that the file system may report
// only when it is closed (a network file system may keep the bytes until then), while AFd stays
// open and the file held. Returns false with the errno value in AError.
bool FlushTemporaryFile(int AFd, int &AError);

// Removes the user's stale temporary files (see above) in the folder: regular files of the
// user's with one of our names, never another user's, a link or anything else, and never waiting
// for anyone. Returns how many went.
// Errors are not reported: what cannot be removed now is tried again next time.
int RemoveStaleTemporaryFiles(const QString &AFolder);
int RemoveStaleTemporaryFilesAt(int ADirectory);

} // namespace plat

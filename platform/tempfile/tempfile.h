#pragma once

// Temporary files beside their destination: written first, renamed over the real name only
// when complete, so a failure never leaves a half-written file under that name.

#include <QByteArray>
#include <QString>

namespace plat {

// The system's text for an errno value.
QString ErrnoText(int AError);

// Creates and opens for writing a new file with a fresh name (".zel-<random>.part") in the
// folder AFolder. Never follows a link. Returns the descriptor, with the file's full path in
// APath, or -1 with the errno value in AError.
int OpenTemporaryFile(const QByteArray &AFolder, QByteArray &APath, int &AError);

// The same inside the folder open as ADirectory; AName receives the name within it.
int OpenTemporaryFileAt(int ADirectory, QByteArray &AName, int &AError);

} // namespace plat

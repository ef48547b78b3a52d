#pragma once

// Copying a file over another, in place of the platform's copy with replacement.

#include <functional>

#include <QString>

namespace plat {

// Copies ASource to ADestination. The bytes go to a temporary file in the destination's folder,
// which is renamed over ADestination only once the copy is complete: a failed copy leaves the
// old destination as it was and nothing half-written, and a link at ADestination is replaced,
// never followed. Only a regular file is copied: anything else (a FIFO, a device) is refused at
// once, never waited on. The copy holds its temporary file until it has its name; temporary
// files beside ADestination that no living process holds (a killed process left them) are
// removed first, and those of running downloads and copies stay, whichever process runs them,
// in a container or not.
// AStop, when given, is asked between chunks: once it answers true the copy ends there, as a
// failed one, with "Interrupted" as the reason. Returns false with the reason in AError.
bool CopyFileReplacing(const QString &ASource, const QString &ADestination, QString &AError,
                       const std::function<bool()> &AStop = {});

// True when both names lead to the same existing file.
bool IsSameFile(const QString &AFirst, const QString &ASecond);

} // namespace plat

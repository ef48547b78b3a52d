#pragma once

// What the zip layer's units share: descriptors that close themselves, and its failures.

#include <memory>

#include <QString>

#include "platform/zip/ziparchive.h"

namespace plat::zipfiles {

[[noreturn]] void Fail(const QString &AMessage);

// The processors this thread may run on.
int UsableProcessors();

// How many folders an extraction keeps open at most, its undo's among them: about half of the
// descriptors that the process may open, within bounds.
qsizetype FolderBudget();

// Closes a descriptor on every path out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int AFd = -1) : FFd(AFd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&AOther) noexcept : FFd(AOther.Release()) {}
    FileDescriptor &operator=(FileDescriptor &&AOther) noexcept;

    int Get() const { return FFd; }
    int Release();
    void Reset();

private:
    int FFd;
};

// A second descriptor of the same file; raises ZipError.
FileDescriptor Duplicate(const FileDescriptor &AFile);

// A folder open for the entries written into it; shared by the reading thread and the writing
// ones, and closed when none needs it any longer.
using SharedFolder = std::shared_ptr<const FileDescriptor>;

} // namespace plat::zipfiles

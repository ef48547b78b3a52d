#pragma once

// Reading zip archives and extracting them into a folder, in place of the platform's zip class.

#include <memory>
#include <stdexcept>

#include <QString>

namespace plat {

// A failure of the zip layer: libzip's own message, or what went wrong with an entry or file.
class ZipError : public std::runtime_error {
public:
    explicit ZipError(const QString &AMessage);
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

// One archive opened for reading. Entries are streamed in chunks and their CRC is checked.
//
// ExtractAll keeps every entry inside the target folder: "\" counts as a separator, and an
// entry whose name holds "..", starts at a root or a drive, or that is a link is refused before
// anything is written. Each file is written to a temporary file beside its destination and
// renamed over it, so an existing link there is replaced, never followed, and a failed entry
// leaves nothing half-written. Sub-folders already present that are links are not entered.
class ZipArchive {
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    void Open(const QString &AFileName);          // raises ZipError
    void ExtractAll(const QString &AFolder);      // raises ZipError; the folder must exist
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace plat

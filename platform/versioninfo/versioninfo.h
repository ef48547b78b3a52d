#pragma once

// Version information of a program file, in place of the platform's version resource: a record
// of our own appended to the file (record, its 32-bit size, the marker "ZELVINFO"), holding a tree
// of named blocks. The root's value is the fixed information (file and product version);
// "StringFileInfo\<language><code page>\<name>" hold texts and "VarFileInfo\Translation" the
// language and code-page pairs.

#include <cstdint>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace plat {

struct FixedFileInfo {
    std::uint32_t FileVersionMS = 0;
    std::uint32_t FileVersionLS = 0;
    std::uint32_t ProductVersionMS = 0;
    std::uint32_t ProductVersionLS = 0;
};

// What a record holds, for writing one.
struct VersionRecordContent {
    bool HasFixedInfo = true;
    FixedFileInfo Fixed;
    // Language and code page, e.g. 0x0409 and 1252.
    QList<QPair<std::uint16_t, std::uint16_t>> Translations;
    struct StringTable {
        QString Key;  // e.g. "040904E4"
        QList<QPair<QString, QString>> Values;
    };
    QList<StringTable> StringTables;
};

QByteArray BuildVersionRecord(const VersionRecordContent &AContent);
// Appends the record to the file, in place of one that the file already carries.
bool AttachVersionRecord(const QString &AFileName, const QByteArray &ARecord);

// The size of the file's record; 0 when the file is missing or carries no well-formed record.
int GetFileVersionInfoSize(const QString &AFileName);
// Reads the record (at most ASize bytes must hold it); false as above.
bool GetFileVersionInfo(const QString &AFileName, int ASize, QByteArray &AData);
// Looks up a block by path ("\" is the root; repeated "\" are ignored; names match without
// regard to case) and gives its value bytes; false when there is no such block or ABlock is
// not a well-formed record.
bool VerQueryValue(const QByteArray &ABlock, const QString &ASubBlock, QByteArray &AValue);

// Text of a text value (UTF-16LE).
QString VersionText(const QByteArray &AValue);

} // namespace plat

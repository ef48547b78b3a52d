#pragma once

// A read-only ini file with the reading rules of the Windows profile functions: section and key
// names without regard to case; the value after the first "=", trimmed, with one pair of
// enclosing quotes removed, at most 2047 characters; no inline comments; the first of duplicate
// sections or keys wins. The file is read once, line by line, when the object is made.
//
// Encodings: UTF-16 LE or BE or UTF-8 by byte-order mark; otherwise UTF-8 when the bytes are
// valid UTF-8, else Windows-1252.

#include <functional>

#include <QHash>
#include <QString>

class TIniFile {
public:
    // Decides from a section's and a key's name (both in lower case) whether the value is kept;
    // with an empty key, whether anything of the section may be kept.
    using TKeep = std::function<bool(const QString &ASection, const QString &AKey)>;

    // A missing or unreadable file reads as an empty one; anything but a regular file (a FIFO,
    // a device, a folder) is refused at once with an Exception, never waited on. Only the values
    // that AKeep accepts (all without it) are kept, so a reader that names what it reads costs
    // no more memory than those values, whatever else the file holds.
    explicit TIniFile(const QString &AFileName, TKeep AKeep = {});

    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;
    // Decimal, or hexadecimal after "0x" or "$"; any other text gives the default.
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
    // An integer: non-zero is true, so a word such as "True" reads as the default.
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;

    static constexpr int MaxValueLength = 2047;

private:
    void AddLine(const QString &ALine);

    // Section and key names folded to lower case.
    QHash<QString, QHash<QString, QString>> FSections;
    QHash<QString, QString> *FCurrent = nullptr;
    QString FCurrentName;
    TKeep FKeep;
};

#pragma once

// A read-only ini file with the reading rules of the Windows profile functions: section and key
// names without regard to case; the value after the first "=", trimmed, with one pair of
// enclosing quotes removed, at most 2047 characters; no inline comments; the first of duplicate
// sections or keys wins. The file is read once, line by line, when the object is made; its
// values are then read from one thread at a time.
//
// Encodings: UTF-16 LE or BE or UTF-8 by byte-order mark; otherwise UTF-8 when the bytes are
// valid UTF-8, else Windows-1252.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QString>
#include <QStringView>

class TIniFile {
public:
    // Decides from a section's and a key's name (both in lower case) whether the value is kept;
    // with an empty key, whether anything of the section may be kept.
    using TKeep = std::function<bool(QStringView ASection, QStringView AKey)>;

    // A missing or unreadable file reads as an empty one; anything but a regular file (a FIFO,
    // a device, a folder) is refused at once with an Exception, never waited on. Only the values
    // that AKeep accepts (all without it) are kept, so a reader that names what it reads costs
    // no more memory than those values, whatever else the file holds.
    explicit TIniFile(const QString &AFileName, TKeep AKeep = {});
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    // The value, or nothing when the file does not hold the key.
    std::optional<QString> Value(QStringView ASection, QStringView AKey) const;
    QString ReadString(QStringView ASection, QStringView AKey, const QString &ADefault) const;
    // Decimal, or hexadecimal after "0x" or "$"; any other text gives the default.
    int ReadInteger(QStringView ASection, QStringView AKey, int ADefault) const;
    // An integer: non-zero is true, so a word such as "True" reads as the default.
    bool ReadBool(QStringView ASection, QStringView AKey, bool ADefault) const;

    static constexpr int MaxValueLength = 2047;

    // A name as the tables hold it: folded to lower case, found without regard to the case of
    // ASCII letters, so that an ASCII name is looked up as it is given.
    struct TName {
        QStringView Text;
        friend bool operator==(TName ALeft, TName ARight);
        friend size_t qHash(TName AName, size_t ASeed);
    };

private:
    using TKeys = QHash<TName, QStringView>;

    void AddLine(QStringView ALine);
    // A copy of the text that lives as long as the file object.
    QStringView Keep(QStringView AText);
    const QStringView *Find(QStringView ASection, QStringView AKey) const;
    const TKeys *Section(QStringView AName) const;

    // Names, folded, and values are kept in blocks that never move, and the tables hold views
    // of them: reading copies each kept text once, and the end frees a few blocks.
    std::vector<std::unique_ptr<char16_t[]>> FBlocks;
    char16_t *FBlockNext = nullptr;
    char16_t *FBlockEnd = nullptr;
    QHash<TName, TKeys> FSections;
    TKeys *FCurrent = nullptr;
    QStringView FCurrentName;
    QString FFolded;
    TKeep FKeep;
    // The section found last: readers ask for many keys of one section in a row.
    mutable const TKeys *FLastSection = nullptr;
    mutable QStringView FLastSectionName;
};

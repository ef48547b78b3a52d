#pragma once

// Ini files for settings that the system writes as well as reads (a tree list's column
// layout): the abstract ini file, one kept in memory and one on disk. Both follow the reading
// rules of the Windows profile functions, which "Setup.ini" is read by as well: section and
// key names without regard to case; the value after the first "=", trimmed of blanks and tabs,
// with one pair of enclosing quotes removed; no inline comments; the first of duplicate
// sections or keys wins.

#include <utility>
#include <vector>

#include <QString>
#include <QStringView>

#include "foundation/SysUtils.h"

// The profile rules for one line of an ini file. The parts of a line are views into it.
namespace ProfileRules {
// Without the blanks and tabs at both ends.
QStringView TrimBlanks(QStringView AText);
// Whether the text holds only ASCII characters, whose case folds letter by letter.
bool IsAscii(QStringView AText);
// An ASCII capital as a small letter; any other character as it is.
inline char16_t FoldAscii(char16_t AChar)
{
    return char16_t(AChar + (unsigned(AChar - u'A') < 26u ? u'a' - u'A' : 0));
}
// The name as compared: trimmed and folded to lower case.
QString FoldName(QStringView AName);
// The same into ABuffer, whose memory is used again from call to call; returns a view of it.
QStringView FoldName(QStringView AName, QString &ABuffer);
// A "[name]" line (a missing "]" takes the rest of the line); ASection receives the name.
bool ParseSection(QStringView ALine, QStringView &ASection);
// A "key=value" line; the value trimmed and unquoted.
bool ParseKey(QStringView ALine, QStringView &AKey, QStringView &AValue);
} // namespace ProfileRules

// Raised when an ini file cannot be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TCustomIniFile {
public:
    virtual ~TCustomIniFile() = default;

    virtual QString ReadString(const QString &ASection, const QString &AIdent, const QString &ADefault) const = 0;
    virtual void WriteString(const QString &ASection, const QString &AIdent, const QString &AValue) = 0;

    // Decimal, or hexadecimal after "0x" or "$"; any other text gives the default.
    int ReadInteger(const QString &ASection, const QString &AIdent, int ADefault) const;
    void WriteInteger(const QString &ASection, const QString &AIdent, int AValue);
    // An integer: non-zero is true.
    bool ReadBool(const QString &ASection, const QString &AIdent, bool ADefault) const;
    // Written as "1" or "0".
    void WriteBool(const QString &ASection, const QString &AIdent, bool AValue);
};

// An ini file held in memory: for tests, and for settings read from text.
class TMemIniFile : public TCustomIniFile {
public:
    TMemIniFile() = default;

    QString ReadString(const QString &ASection, const QString &AIdent, const QString &ADefault) const override;
    void WriteString(const QString &ASection, const QString &AIdent, const QString &AValue) override;

    // Ini text: sections and keys in the order they were first written, lines ending in "\n".
    QString GetText() const;
    // Replaces the content by that of ini text, read by the profile rules.
    void SetText(const QString &AText);

private:
    struct Section {
        QString Name;
        std::vector<std::pair<QString, QString>> Keys;
    };
    const Section *FindSection(QStringView AName) const;

    std::vector<Section> FSections;
};

// An ini file on disk. Every read takes the file as it is now, line by line; every write
// rewrites the file through a temporary file beside it, keeping its other lines (comments
// included), and raises EIniFileException when it cannot. A missing file reads as empty and is
// made by the first write. UTF-16 files (by byte-order mark) stay UTF-16; other files are read
// as UTF-8 when they are valid UTF-8, else as Windows-1252, and written as UTF-8 (a UTF-8
// byte-order mark is kept).
class TProfileIniFile : public TCustomIniFile {
public:
    explicit TProfileIniFile(QString AFileName) : FFileName(std::move(AFileName)) {}

    const QString &FileName() const { return FFileName; }
    QString ReadString(const QString &ASection, const QString &AIdent, const QString &ADefault) const override;
    void WriteString(const QString &ASection, const QString &AIdent, const QString &AValue) override;

private:
    QString FFileName;
};

#pragma once

// What a program file says about itself in its version information: company, product,
// copyright and the other texts, and the file and product versions; and what derives from them:
// the title, the registry key and the data and log folders.

#include <cstdint>

#include <QString>

struct TAppVersion {
    std::uint16_t FBuild = 0;
    std::uint16_t FMajor = 0;
    std::uint16_t FMinor = 0;
    std::uint16_t FRelease = 0;

    static TAppVersion Empty() { return TAppVersion{}; }
    // "major.minor.release.build"
    QString ToString() const;
};

class TAppInfo {
public:
    // Describes the running program.
    TAppInfo();
    explicit TAppInfo(const QString &AFileName);
    virtual ~TAppInfo() = default;

    // Reads the file's version information; keeps every value the file does not carry.
    void Refresh(const QString &AFileName);
    void Clear();

    const QString &CompanyName() const { return FCompanyName; }
    void SetCompanyName(const QString &AValue) { FCompanyName = AValue; }
    const QString &FileDescription() const { return FFileDescription; }
    void SetFileDescription(const QString &AValue) { FFileDescription = AValue; }
    const TAppVersion &FileVersion() const { return FFileVersion; }
    void SetFileVersion(const TAppVersion &AValue) { FFileVersion = AValue; }
    const QString &InternalName() const { return FInternalName; }
    void SetInternalName(const QString &AValue) { FInternalName = AValue; }
    const QString &LegalCopyright() const { return FLegalCopyright; }
    void SetLegalCopyright(const QString &AValue) { FLegalCopyright = AValue; }
    const QString &LegalTradeMarks() const { return FLegalTradeMarks; }
    void SetLegalTradeMarks(const QString &AValue) { FLegalTradeMarks = AValue; }
    const QString &OriginalFilename() const { return FOriginalFilename; }
    void SetOriginalFilename(const QString &AValue) { FOriginalFilename = AValue; }
    const QString &ProductName() const { return FProductName; }
    void SetProductName(const QString &AValue) { FProductName = AValue; }
    const TAppVersion &ProductVersion() const { return FProductVersion; }
    void SetProductVersion(const TAppVersion &AValue) { FProductVersion = AValue; }
    const QString &Comments() const { return FComments; }
    void SetComments(const QString &AValue) { FComments = AValue; }

    // Common application-data folder (created when missing)/company/product.
    QString AppPath() const;
    QString LogPath() const;
    // "\Software\<company>\<product>"
    QString Key() const;
    // "<company> <product>"
    QString Title() const;

    static QString GetApplicationPath();
    static QString GetApplicationTitle();
    static QString GetLogPath();
    // The full name of the log file AName (".zgl") of the running program.
    static QString ExpandLogName(const QString &AName);

    // The running program's file.
    static QString ProgramFileName();

private:
    QString FCompanyName;
    QString FFileDescription;
    TAppVersion FFileVersion;
    QString FInternalName;
    QString FLegalCopyright;
    QString FLegalTradeMarks;
    QString FOriginalFilename;
    QString FProductName;
    TAppVersion FProductVersion;
    QString FComments;
};

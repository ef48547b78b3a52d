/*
 * Reads a program file's version block into texts and two version numbers, then composes folder,
 * key and title texts from the company and product names. Construction goes straight to Refresh,
 * which asks the platform layer for the block, queries it value by value and leaves a field alone
 * when its query fails. The static path and title helpers build a fresh object on each call, so
 * each call reads the program file again.
 */
#include "foundation/AppInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "foundation/SysUtils.h"
#include "foundation/ZelUtils.h"
#include "platform/versioninfo/versioninfo.h"

namespace {

// Each word carries two parts, high half first: AMS 0x00020005 gives major 2 and minor 5. The
// parts are assigned by name because the struct declares FBuild first.
TAppVersion VersionOf(std::uint32_t AMS, std::uint32_t ALS)
{
    TAppVersion v;
    v.FMajor = std::uint16_t(AMS >> 16);
    v.FMinor = std::uint16_t(AMS & 0xFFFF);
    v.FRelease = std::uint16_t(ALS >> 16);
    v.FBuild = std::uint16_t(ALS & 0xFFFF);
    return v;
}

std::uint32_t U32At(const QByteArray &AData, int AOffset)
{
    std::uint32_t v = 0;
    // Starts at the highest byte, so the data is taken as little-endian: 78 56 34 12 gives
    // 0x12345678. The quint8 cast stops bytes above 0x7F from being sign-extended. The caller must
    // ensure four bytes at AOffset.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | quint8(AData[AOffset + i]);
    return v;
}

} // namespace

QString TAppVersion::ToString() const
{
    return Format(QStringLiteral("%d.%d.%d.%d"), {unsigned(FMajor), unsigned(FMinor), unsigned(FRelease), unsigned(FBuild)});
}

TAppInfo::TAppInfo() : TAppInfo(ProgramFileName()) {}

TAppInfo::TAppInfo(const QString &AFileName) { Refresh(AFileName); }

QString TAppInfo::ProgramFileName()
{
    // Qt needs an application object to give the path; before there is one, the Linux link to the
    // running executable is resolved instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void TAppInfo::Refresh(const QString &AFileName)
{
    if (AFileName.isEmpty() || !QFile::exists(AFileName))
        return;
    const int size = plat::GetFileVersionInfoSize(AFileName);
    QByteArray block;
    if (size == 0 || !plat::GetFileVersionInfo(AFileName, size, block))
        return;

    QByteArray value;
    if (plat::VerQueryValue(block, QStringLiteral("\\\\VarFileInfo\\\\Translation"), value) && value.size() >= 4) {
        // Only the first pair is used, low byte first: 09 04 gives 0x0409.
        const unsigned language = quint8(value[0]) | quint8(value[1]) << 8;
        const unsigned codePage = quint8(value[2]) | quint8(value[3]) << 8;
        const QString table = Format(QStringLiteral("\\\\StringFileInfo\\\\%.4x%.4x\\\\"), {language, codePage});
        const std::pair<const char *, QString *> names[] = {
            {"CompanyName", &FCompanyName},         {"FileDescription", &FFileDescription},
            {"InternalName", &FInternalName},       {"LegalCopyright", &FLegalCopyright},
            {"LegalTradeMarks", &FLegalTradeMarks}, {"OriginalFilename", &FOriginalFilename},
            {"ProductName", &FProductName},         {"Comments", &FComments},
        };
        for (const auto &[name, field] : names)
            if (plat::VerQueryValue(block, table + QLatin1String(name), value))
                *field = plat::VersionText(value);
        // A company value that is there but empty names the suite.
        if (plat::VerQueryValue(block, table + QStringLiteral("CompanyName"), value) && value.isEmpty())
            FCompanyName = QStringLiteral("Zelcora");
    }
    // The last of the four words is read at offset 12, hence the 16 bytes; a shorter value leaves
    // both versions as they were.
    if (plat::VerQueryValue(block, QStringLiteral("\\"), value) && value.size() >= 16) {
        FFileVersion = VersionOf(U32At(value, 0), U32At(value, 4));
        FProductVersion = VersionOf(U32At(value, 8), U32At(value, 12));
    }
}

void TAppInfo::Clear()
{
    // A text field added to Refresh belongs in this list too, or its old value survives Clear.
    for (QString *field : {&FCompanyName, &FFileDescription, &FInternalName, &FLegalCopyright, &FLegalTradeMarks,
                           &FOriginalFilename, &FProductName, &FComments})
        field->clear();
    FFileVersion = TAppVersion::Empty();
    FProductVersion = TAppVersion::Empty();
}

QString TAppInfo::AppPath() const
{
    return Format(QStringLiteral("%s/%s/%s"), {GetCommonAppDataPath(true), FCompanyName, FProductName});
}

QString TAppInfo::LogPath() const { return Format(QStringLiteral("%s/Logs"), {AppPath()}); }

QString TAppInfo::Key() const { return Format(QStringLiteral("\\Software\\%s\\%s"), {FCompanyName, FProductName}); }

QString TAppInfo::Title() const { return Format(QStringLiteral("%s %s"), {FCompanyName, FProductName}); }

QString TAppInfo::GetApplicationPath() { return TAppInfo().AppPath(); }

QString TAppInfo::GetApplicationTitle() { return TAppInfo().Title(); }

QString TAppInfo::GetLogPath() { return TAppInfo().LogPath(); }

QString TAppInfo::ExpandLogName(const QString &AName)
{
    // One object supplies both names, so the file is read once. The folder layout has to stay in
    // step with LogPath.
    const TAppInfo info;
    return Format(QStringLiteral("%s/%s/%s/Logs/%s%s"),
                  {GetCommonAppDataPath(true), info.CompanyName(), info.ProductName(), AName, QStringLiteral(".zgl")});
}

/*
 * Orders components by name and converts system types and transfer modes to and from text. Each
 * conversion to text has two forms, one for display and one for storage, and the readers accept
 * both. Text that is not recognised raises no error but falls back to sysUnknown or tmBinary.
 */
#include "engine/untComp.h"

#include "foundation/ResourceStrings.h"

namespace {

const ResourceStringTable kStrings{
    {rsSysTypeIBMiFile, u"IBM i File"},
    {rsSysTypePCSetupFile, u"PC Setup File"},
    {rsSysTypeManual, u"Manual"},
    {rsSysTypeReadme, u"Readme"},
    {rsSysTypeSuite, u"Suite"},
    {rsSysTypeUnknown, u"(Unknown)"},
    {rsSysTypePowerSaveFile, u"Power/System i Save File"},
    {rsSysTypeISeriesSaveFile, u"iSeries Save File"},
    {rsSysTypePowerFile, u"Power/System i File"},
};

QString Res(int AIdent) { return ResourceStrings::Load(AIdent); }

} // namespace

// Compares UTF-16 units and folds only a to z, so the order does not depend on the locale and
// accented letters keep their case. "Core" against "fleet" gives 67 - 70 = -3, so "Core" comes
// first; "Alpha" and "alpha" give 0.
int TCompComparer::CompareNames(const QString &ALeft, const QString &ARight)
{
    const int n = int(std::min(ALeft.size(), ARight.size()));
    const QChar *left = ALeft.constData(), *right = ARight.constData();
    for (int i = 0; i < n; ++i) {
        char16_t a = left[i].unicode();
        char16_t b = right[i].unicode();
        if (a == b)
            continue;
        if (a >= u'a' && a <= u'z')
            a -= 32;
        if (b >= u'a' && b <= u'z')
            b -= 32;
        if (a != b)
            return int(a) - int(b);
    }
    // One name is the start of the other, so the shorter goes first: "Zel" against "Zelcora" gives
    // 3 - 7 = -4.
    return int(ALeft.size() - ARight.size());
}

int TCompComparer::Compare(const TComp *ALeft, const TComp *ARight)
{
    return CompareNames(ALeft->Name, ARight->Name);
}

// The match is exact, including case and blanks.
TSystemType StrToSystemType(const QString &AText)
{
    if (AText == QLatin1String("sysManual") || AText == Res(rsSysTypeManual))
        return sysManual;
    if (AText == QLatin1String("sysReadme") || AText == Res(rsSysTypeReadme))
        return sysReadMe;
    if (AText == QLatin1String("sysPC") || AText == Res(rsSysTypePCSetupFile))
        return sysPC;
    // Several wordings lead to this type, but SystemTypeToStr writes back only "IBM i File" or the
    // identifier, so the original wording is lost.
    if (AText == QLatin1String("sysiSeries") || AText == Res(rsSysTypeIBMiFile) || AText == Res(rsSysTypePowerSaveFile)
        || AText == Res(rsSysTypeISeriesSaveFile) || AText == Res(rsSysTypePowerFile))
        return sysiSeries;
    if (AText == QLatin1String("sysSuite") || AText == Res(rsSysTypeSuite))
        return sysSuite;
    return sysUnknown;
}

QString SystemTypeToStr(TSystemType AType, bool ADisplay)
{
    switch (AType) {
    case sysiSeries:
        return ADisplay ? Res(rsSysTypeIBMiFile) : QStringLiteral("sysiSeries");
    case sysPC:
        return ADisplay ? Res(rsSysTypePCSetupFile) : QStringLiteral("sysPC");
    case sysManual:
        return ADisplay ? Res(rsSysTypeManual) : QStringLiteral("sysManual");
    // The stored text is "sysReadme", unlike the enumerator's spelling; StrToSystemType expects
    // exactly this form.
    case sysReadMe:
        return ADisplay ? Res(rsSysTypeReadme) : QStringLiteral("sysReadme");
    case sysSuite:
        return ADisplay ? Res(rsSysTypeSuite) : QStringLiteral("sysSuite");
    default:
        return ADisplay ? Res(rsSysTypeUnknown) : QStringLiteral("sysUnknown");
    }
}

QString TransferModeToStr(TipwTFTPTransferModes AMode, bool ADisplay)
{
    if (AMode == tmASCII)
        return ADisplay ? QStringLiteral("ASCII") : QStringLiteral("tmASCII");
    return ADisplay ? QStringLiteral("Binary") : QStringLiteral("tmBinary");
}

TipwTFTPTransferModes StrToTransferMode(const QString &AText)
{
    // Three spellings mean ASCII, and case counts: "ascii", an empty text or a default such as
    // "ERROR" all give binary.
    if (AText == QLatin1String("tmASCII") || AText == QLatin1String("ASCII") || AText == QLatin1String("ftASCII"))
        return tmASCII;
    return tmBinary;
}

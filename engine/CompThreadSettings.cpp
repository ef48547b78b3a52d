#include "engine/CompThreadSettings.h"

#include <algorithm>
#include <iterator>

#include <QStringList>

#include "engine/IniFile.h"
#include "foundation/untXMLCommon.h"

int TCompThreadSettings::AddComp(std::unique_ptr<TComp> Value)
{
    FCompList.push_back(std::move(Value));
    return int(FCompList.size()) - 1;
}

namespace {

// The keys of each item in section Components, in lower case.
const char *const kItemKeys[] = {"cmp", "tpe", "lib", "fil", "fld", "ref", "ftt"};

// Only what ReadSetupIni reads is kept: a file of millions of sections or keys costs little.
bool IsReadHere(const QString &ASection, const QString &AKey)
{
    static const QStringList setupKeys{QStringLiteral("product"),  QStringLiteral("install"),
                                       QStringLiteral("cdbrowser"), QStringLiteral("cdcreated"),
                                       QStringLiteral("components"), QStringLiteral("comments"),
                                       QStringLiteral("downloadfiles"), QStringLiteral("authority"),
                                       QStringLiteral("conclusion")};
    if (ASection == QLatin1String("setup"))
        return AKey.isEmpty() || setupKeys.contains(AKey);
    if (ASection == QLatin1String("web"))
        return AKey.isEmpty() || AKey == QLatin1String("data");
    if (ASection != QLatin1String("components"))
        return false;
    if (AKey.isEmpty())
        return true;
    // A prefix and an item number written as ReadSetupIni asks for it: 1 to MaxComponents.
    const QStringView number = QStringView(AKey).mid(3);
    if (number.isEmpty() || number.front() == QLatin1Char('0') || number.size() > 4)
        return false;
    for (const QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    if (number.toInt() > TCompThreadSettings::MaxComponents)
        return false;
    const QStringView prefix = QStringView(AKey).left(3);
    return std::any_of(std::begin(kItemKeys), std::end(kItemKeys),
                       [&](const char *AKeyPrefix) { return prefix == QLatin1String(AKeyPrefix); });
}

} // namespace

void TCompThreadSettings::ReadSetupIni(const QString &APath)
{
    const TIniFile ini(APath + QStringLiteral("Setup.ini"), IsReadHere);
    const QString setup = QStringLiteral("Setup");
    const QString error = QStringLiteral("ERROR");

    FProduct = ini.ReadString(setup, QStringLiteral("Product"), error);
    FInstall = ini.ReadString(setup, QStringLiteral("Install"), error);
    FCDBrowser = ini.ReadBool(setup, QStringLiteral("CDBrowser"), false);
    FCDCreated = XMLToDateTime(ini.ReadString(setup, QStringLiteral("CDCreated"), QStringLiteral("0")), false);
    // A huge count must not make the start read (and keep) millions of default items.
    const int count = std::min(ini.ReadInteger(setup, QStringLiteral("Components"), 0), MaxComponents);
    FComments = ini.ReadString(setup, QStringLiteral("Comments"), QString());
    FComments.replace(QChar(0x00A6), QStringLiteral("\r\n"));
    FDownloadFiles = ini.ReadBool(setup, QStringLiteral("DownloadFiles"), false);
    FAuthority = ini.ReadString(setup, QStringLiteral("Authority"), QString());
    FConclusion = ini.ReadString(setup, QStringLiteral("Conclusion"), QString());
    FWebData.SetAsString(ini.ReadString(QStringLiteral("Web"), QStringLiteral("Data"), QString()));

    const QString components = QStringLiteral("Components");
    const QString unknownType = SystemTypeToStr(sysUnknown, true);
    for (int n = 1; n <= count; ++n) {
        const QString number = QString::number(n);
        auto key = [&](const char *APrefix) { return QLatin1String(APrefix) + number; };
        try {
            auto comp = std::make_unique<TComp>();
            comp->Name = ini.ReadString(components, key("Cmp"), error);
            comp->SystemType = StrToSystemType(ini.ReadString(components, key("Tpe"), unknownType));
            comp->Lib = ini.ReadString(components, key("Lib"), error);
            comp->FileName = ini.ReadString(components, key("Fil"), error);
            comp->Folder = ini.ReadString(components, key("Fld"), QString());
            comp->Reference = ini.ReadString(components, key("Ref"), error);
            comp->TransferType = StrToTransferMode(ini.ReadString(components, key("FTT"), QStringLiteral("Binary")));
            AddComp(std::move(comp));
        } catch (...) {
            // An item that cannot be made is dropped; the others are still read.
        }
    }

    const bool hasIBMi = std::any_of(FCompList.begin(), FCompList.end(),
                                     [](const std::unique_ptr<TComp> &AComp) { return AComp->SystemType == sysiSeries; });
    if (hasIBMi)
        std::stable_sort(FCompList.begin(), FCompList.end(), [](const std::unique_ptr<TComp> &ALeft, const std::unique_ptr<TComp> &ARight) {
            return TCompComparer::Compare(ALeft.get(), ARight.get()) < 0;
        });
}

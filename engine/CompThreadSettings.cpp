/*
 * Fills the settings fields and the component catalogue from the distribution's Setup.ini. The ini
 * object calls the IsReadHere filter for sections and keys while it parses, so the filter has done
 * its work before ReadSetupIni asks for the first value. Item keys are then built one by one with
 * ItemKey, looked up, and turned into catalogue entries through AddComp. A key that ReadSetupIni
 * asks for must also pass the filter, otherwise its default comes back even when the file holds
 * the key.
 */
#include "engine/CompThreadSettings.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>

#include <QStringList>

#include "engine/IniFile.h"
#include "foundation/untXMLCommon.h"

// The returned index holds only until ReadSetupIni sorts the catalogue.
int TCompThreadSettings::AddComp(std::unique_ptr<TComp> Value)
{
    FCompList.push_back(std::move(Value));
    return int(FCompList.size()) - 1;
}

namespace {

// The keys of each item in section Components, in lower case.
const char *const kItemKeys[] = {"cmp", "tpe", "lib", "fil", "fld", "ref", "ftt"};

// Only what ReadSetupIni reads is kept: a file of millions of sections or keys costs little.
bool IsReadHere(QStringView ASection, QStringView AKey)
{
    // Names arrive here already folded to lower case, so these must be lower case too.
    static const QStringList setupKeys{QStringLiteral("product"),  QStringLiteral("install"),
                                       QStringLiteral("cdbrowser"), QStringLiteral("cdcreated"),
                                       QStringLiteral("components"), QStringLiteral("comments"),
                                       QStringLiteral("downloadfiles"), QStringLiteral("authority"),
                                       QStringLiteral("conclusion")};
    // Most keys are those of the items: their section is asked first.
    if (ASection != QStringView(u"components")) {
        if (ASection == QStringView(u"setup"))
            return AKey.isEmpty() || setupKeys.contains(AKey);
        if (ASection == QStringView(u"web"))
            return AKey.isEmpty() || AKey == QStringView(u"data");
        return false;
    }
    // An empty key asks about the section as a whole; refusing it would drop every item.
    if (AKey.isEmpty())
        return true;
    // A prefix and an item number written as ReadSetupIni asks for it: 1 and up.
    const QStringView number = AKey.sliced(std::min<qsizetype>(3, AKey.size()));
    // Refusing an empty number also ensures that the key has more than three characters, which the
    // prefix test below relies on. "cmp01" is refused because item 1 is asked for as "Cmp1".
    if (number.isEmpty() || number.front() == QLatin1Char('0'))
        return false;
    qint64 value = 0;
    for (const QChar c : number) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
        // Checked after each digit, so a long run of digits cannot overflow the 64-bit value.
        if (value > std::numeric_limits<int>::max())
            return false;
    }
    return std::any_of(std::begin(kItemKeys), std::end(kItemKeys), [&](const char *AKeyPrefix) {
        return AKey[0] == QLatin1Char(AKeyPrefix[0]) && AKey[1] == QLatin1Char(AKeyPrefix[1])
               && AKey[2] == QLatin1Char(AKeyPrefix[2]);
    });
}

// The key of item ANumber with a three-letter prefix ("Cmp" and 12 give "Cmp12"), in ABuffer.
QStringView ItemKey(const char *APrefix, int ANumber, std::array<char16_t, 16> &ABuffer)
{
    // The view returned points into ABuffer, so the next call with the same buffer overwrites it.
    // Three letters and at most ten digits fit in its 16 characters.
    char16_t *out = std::copy(APrefix, APrefix + 3, ABuffer.begin());
    char16_t digits[10];
    char16_t *digit = std::end(digits);
    // Digits are written from the end backwards: 12 stores "2", then "1" before it. The first test
    // lets 0 still give one digit.
    for (unsigned rest = unsigned(ANumber); digit == std::end(digits) || rest > 0; rest /= 10)
        *--digit = char16_t(u'0' + rest % 10);
    out = std::copy(digit, std::end(digits), out);
    return QStringView(ABuffer.data(), out - ABuffer.data());
}

} // namespace

void TCompThreadSettings::ReadSetupIni(const QString &APath)
{
    // An exception for something other than a regular file leaves here before any field is
    // changed.
    const TIniFile ini(APath + QStringLiteral("Setup.ini"), IsReadHere);
    const QString setup = QStringLiteral("Setup");
    const QString error = QStringLiteral("ERROR");

    FProduct = ini.ReadString(setup, u"Product", error);
    FInstall = ini.ReadString(setup, u"Install", error);
    FCDBrowser = ini.ReadBool(setup, u"CDBrowser", false);
    FCDCreated = XMLToDateTime(ini.ReadString(setup, u"CDCreated", QStringLiteral("0")), false);
    FItemsAnnounced = std::max(ini.ReadInteger(setup, u"Components", 0), 0);
    FComments = ini.ReadString(setup, u"Comments", QString());
    // A value is a single line in the file, so this character stands for a line break in it.
    FComments.replace(QChar(0x00A6), QStringLiteral("\r\n"));
    FDownloadFiles = ini.ReadBool(setup, u"DownloadFiles", false);
    FAuthority = ini.ReadString(setup, u"Authority", QString());
    FConclusion = ini.ReadString(setup, u"Conclusion", QString());
    FWebData.SetAsString(ini.ReadString(u"Web", u"Data", QString()));

    const QStringView components = u"Components";
    const QString unknownType = SystemTypeToStr(sysUnknown, true);
    const QString binary = QStringLiteral("Binary");
    std::array<char16_t, 16> key;
    int undescribed = 0;
    FItemsRead = 0;
    for (int n = 0; n < FItemsAnnounced;) {
        ++n;
        bool described = false;
        auto read = [&](const char *APrefix, const QString &ADefault) {
            std::optional<QString> value = ini.Value(components, ItemKey(APrefix, n, key));
            // One key present is enough, even with an empty value.
            described |= value.has_value();
            return value ? *std::move(value) : ADefault;
        };
        try {
            auto comp = std::make_unique<TComp>();
            comp->Name = read("Cmp", error);
            comp->SystemType = StrToSystemType(read("Tpe", unknownType));
            comp->Lib = read("Lib", error);
            comp->FileName = read("Fil", error);
            comp->Folder = read("Fld", QString());
            comp->Reference = read("Ref", error);
            comp->TransferType = StrToTransferMode(read("FTT", binary));
            // A count that the file does not back with items makes only so many default items.
            if (!described && ++undescribed > MaxUndescribedItems)
                break;
            AddComp(std::move(comp));
        } catch (...) {
            // An item that cannot be made is dropped; the others are still read.
        }
        // Skipped by the break above, but reached after a dropped item, so this can exceed the
        // number of items added. With 20000 announced and none described, the loop stops at item
        // 10000 and this stays 9999.
        FItemsRead = n;
    }

    const bool hasIBMi = std::any_of(FCompList.begin(), FCompList.end(),
                                     [](const std::unique_ptr<TComp> &AComp) { return AComp->SystemType == sysiSeries; });
    // Without such an item the catalogue keeps the order of the file; with one, items that compare
    // equal still do.
    if (hasIBMi)
        std::stable_sort(FCompList.begin(), FCompList.end(), [](const std::unique_ptr<TComp> &ALeft, const std::unique_ptr<TComp> &ARight) {
            return TCompComparer::Compare(ALeft.get(), ARight.get()) < 0;
        });
}

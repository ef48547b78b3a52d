// The "Setup.ini" reader: the file as a distribution could hold it, read as the worker reads it.
// Properties: what the worker's filtered reading keeps equals what a reading that keeps
// everything gives; no value is longer than the reader allows; the catalogue holds no more
// items than the file announces, and no more of them with defaults only than the bound; the
// in-memory ini text reads back as it was written.

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "engine/CompThreadSettings.h"
#include "engine/IniFile.h"
#include "foundation/IniFiles.h"
#include "testing/fuzz/FuzzSupport.h"

namespace {
const char *const kItemKeys[] = {"Cmp", "Tpe", "Lib", "Fil", "Fld", "Ref", "FTT"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QByteArray bytes = fuzz::Bytes(AData, ASize);
    const QString folder = fuzz::Scratch() + QLatin1Char('/');
    fuzz::WriteFile(folder + QStringLiteral("Setup.ini"), bytes);

    TCompThreadSettings settings;
    settings.ReadSetupIni(folder);
    const TIniFile all(folder + QStringLiteral("Setup.ini"));

    const QString setup = QStringLiteral("Setup");
    const QString error = QStringLiteral("ERROR");
    fuzz::Check(settings.Product() == all.ReadString(setup, QStringLiteral("Product"), error), "Product as kept");
    fuzz::Check(settings.Install() == all.ReadString(setup, QStringLiteral("Install"), error), "Install as kept");
    fuzz::Check(settings.Authority() == all.ReadString(setup, QStringLiteral("Authority"), QString()), "Authority as kept");
    fuzz::Check(settings.Conclusion() == all.ReadString(setup, QStringLiteral("Conclusion"), QString()),
                "Conclusion as kept");
    fuzz::Check(settings.CDBrowser() == all.ReadBool(setup, QStringLiteral("CDBrowser"), false), "CDBrowser as kept");
    fuzz::Check(settings.DownloadFiles() == all.ReadBool(setup, QStringLiteral("DownloadFiles"), false),
                "DownloadFiles as kept");

    const int announced = std::max(all.ReadInteger(setup, QStringLiteral("Components"), 0), 0);
    fuzz::Check(settings.ItemsAnnounced() == announced, "announced count as kept");
    fuzz::Check(settings.CompCount() <= settings.ItemsRead() && settings.ItemsRead() <= announced,
                "no more items than announced");
    int undescribed = 0;
    for (int n = 1; n <= settings.ItemsRead(); ++n) {
        const QString number = QString::number(n);
        undescribed += std::none_of(std::begin(kItemKeys), std::end(kItemKeys), [&](const char *APrefix) {
            return all.Value(QStringLiteral("Components"), QLatin1String(APrefix) + number).has_value();
        });
    }
    fuzz::Check(undescribed <= TCompThreadSettings::MaxUndescribedItems, "default items bounded");
    fuzz::Check(settings.ItemsRead() == announced || undescribed == TCompThreadSettings::MaxUndescribedItems,
                "reading stops only at the bound");
    for (const auto &comp : settings.CompList()) {
        for (const QString *value : {&comp->Name, &comp->Lib, &comp->FileName, &comp->Folder, &comp->Reference})
            fuzz::Check(value->size() <= TIniFile::MaxValueLength, "value length", *value);
    }
    if (settings.CompCount() > 0 && !std::any_of(settings.CompList().begin(), settings.CompList().end(),
                                                 [](const auto &AComp) { return AComp->SystemType == sysiSeries; })) {
        // Unsorted: item n is the file's item n.
        const auto &first = settings.CompList().front();
        fuzz::Check(first->Name == all.ReadString(QStringLiteral("Components"), QStringLiteral("Cmp1"), error),
                    "first item's name as kept");
    }

    // The profile rules of the ini files that the system writes as well: text written back reads
    // back the same.
    TMemIniFile mem;
    mem.SetText(QString::fromUtf8(bytes));
    const QString text = mem.GetText();
    TMemIniFile again;
    again.SetText(text);
    fuzz::Check(again.GetText() == text, "ini text round trip", text);
    return 0;
}

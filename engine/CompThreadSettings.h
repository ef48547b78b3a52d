#pragma once

// What the installation worker reads from the distribution's "Setup.ini": the texts and switches
// of section Setup, the download record of section Web, and the catalogue of section
// Components. TCompThread derives from it and calls ReadSetupIni from its constructor.

#include <memory>
#include <vector>

#include <QString>

#include "foundation/SysUtils.h"
#include "foundation/ZelWebData.h"
#include "engine/untComp.h"

using TCompList = std::vector<std::unique_ptr<TComp>>;

class TCompThreadSettings {
public:
    TCompThreadSettings() = default;
    virtual ~TCompThreadSettings() = default;
    TCompThreadSettings(const TCompThreadSettings &) = delete;
    TCompThreadSettings &operator=(const TCompThreadSettings &) = delete;

    // Reads "Setup.ini" from APath, the program folder ending with a path delimiter. A missing
    // or unreadable file leaves every default and an empty catalogue. Names are kept as read:
    // check them (SafeNames.h) where they become paths or host commands.
    void ReadSetupIni(const QString &APath);

    // Appends the item and returns its index; the catalogue owns it.
    int AddComp(std::unique_ptr<TComp> Value);
    int CompCount() const { return int(FCompList.size()); }
    const TCompList &CompList() const { return FCompList; }

    const QString &Comments() const { return FComments; }
    const QString &Install() const { return FInstall; }
    const QString &Product() const { return FProduct; }
    const QString &Authority() const { return FAuthority; }
    const QString &Conclusion() const { return FConclusion; }
    bool DownloadFiles() const { return FDownloadFiles; }
    bool CDBrowser() const { return FCDBrowser; }
    TDateTime CDCreated() const { return FCDCreated; }
    const TZelWebData &WebData() const { return FWebData; }

    // The number of items that section Setup announces (0 for none or a negative count), and
    // how many of them were read: all of them, unless the file describes so few that reading
    // stopped at the first item beyond MaxUndescribedItems that it does not describe.
    int ItemsAnnounced() const { return FItemsAnnounced; }
    int ItemsRead() const { return FItemsRead; }
    // Announced items that no key describes get their defaults; no more of them than this.
    static constexpr int MaxUndescribedItems = 9999;

protected:
    // Frees every item and empties the catalogue.
    void ClearCompList() { FCompList.clear(); }

    QString FComments;
    TCompList FCompList;
    QString FInstall;
    QString FProduct;
    QString FAuthority;
    QString FConclusion;
    TZelWebData FWebData;
    bool FDownloadFiles = false;
    bool FCDBrowser = false;
    TDateTime FCDCreated = 0;
    int FItemsAnnounced = 0;
    int FItemsRead = 0;
};

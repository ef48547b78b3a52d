#pragma once

// One entry of the installation catalogue, its kinds and transfer modes.

#include <cstdint>

#include <QString>

#include "foundation/System.h"

enum TSystemType : std::uint8_t { sysiSeries, sysPC, sysManual, sysReadMe, sysUnknown, sysSuite };

// The FTP transfer modes, in the FTP component's order.
enum TipwTFTPTransferModes : std::uint8_t { tmDefault, tmASCII, tmBinary };

// A TObject, so that a tree list node can hold it as its data.
class TComp : public TObject {
public:
    TComp() = default;

    QString Name;
    QString Lib;
    QString FileName;
    bool Selected = false;
    TSystemType SystemType = sysUnknown;
    QString Reference;
    QString Folder;
    TipwTFTPTransferModes TransferType = tmBinary;
};

// Orders and matches catalogue entries by name, folding the case of "a" to "z" only.
class TCompComparer {
public:
    static int Compare(const TComp *ALeft, const TComp *ARight);
    static int CompareNames(const QString &ALeft, const QString &ARight);
};

TSystemType StrToSystemType(const QString &AText);
QString SystemTypeToStr(TSystemType AType, bool ADisplay);
QString TransferModeToStr(TipwTFTPTransferModes AMode, bool ADisplay);
TipwTFTPTransferModes StrToTransferMode(const QString &AText);

// Identifiers of the catalogue's entries in the program's string table.
enum : int {
    rsSysTypeIBMiFile = 2001,
    rsSysTypePCSetupFile,
    rsSysTypeManual,
    rsSysTypeReadme,
    rsSysTypeSuite,
    rsSysTypeUnknown,
    rsSysTypePowerSaveFile,
    rsSysTypeISeriesSaveFile,
    rsSysTypePowerFile,
};

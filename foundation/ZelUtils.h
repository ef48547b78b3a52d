#pragma once

// Small free routines shared across the system: colour, alignment and font-style texts,
// splitting, padding, capitalising and cleaning texts, folders, the remote-session test,
// folder browsing and starting programs.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include <QString>
#include <QStringList>

#include "foundation/SysUtils.h"

// 32-bit colour: red in the lowest byte, then green, then blue; the top bit set names a
// system colour by its low byte.
using TColor = std::int32_t;

constexpr TColor clSystemColor = TColor(0xFF000000u);
constexpr TColor clBtnFace = TColor(0xFF00000Fu);
constexpr TColor clWindow = TColor(0xFF000005u);
constexpr TColor clWindowText = TColor(0xFF000008u);
constexpr TColor clHighlight = TColor(0xFF00000Du);
constexpr TColor clHighlightText = TColor(0xFF00000Eu);
constexpr TColor clGrayText = TColor(0xFF000011u);
constexpr TColor clInfoBk = TColor(0xFF000018u);
constexpr TColor clDefault = TColor(0x20000000);
constexpr TColor clNone = TColor(0x1FFFFFFF);

// The current RGB value of a system colour index: what the installed source gives (the GUI's
// palette), else the platform's default.
std::uint32_t GetSysColor(int AIndex);
// The source of the current system colours; it gives no value for an index it has no colour for.
// An empty source returns to the defaults.
using TSysColorSource = std::function<std::optional<std::uint32_t>(int AIndex)>;
void SetSysColorSource(TSysColorSource ASource);
// A system colour turned into its RGB value; other colours unchanged.
TColor ColorToRGB(TColor AColor);

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = std::set<TFontStyle>;

QString ColorToHtml(TColor AColor);
QString AlignmentToText(TAlignment AAlignment, bool AShort);
TAlignment TextToAlignment(const QString &AText);
QString FontStyleToText(const TFontStyles &AStyles);
TFontStyles TextToFontStyle(const QString &AText);

QChar IfThen(bool AValue, QChar ATrue, QChar AFalse);
QString IfThen(bool AValue, const QString &ATrue, const QString &AFalse);
int IfThen(bool AValue, int ATrue, int AFalse);

constexpr int CSIDL_PERSONAL = 5;
constexpr int CSIDL_COMMON_APPDATA = 35;
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// CSIDL_PERSONAL is the user's XDG documents folder; CSIDL_COMMON_APPDATA lies under the
// system root (SetSystemRoot, else the variable ZELCORA_SYSTEM_ROOT, else "/").
QString GetSpecialFolderPath(int AFolder, bool ACreate);
QString GetMyDocumentsPath();
QString GetCommonAppDataPath(bool ACreate);
QString GetSystemDir();
// The root under which the machine-wide folders lie; an empty text returns to the default.
void SetSystemRoot(const QString &ARoot);
QString SystemRoot();

// True in a session reached over the network (SSH, a remote X display); tests can force it.
bool IsRemoteSession();
void SetRemoteSessionOverride(std::optional<bool> AValue);

QString QuoteText(const QString &AText, QChar AQuote);

// The stored-text cipher (ZelCipher.cpp). An empty text stays empty; deciphering never fails
// and returns its input when it cannot decipher it; a failed encipherment gives empty text.
// CryptString uses the build's key setting.
QString CryptStringWithKey(const QString &AText, bool AEncipher, bool AUpperCase, const QString &AKey);
QString CryptString(const QString &AText, bool AEncipher, bool AUpperCase = false);

QString SplitAtSeparator(QString &ASource, const QString &ASeparator, bool ARemove = true, bool AKeep = false);
QString SplitAtFirstOf(QString &ASource, const QStringList &ASeparators, bool ARemove = true, bool ATakeAll = true);

using TReplaceTokenProc = void (*)(QString &AToken, std::intptr_t AData);
QString ReplaceMarkedTokens(const QString &AText, const QString &AStartMarker, const QString &AEndMarker,
                            TReplaceTokenProc ACallback, std::intptr_t AData);

QString PadText(const QString &AText, int AWidth, QChar AFill = QLatin1Char(' '), bool APadLeft = false);
QString CapitaliseWords(const QString &AText, bool AKeepCapitals = false);
QString RemoveControlChars(const QString &AText, bool ALineBreaksAsBlanks = true);

// A window that owns a dialog; opaque below the GUI.
using TWindowHandle = void *;

// The GUI installs the dialog; without one (or without an owner) the result is empty text.
using TBrowseForFolderHook = std::function<QString(TWindowHandle AOwner, const QString &ATitle,
                                                   const QString &AStartFolder)>;
void SetBrowseForFolderHook(TBrowseForFolderHook AHook);
QString BrowseForFolder(TWindowHandle AOwner, const QString &ATitle, const QString &AStartFolder);
// The start folder of the latest dialog.
QString BrowseStartFolder();

using THandle = std::intptr_t;

struct TProcessInformation {
    THandle hProcess = 0;
    THandle hThread = 0;
    std::int64_t dwProcessId = 0;
    std::int64_t dwThreadId = 0;
};

constexpr int SW_SHOWNORMAL = 1;

// Starts the program of the command line directly (no shell); false when it cannot start.
bool RunProgram(const QString &ACommandLine, int AShowWindow, TProcessInformation &AProcessInfo);
// Same with the arguments already split (the first is the program).
bool RunProgramArgs(const QStringList &AArguments, TProcessInformation &AProcessInfo);
// Waits until the process ends and reaps it; false when the wait failed.
bool WaitForHandle(THandle AHandle);
bool GetExitCodeProcess(THandle AHandle, int &AExitCode);
void CloseHandle(THandle AHandle);

/*
 * Turns colours, alignments and font styles into texts and back, cuts and cleans strings, finds
 * folders and starts processes. Most routines work on their arguments alone. The rest read
 * module-wide settings that the GUI or a test installs through the Set routines: a system root, a
 * remote-session override, a colour source and a browse hook. Where such a setting is absent, the
 * routine falls back to a default, the environment or an empty result. Process calls pass through
 * to the platform layer, with the handle from RunProgram or RunProgramArgs as the link between
 * starting, waiting, reading the exit code and closing.
 */
#include "foundation/ZelUtils.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <QDir>
#include <QStandardPaths>

#include "platform/process/process.h"
#include "platform/registry/registrystore.h"

namespace {

// The platform's default colours by system-colour index, as 0x00BBGGRR: what the system colours
// are where the GUI's palette has no colour of that kind (or where there is no GUI).
constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

// The position in this table is the system-colour index, so rows must keep their order; the unused
// row holds the later ones in place.
const std::uint32_t kSysColors[] = {
    Rgb(0xC8, 0xC8, 0xC8), // scroll bar
    Rgb(0x00, 0x00, 0x00), // background
    Rgb(0x99, 0xB4, 0xD1), // active caption
    Rgb(0xBF, 0xCD, 0xDB), // inactive caption
    Rgb(0xF0, 0xF0, 0xF0), // menu
    Rgb(0xFF, 0xFF, 0xFF), // window
    Rgb(0x64, 0x64, 0x64), // window frame
    Rgb(0x00, 0x00, 0x00), // menu text
    Rgb(0x00, 0x00, 0x00), // window text
    Rgb(0x00, 0x00, 0x00), // caption text
    Rgb(0xB4, 0xB4, 0xB4), // active border
    Rgb(0xF4, 0xF7, 0xFC), // inactive border
    Rgb(0xAB, 0xAB, 0xAB), // application workspace
    Rgb(0x00, 0x78, 0xD7), // highlight
    Rgb(0xFF, 0xFF, 0xFF), // highlight text
    Rgb(0xF0, 0xF0, 0xF0), // button face
    Rgb(0xA0, 0xA0, 0xA0), // button shadow
    Rgb(0x6D, 0x6D, 0x6D), // grey text
    Rgb(0x00, 0x00, 0x00), // button text
    Rgb(0x00, 0x00, 0x00), // inactive caption text
    Rgb(0xFF, 0xFF, 0xFF), // button highlight
    Rgb(0x69, 0x69, 0x69), // 3D dark shadow
    Rgb(0xE3, 0xE3, 0xE3), // 3D light
    Rgb(0x00, 0x00, 0x00), // info text
    Rgb(0xFF, 0xFF, 0xE1), // info background
    Rgb(0x00, 0x00, 0x00), // (unused)
    Rgb(0x00, 0x66, 0xCC), // hot light
    Rgb(0xB9, 0xD1, 0xEA), // gradient active caption
    Rgb(0xD7, 0xE4, 0xF2), // gradient inactive caption
    Rgb(0x33, 0x99, 0xFF), // menu highlight
    Rgb(0xF0, 0xF0, 0xF0), // menu bar
};

// Guards gSystemRoot and gRemoteOverride. The hook, the colour source and the browse start folder
// are used without it, so they must not be changed while another thread reads them.
std::mutex gFolderLock;
QString gSystemRoot;
std::optional<bool> gRemoteOverride;
TBrowseForFolderHook gBrowseHook;
TSysColorSource gSysColorSource;
QString gBrowseStartFolder;

// Code 0 counts as a separator because CapitaliseWords starts with it as the previous character,
// which makes the first letter of a text the start of a word.
bool IsWordSeparator(QChar c)
{
    switch (c.unicode()) {
    case 0: case ' ': case '(': case ')': case '+': case '-': case '/': case '[': case '\\': case ']':
        return true;
    default:
        return false;
    }
}

bool IsUpperAscii(QChar c) { return c.unicode() >= 'A' && c.unicode() <= 'Z'; }
bool IsLowerAscii(QChar c) { return c.unicode() >= 'a' && c.unicode() <= 'z'; }

} // namespace

std::uint32_t GetSysColor(int AIndex)
{
    // The range check comes before the source is asked, so an installed source does not see an
    // index outside the table, and an index it has no colour for still finds a default.
    if (AIndex < 0 || AIndex >= int(std::size(kSysColors)))
        return 0;
    if (gSysColorSource)
        if (const std::optional<std::uint32_t> current = gSysColorSource(AIndex))
            return *current;
    return kSysColors[AIndex];
}

void SetSysColorSource(TSysColorSource ASource) { gSysColorSource = std::move(ASource); }

TColor ColorToRGB(TColor AColor)
{
    // TColor is signed, so a set top bit makes the value negative. clHighlight (0xFF00000D) has
    // low byte 13, which the default table turns into 0x00D77800; clNone and clDefault are
    // positive and pass unchanged.
    if (AColor < 0)
        return TColor(GetSysColor(AColor & 0xFF));
    return AColor;
}

QString ColorToHtml(TColor AColor)
{
    // System colours are resolved first. Red sits in the lowest byte but comes first in HTML, so
    // the bytes are taken from low to high: 0x00D77800 gives red 00, green 78, blue D7.
    const std::uint32_t rgb = std::uint32_t(ColorToRGB(AColor));
    return Format(QStringLiteral("#%.2x%.2x%.2x"), {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)});
}

QString AlignmentToText(TAlignment AAlignment, bool AShort)
{
    switch (AAlignment) {
    case taLeftJustify:
        return AShort ? QStringLiteral("Left") : QStringLiteral("taLeftJustify");
    case taRightJustify:
        return AShort ? QStringLiteral("Right") : QStringLiteral("taRightJustify");
    default:
        return AShort ? QStringLiteral("Center") : QStringLiteral("taCenter");
    }
}

// Accepts both forms that AlignmentToText writes, in upper or lower case; an empty or unknown text
// gives taCenter.
TAlignment TextToAlignment(const QString &AText)
{
    if (AText.compare(QLatin1String("Left"), Qt::CaseInsensitive) == 0
        || AText.compare(QLatin1String("taLeftJustify"), Qt::CaseInsensitive) == 0)
        return taLeftJustify;
    if (AText.compare(QLatin1String("Right"), Qt::CaseInsensitive) == 0
        || AText.compare(QLatin1String("taRightJustify"), Qt::CaseInsensitive) == 0)
        return taRightJustify;
    return taCenter;
}

// The letters come out in the fixed order B, U, I, S, so equal sets give equal texts; an empty set
// gives an empty text.
QString FontStyleToText(const TFontStyles &AStyles)
{
    QString result;
    if (AStyles.count(fsBold))
        result += QLatin1Char('B');
    if (AStyles.count(fsUnderline))
        result += QLatin1Char('U');
    if (AStyles.count(fsItalic))
        result += QLatin1Char('I');
    if (AStyles.count(fsStrikeOut))
        result += QLatin1Char('S');
    return result;
}

// Letters may stand in any order, but must be capitals; other characters are ignored.
TFontStyles TextToFontStyle(const QString &AText)
{
    TFontStyles result;
    if (AText.contains(QLatin1Char('B')))
        result.insert(fsBold);
    if (AText.contains(QLatin1Char('I')))
        result.insert(fsItalic);
    if (AText.contains(QLatin1Char('U')))
        result.insert(fsUnderline);
    if (AText.contains(QLatin1Char('S')))
        result.insert(fsStrikeOut);
    return result;
}

// As these are functions, both values are evaluated before the call whichever one is chosen,
// unlike with the ?: operator.
QChar IfThen(bool AValue, QChar ATrue, QChar AFalse) { return AValue ? ATrue : AFalse; }
QString IfThen(bool AValue, const QString &ATrue, const QString &AFalse) { return AValue ? ATrue : AFalse; }
int IfThen(bool AValue, int ATrue, int AFalse) { return AValue ? ATrue : AFalse; }

void SetSystemRoot(const QString &ARoot)
{
    std::lock_guard lock(gFolderLock);
    gSystemRoot = ARoot;
}

QString SystemRoot()
{
    {
        // The lock ends with this block, so the platform default is looked up without holding it.
        std::lock_guard lock(gFolderLock);
        if (!gSystemRoot.isEmpty())
            return gSystemRoot;
    }
    return plat::DefaultSystemRoot();
}

QString GetSpecialFolderPath(int AFolder, bool ACreate)
{
    QString path;
    // The create flag is masked out so that a folder number with or without it reaches the same
    // case; the flag is tested again below.
    switch (AFolder & ~CSIDL_FLAG_CREATE) {
    case CSIDL_PERSONAL:
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        break;
    case CSIDL_COMMON_APPDATA:
        // The path has no leading slash on purpose of joining: QDir::filePath returns an absolute
        // name as it is, which would bypass the root.
        path = QDir(SystemRoot()).filePath(QStringLiteral("var/lib"));
        break;
    default:
        return QString();
    }
    if (path.isEmpty())
        return QString();
    path = QDir::cleanPath(path);
    if (ACreate || (AFolder & CSIDL_FLAG_CREATE)) {
        // Here a folder that cannot be made gives empty text. Without a create request a missing
        // folder also gives empty text, except the documents folder, whose path is returned even
        // when it does not exist.
        if (!QDir().mkpath(path))
            return QString();
    } else if (!QDir(path).exists() && AFolder != CSIDL_PERSONAL) {
        return QString();
    }
    return path;
}

QString GetMyDocumentsPath() { return GetSpecialFolderPath(CSIDL_PERSONAL, false); }

QString GetCommonAppDataPath(bool ACreate) { return GetSpecialFolderPath(CSIDL_COMMON_APPDATA, ACreate); }

QString GetSystemDir()
{
    const QString dir = QDir::cleanPath(QDir(SystemRoot()).filePath(QStringLiteral("usr/lib")));
    // Unlike GetSpecialFolderPath, a missing folder raises EOSError with code 3 instead of giving
    // empty text.
    if (!QDir(dir).exists())
        throw EOSError(QStringLiteral("System Error.  Code: 3.\nThe system cannot find the path specified"), 3);
    return dir;
}

bool IsRemoteSession()
{
    {
        std::lock_guard lock(gFolderLock);
        // A forced value wins over the environment, also when it is false.
        if (gRemoteOverride)
            return *gRemoteOverride;
    }
    if (!qEnvironmentVariableIsEmpty("SSH_CONNECTION") || !qEnvironmentVariableIsEmpty("SSH_CLIENT")
        || !qEnvironmentVariableIsEmpty("SSH_TTY") || !qEnvironmentVariableIsEmpty("XRDP_SESSION"))
        return true;
    // An X display on another host ("host:0"); a local one is ":0" or "unix:0".
    const QString display = qEnvironmentVariable("DISPLAY");
    const int colon = display.indexOf(QLatin1Char(':'));
    // A colon at position 0, as in ":0", names no host and is local; -1 means there is no colon.
    // "box:0" gives the host "box" and counts as remote, while a host part starting with a slash
    // is a path and does not.
    if (colon > 0) {
        const QString host = display.left(colon);
        if (host != QLatin1String("unix") && host != QLatin1String("localhost") && !host.startsWith(QLatin1Char('/')))
            return true;
    }
    return false;
}

void SetRemoteSessionOverride(std::optional<bool> AValue)
{
    std::lock_guard lock(gFolderLock);
    gRemoteOverride = AValue;
}

QString QuoteText(const QString &AText, QChar AQuote)
{
    QString result = AText;
    // Quotes inside the text are doubled, so it's quoted with ' becomes 'it''s'.
    result.replace(AQuote, QString(2, AQuote));
    return AQuote + result + AQuote;
}

// Returns the part before the first separator. With ARemove, ASource keeps what follows it:
// "a=b=c" split at "=" returns "a" and leaves "b=c". If the separator is missing or empty, the
// whole text is returned and, with ARemove, ASource is emptied; AKeep instead returns empty text
// and leaves ASource alone.
QString SplitAtSeparator(QString &ASource, const QString &ASeparator, bool ARemove, bool AKeep)
{
    const int p = ASeparator.isEmpty() ? -1 : int(ASource.indexOf(ASeparator, 0, Qt::CaseSensitive));
    if (p >= 0) {
        const QString result = ASource.left(p);
        if (ARemove)
            ASource = ASource.mid(p + ASeparator.size());
        return result;
    }
    if (AKeep)
        return QString();
    const QString result = ASource;
    if (ARemove)
        ASource.clear();
    return result;
}

QString SplitAtFirstOf(QString &ASource, const QStringList &ASeparators, bool ARemove, bool ATakeAll)
{
    // The order of the list decides, not the position in the text: "a;b,c" with the separators ","
    // and ";" is cut at the comma, giving "a;b" and leaving "c".
    for (const QString &sep : ASeparators) {
        if (sep.isEmpty())
            continue;
        const int p = int(ASource.indexOf(sep, 0, Qt::CaseSensitive));
        if (p >= 0) {
            const QString result = ASource.left(p);
            if (ARemove)
                ASource = ASource.mid(p + sep.size());
            return result;
        }
    }
    if (!ATakeAll)
        return QString();
    const QString result = ASource;
    if (ARemove)
        ASource.clear();
    return result;
}

QString ReplaceMarkedTokens(const QString &AText, const QString &AStartMarker, const QString &AEndMarker,
                            TReplaceTokenProc ACallback, std::intptr_t AData)
{
    if (AText.isEmpty() || AStartMarker.isEmpty() || AEndMarker.isEmpty() || !AText.contains(AStartMarker))
        return AText;
    // The marker search stops at the first character with code 0.
    int limit = int(AText.indexOf(QChar(0)));
    if (limit < 0)
        limit = AText.size();
    // This is a prefix of AText, so positions found in it are valid in AText too; text from the
    // code 0 onward is still copied to the result.
    const QString searchable = AText.left(limit);

    QString result;
    result.reserve(AText.size());
    int pos = 0;
    while (true) {
        const int start = int(searchable.indexOf(AStartMarker, pos));
        if (start < 0)
            break;
        const int tokenStart = start + AStartMarker.size();
        const int end = int(searchable.indexOf(AEndMarker, tokenStart));
        if (end < 0)
            break;
        // Copies the text before the marker, then the token as the callback changed it; both
        // markers are dropped. For "a<b>c" with "<" and ">", start is 1, end is 3 and pos becomes
        // 4, so only "c" is left. The search resumes behind the end marker, so markers inside a
        // replaced token are not expanded again.
        result += QStringView(AText).mid(pos, start - pos);
        QString token = AText.mid(tokenStart, end - tokenStart);
        if (ACallback)
            ACallback(token, AData);
        result += token;
        pos = end + AEndMarker.size();
    }
    // Takes over the remainder unchanged, including a start marker that has no end marker.
    result += QStringView(AText).mid(pos);
    return result;
}

QString PadText(const QString &AText, int AWidth, QChar AFill, bool APadLeft)
{
    if (AWidth <= 0)
        return QString();
    QString text = AText;
    // Only the side that gets the fill is trimmed, of characters up to code 32. "  42" at width 5,
    // filled with "0" on the left, gives "00042". A text that is too long loses its right end in
    // both modes, which also keeps the fill count from going negative.
    if (APadLeft) {
        int i = 0;
        while (i < text.size() && text[i].unicode() <= 32)
            ++i;
        text = text.mid(i).left(AWidth);
        return QString(AWidth - text.size(), AFill) + text;
    }
    int n = text.size();
    while (n > 0 && text[n - 1].unicode() <= 32)
        --n;
    text = text.left(n).left(AWidth);
    return text + QString(AWidth - text.size(), AFill);
}

QString CapitaliseWords(const QString &AText, bool AKeepCapitals)
{
    QString result;
    result.reserve(AText.size());
    QChar previous(0);
    for (const QChar c : AText) {
        // The previous character is the one written, not the one read. With AKeepCapitals "hELLO"
        // therefore becomes "HELLO", as each capital follows a written capital; without it the
        // result is "Hello". Letters outside A to Z pass unchanged.
        const bool afterSeparator = previous.unicode() <= 255 && IsWordSeparator(previous);
        QChar out = c;
        if (IsUpperAscii(c)) {
            if (!afterSeparator && !(AKeepCapitals && IsUpperAscii(previous)))
                out = QChar(c.unicode() + 32);
        } else if (IsLowerAscii(c)) {
            if (afterSeparator)
                out = QChar(c.unicode() - 32);
        }
        result += out;
        previous = out;
    }
    return result;
}

QString RemoveControlChars(const QString &AText, bool ALineBreaksAsBlanks)
{
    QString result;
    result.reserve(AText.size());
    const int n = AText.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = AText[i];
        if (c == QLatin1Char('\t')) {
            result += QLatin1Char(' ');
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // A CR and LF pair is taken as one line break, so it gives one blank rather than two.
            if (c == QLatin1Char('\r') && i + 1 < n && AText[i + 1] == QLatin1Char('\n'))
                ++i;
            if (ALineBreaksAsBlanks)
                result += QLatin1Char(' ');
        } else {
            result += c;
        }
    }
    return result;
}

void SetBrowseForFolderHook(TBrowseForFolderHook AHook)
{
    gBrowseHook = std::move(AHook);
}

QString BrowseForFolder(TWindowHandle AOwner, const QString &ATitle, const QString &AStartFolder)
{
    if (!AOwner)
        return QString();
    // Stored before the hook runs, so the dialog can already read it through BrowseStartFolder. A
    // call without an owner leaves the earlier value.
    gBrowseStartFolder = AStartFolder;
    if (!gBrowseHook)
        return QString();
    return gBrowseHook(AOwner, ATitle, AStartFolder);
}

QString BrowseStartFolder() { return gBrowseStartFolder; }

bool RunProgramArgs(const QStringList &AArguments, TProcessInformation &AProcessInfo)
{
    // Cleared first, so a failed start leaves zeros rather than the values of an earlier process.
    AProcessInfo = TProcessInformation();
    int error = 0;
    const plat::ProcessHandle handle = plat::StartProcess(AArguments, error);
    if (!handle)
        return false;
    AProcessInfo.hProcess = handle;
    AProcessInfo.dwProcessId = plat::ProcessId(handle);
    // The process's number stands in for its main thread's; hThread stays 0, so there is no thread
    // handle to close.
    AProcessInfo.dwThreadId = AProcessInfo.dwProcessId;
    return true;
}

bool RunProgram(const QString &ACommandLine, int AShowWindow, TProcessInformation &AProcessInfo)
{
    Q_UNUSED(AShowWindow); // no window placement to hand over on this platform
    return RunProgramArgs(plat::SplitCommandLine(ACommandLine), AProcessInfo);
}

bool WaitForHandle(THandle AHandle)
{
    return plat::WaitProcess(AHandle) == plat::WaitResult::Ended;
}

bool GetExitCodeProcess(THandle AHandle, int &AExitCode)
{
    return plat::ProcessExitCode(AHandle, AExitCode);
}

void CloseHandle(THandle AHandle)
{
    plat::CloseProcess(AHandle);
}

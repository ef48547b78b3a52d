#include "wizard/CleanUp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "engine/untCompThread.h"
#include "foundation/SafeNames.h"
#include "foundation/SysUtils.h"
#include "platform/process/process.h"
#include "wizard/untUtils.h"

namespace {

const QString kNoDelete = QStringLiteral("/NODELETE");
const QString kCompanionFiles[] = {QStringLiteral("Setup.dll"), QStringLiteral("Setup.ini"),
                                   QStringLiteral("LicensUS.rtf")};
const QString kLicenceFile = QStringLiteral("LicensUS.rtf");

// The parent folder of a clean absolute path.
QString ParentOf(const QString &APath)
{
    const int slash = APath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : APath.left(slash);
}

// An absolute folder without "." or ".." parts or a trailing separator; empty for anything else.
QString CleanFolder(const QString &AFolder)
{
    if (AFolder.isEmpty())
        return QString();
    const QString folder = QDir::cleanPath(AFolder);
    return QDir::isAbsolutePath(folder) ? folder : QString();
}

// AName in AFolder, or empty unless AName is a bare file name whose path stays in that folder.
QString FileInFolder(const QString &AFolder, const QString &AName)
{
    const QString folder = CleanFolder(AFolder);
    if (folder.isEmpty() || !IsSafeFileName(AName))
        return QString();
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + AName);
    return ParentOf(path) == folder ? path : QString();
}

bool SameFolder(const QString &ALeft, const QString &ARight)
{
    const QString left = CleanFolder(ALeft);
    return !left.isEmpty() && left == CleanFolder(ARight);
}

// A selected manual or readme file whose chosen folder is the program folder: the file beside
// the program is the user's copy.
bool IsUserCopy(const TComp &AComp, const TCleanUpInput &AInput, const QString &AProgramFolder)
{
    if (!AComp.Selected)
        return false;
    switch (AComp.SystemType) {
    case sysManual:
        return SameFolder(AInput.ManualPath, AProgramFolder);
    case sysReadMe:
        return SameFolder(AInput.ReadMePath, AProgramFolder);
    default:
        return false;
    }
}

// Whether a download distribution fetches the item's file from the web into a folder of its own
// rather than keeping it beside the program: every IBM i and PC item, and every manual or readme
// file with a reference.
bool ComesFromTheWeb(const TComp &AComp)
{
    switch (AComp.SystemType) {
    case sysiSeries:
    case sysPC:
        return true;
    case sysManual:
    case sysReadMe:
        return !AComp.Reference.isEmpty();
    default:
        return false;
    }
}

// The one file deleted for a catalogue item, or empty when none is.
QString ItemFile(const TComp &AComp, const TCleanUpInput &AInput, const QString &AProgramFolder)
{
    if (AComp.SystemType == sysSuite)
        return QString();
    // In a download the item's file came from the web: what the run fetched stays where it went,
    // and a file of the item's name that the run did not put in place is the user's. Only a file
    // that this run's extraction put in place goes: an IBM i file in the download folder (unknown
    // before the installation), or a file beside the program that an archive extracted there.
    if (AInput.DownloadFiles && ComesFromTheWeb(AComp)) {
        const bool inDownloadFolder = AComp.SystemType == sysiSeries && !AComp.Reference.isEmpty();
        const QString file = FileInFolder(inDownloadFolder ? AInput.DownloadPath : AProgramFolder, AComp.FileName);
        return AInput.ExtractedFiles.contains(file) ? file : QString();
    }
    if (IsUserCopy(AComp, AInput, AProgramFolder))
        return QString();
    return FileInFolder(AProgramFolder, AComp.FileName);
}

// The program's file name with its extension (if any) changed to ".bat".
QString ScriptNameOf(const QString &AProgramName)
{
    const int dot = AProgramName.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? AProgramName.left(dot) : AProgramName) + QStringLiteral(".bat");
}

// A folder as it really is: absolute, and through its symbolic links when it exists.
QString ResolvedFolder(const QString &AFolder)
{
    if (AFolder.isEmpty())
        return QString();
    const QFileInfo info(AFolder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

bool CleanUpWanted(bool ACDBrowser, const QStringList &AArguments)
{
    return !ACDBrowser && (AArguments.isEmpty() || AArguments.first().toUpper() != kNoDelete);
}

TCleanUpPlan CleanUpPlan(const TCleanUpInput &AInput)
{
    TCleanUpPlan plan;
    const QString programName = AInput.ProgramPath.mid(AInput.ProgramPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString programFolder = CleanFolder(AInput.ProgramPath.left(AInput.ProgramPath.size() - programName.size()));
    if (!CleanUpWanted(AInput.CDBrowser, AInput.Arguments) || programFolder.isEmpty() || !IsSafeFileName(programName))
        return plan;
    plan.Run = true;
    if (AInput.Comps) {
        for (const auto &comp : *AInput.Comps) {
            const QString file = ItemFile(*comp, AInput, programFolder);
            if (!file.isEmpty())
                plan.Files << file;
        }
    }
    for (const QString &name : kCompanionFiles)
        plan.Files << FileInFolder(programFolder, name);
    plan.ProgramFile = FileInFolder(programFolder, programName);
    plan.LicenceFile = FileInFolder(programFolder, kLicenceFile);
    plan.ScriptFile = FileInFolder(programFolder, ScriptNameOf(programName));
    return plan;
}

TCleanUpInput CleanUpInputOf(const TCompThread &AThread, const QString &AProgramPath, const QStringList &AArguments)
{
    TCleanUpInput input;
    input.Comps = &AThread.CompList();
    input.CDBrowser = AThread.CDBrowser();
    input.DownloadFiles = AThread.DownloadFiles();
    input.DownloadPath = ResolvedFolder(AThread.DownloadPath());
    for (const QString &file : AThread.ExtractedFiles()) {
        const QFileInfo extracted(file);
        input.ExtractedFiles << ResolvedFolder(extracted.path()) + QLatin1Char('/') + extracted.fileName();
    }
    input.ManualPath = ResolvedFolder(AThread.ManualPath());
    input.ReadMePath = ResolvedFolder(AThread.ReadMePath());
    // The program file itself stays as named: when it is a link, the link is what goes.
    const QFileInfo program(AProgramPath);
    if (!program.fileName().isEmpty())
        input.ProgramPath = ResolvedFolder(program.path()) + QLatin1Char('/') + program.fileName();
    input.Arguments = AArguments;
    return input;
}

bool ShellQuotedPath(const QString &APath, QByteArray &AQuoted)
{
    AQuoted.clear();
    if (!APath.startsWith(QLatin1Char('/')) || APath.contains(QChar(0)))
        return false;
    QByteArray bytes = QFile::encodeName(APath);
    if (QFile::decodeName(bytes) != APath)
        return false;
    // Inside single quotes every byte stands for itself; a quote closes, is escaped and reopens.
    bytes.replace('\'', QByteArrayLiteral("'\\''"));
    AQuoted = '\'' + bytes + '\'';
    return true;
}

QByteArray CleanUpScriptText(const QString &AProgramFile, const QString &ALicenceFile, const QString &AScriptFile,
                             int ATries)
{
    QByteArray script;
    if (!ShellQuotedPath(AScriptFile, script))
        return QByteArray();
    QByteArray text = QByteArrayLiteral("#!/bin/sh\n");
    QByteArray program;
    if (ShellQuotedPath(AProgramFile, program)) {
        text += "tries=1\n"
                "rm -f -- " + program + "\n"
                "while [ -e " + program + " ] && [ \"$tries\" -lt " + QByteArray::number(ATries) + " ]; do\n"
                "\tsleep 1\n"
                "\trm -f -- " + program + "\n"
                "\ttries=$((tries + 1))\n"
                "done\n";
    }
    QByteArray licence;
    if (ShellQuotedPath(ALicenceFile, licence))
        text += "rm -f -- " + licence + "\n";
    text += "rm -f -- " + script + "\n";
    return text;
}

QString CleanUpScriptCommandLine(const QString &AScriptFile)
{
    return QStringLiteral("/bin/sh ") + plat::QuoteArgument(AScriptFile);
}

void PerformCleanUp(const TCleanUpPlan &APlan)
{
    if (!APlan.Run)
        return;
    for (const QString &file : APlan.Files)
        QFile::remove(file);
    const QByteArray text = CleanUpScriptText(APlan.ProgramFile, APlan.LicenceFile, APlan.ScriptFile);
    if (text.isEmpty())
        return;
    // Written beside and renamed into place: a link planted under the script's name is replaced,
    // never followed.
    QSaveFile script(APlan.ScriptFile);
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size() || !script.commit())
        throw Exception(Format(QStringLiteral("Cannot create file \"%s\". %s"), {APlan.ScriptFile, script.errorString()}));
    ExecuteOnDesktop(CleanUpScriptCommandLine(APlan.ScriptFile), SW_HIDE, false, IDLE_PRIORITY_CLASS);
}

#pragma once

// The clean-up when the wizard closes. A distribution is used once: its component files and
// companion files are deleted, and a small sh script, started detached, deletes the program
// once it can, then the licence text and itself. What is deleted and the script's text are pure
// functions; PerformCleanUp does the work.
//
// Names from "Setup.ini" never leave their folder: only a bare file name is deleted, and only
// in the folder meant for it. Suites (their file name lists references) and the user's own
// copies in the program folder are kept. In a download distribution an item whose file comes
// from the web (IBM i and PC items, manuals and readme files with a reference) deletes only a
// file that the run's extraction put in place; the downloads themselves stay.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "engine/CompThreadSettings.h"

class TCompThread;

// What the clean-up decides on: the worker's catalogue and state, the program and its arguments.
struct TCleanUpInput {
    const TCompList *Comps = nullptr;
    bool CDBrowser = false;
    bool DownloadFiles = false;
    // The worker's folders; empty while the installation has not set them.
    QString DownloadPath;
    // The files that the run's extraction put in the download folder, by full path. Of an item
    // whose file comes from the web in a download distribution only such a file is deleted: a
    // file of its name that the run did not extract is the user's.
    QStringList ExtractedFiles;
    QString ManualPath;
    QString ReadMePath;
    // The program file's full path; its folder is the distribution's folder.
    QString ProgramPath;
    // The program's arguments after its name.
    QStringList Arguments;
};

struct TCleanUpPlan {
    // False for a disc browser or with "/NODELETE": nothing is deleted and no script is written.
    bool Run = false;
    // Full paths in the order of deletion: the catalogue's files, then "Setup.dll", "Setup.ini"
    // and "LicensUS.rtf" beside the program.
    QStringList Files;
    // What the script deletes (the program, then the licence text) and the script itself: the
    // program's name with ".bat", beside it.
    QString ProgramFile;
    QString LicenceFile;
    QString ScriptFile;
};

// True unless the distribution is a disc browser or the first argument is "/NODELETE" in any case.
bool CleanUpWanted(bool ACDBrowser, const QStringList &AArguments);

// The decision, from the input alone (no file is looked at).
TCleanUpPlan CleanUpPlan(const TCleanUpInput &AInput);

// The input from the worker and the program. The folders are made absolute and resolved through
// symbolic links where they exist, so that a user's folder that is the program folder reached by
// another path is still recognised.
TCleanUpInput CleanUpInputOf(const TCompThread &AThread, const QString &AProgramPath, const QStringList &AArguments);

// How often the script tries to delete the program, a second apart, before it goes on.
inline constexpr int CleanUpScriptTries = 300;

// APath as one sh word in single quotes, in the bytes of the file system's names. False when it
// cannot be written without loss: not absolute, or not representable in those bytes.
bool ShellQuotedPath(const QString &APath, QByteArray &AQuoted);

// The script's text: delete AProgramFile, retrying while it exists (at most ATries tries), then
// delete ALicenceFile and AScriptFile. A path that ShellQuotedPath refuses is left out; the text
// is empty when the script could not name itself.
QByteArray CleanUpScriptText(const QString &AProgramFile, const QString &ALicenceFile, const QString &AScriptFile,
                             int ATries = CleanUpScriptTries);

// The command line that runs the script with /bin/sh (Windows quoting rules, as ExecuteOnDesktop
// splits it).
QString CleanUpScriptCommandLine(const QString &AScriptFile);

// Deletes the plan's files (failures are ignored), writes the script and starts it through
// ExecuteOnDesktop: hidden, at the lowest priority, not waited for. Raises Exception when the
// script cannot be written; nothing is started then. A failed start is ignored.
void PerformCleanUp(const TCleanUpPlan &APlan);

// Destination folders, document copies and archive extraction: not available in this build yet.
// With nothing to prepare or copy the steps have nothing to do; with work they fail.

#include "untCompThread.h"

void TCompThread::PrepareDestinationPaths()
{
    if (ManualSelected() > 0 || ReadmeSelected() > 0)
        throw Exception(QStringLiteral("Preparing Destination Folders Is Not Available"));
    FManualPath.clear();
    FReadMePath.clear();
}

void TCompThread::CopyManualsAndReadmes()
{
    if (ManualSelected() > 0 || ReadmeSelected() > 0)
        throw Exception(QStringLiteral("Copying Manuals And Readme Files Is Not Available"));
}

bool TCompThread::ExtractFiles()
{
    LogMessage(QString(), false, mtError, QStringLiteral("Extracting Files Is Not Available"));
    return false;
}

#pragma once

// The wizard's small rules for folders and texts, as pure functions.
//
// A Windows distribution names folders by the drive of a path ("E:\ISERIES"). A Linux path has
// no drive: the disc's root is the mount point of the file system that holds the program, and
// the default download folder lies in the user's home folder.

#include <QChar>
#include <QString>

#include "foundation/SysUtils.h"

class QLocale;
class TComp;

// The folder part of a file's path, ending with "/"; "./" for a bare name.
QString FolderOfFile(const QString &AFileName);
// The text with one "/" at its end.
QString WithTrailingSeparator(const QString &AFolder);
// AName in the folder ARoot: "ARoot/AName", without a doubled separator.
QString FolderUnder(const QString &ARoot, const QString &AName);

// The four source folders of a disc browser under the disc's root.
struct TDiscFolders {
    QString ISeries;
    QString PC;
    QString Manuals;
    QString Readme;
};
TDiscFolders DiscBrowserFolders(const QString &ADiscRoot);

// The download folder offered when none is stored: "Zelcora" in the given home folder.
QString DefaultDownloadFolder(const QString &AHome);

// The mount point of the file system that holds APath (the disc's root for a program on a disc).
QString MountRootOf(const QString &APath);

// The separators of a locale's short date and short time forms ("/" and ":" when a form has none).
QChar DateSeparatorOf(const QLocale &ALocale);
QChar TimeSeparatorOf(const QLocale &ALocale);

// "CD Created On dd/mm/yyyy At hh:nn" with the given separators; empty text when the value holds
// no date (the disc's "Setup.ini" gave none).
QString CDCreatedText(TDateTime ACreated, QChar ADateSeparator, QChar ATimeSeparator);

// The welcome page's text for a catalogue with so many IBM i products and PC items.
QString WelcomeText(int AISeriesCount, int APCCount, const QString &ACompany);

// The file of a disc's manual or readme file: the disc's root, then the item's folder unless that
// is empty or "ROOT" (any case), then its file name. Empty text, with the reason in AProblem, when
// the file name or the folder would lead out of the disc's root.
QString DiscDocumentPath(const QString &ADiscRoot, const TComp &AComp, QString &AProblem);

// The web page of the PDF reader's vendor, which the manuals page links to.
QString ReaderAddress();

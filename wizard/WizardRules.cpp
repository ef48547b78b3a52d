/*
 * Turns paths, locale formats, counts and catalogue items into the folders and texts that the
 * wizard shows or opens. The functions keep no state between calls, so they can be called in any
 * order. Paths are joined through WithTrailingSeparator, which keeps separators from doubling.
 * MountRootOf alone asks the system, for the file system behind a path.
 */
#include "wizard/WizardRules.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include "engine/untComp.h"
#include "engine/untCompThread.h"
#include "foundation/SafeNames.h"

namespace {

// Scans a Qt format for its first character that is neither a letter nor a space, so "dd.MM.yyyy"
// gives ".".
QChar FirstSeparator(const QString &AFormat, QChar ADefault)
{
    bool quoted = false;
    for (QChar c : AFormat) {
        // Quoted parts are literal words, so punctuation inside them must not be taken for the
        // separator.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return ADefault;
}

QString TwoDigits(int AValue) { return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0')); }

} // namespace

QString FolderOfFile(const QString &AFileName)
{
    const int slash = AFileName.lastIndexOf(QLatin1Char('/'));
    // Without this case a bare name would give an empty folder text instead of the current folder.
    if (slash < 0)
        return QStringLiteral("./");
    return AFileName.left(slash + 1);
}

QString WithTrailingSeparator(const QString &AFolder)
{
    // An empty text also gains the separator and becomes "/", the root of the file system.
    if (AFolder.endsWith(QLatin1Char('/')))
        return AFolder;
    return AFolder + QLatin1Char('/');
}

QString FolderUnder(const QString &ARoot, const QString &AName) { return WithTrailingSeparator(ARoot) + AName; }

TDiscFolders DiscBrowserFolders(const QString &ADiscRoot)
{
    // The values fill TDiscFolders by position, so their order must match its fields.
    return {FolderUnder(ADiscRoot, QStringLiteral("ISERIES")), FolderUnder(ADiscRoot, QStringLiteral("PC")),
            FolderUnder(ADiscRoot, QStringLiteral("MANUALS")), FolderUnder(ADiscRoot, QStringLiteral("README"))};
}

QString DefaultDownloadFolder(const QString &AHome) { return FolderUnder(AHome, QStringLiteral("Zelcora")); }

QString MountRootOf(const QString &APath)
{
    // The storage is looked up by the containing folder, so the file itself need not exist.
    const QStorageInfo storage(QFileInfo(APath).absolutePath());
    return storage.isValid() ? storage.rootPath() : QDir::rootPath();
}

QChar DateSeparatorOf(const QLocale &ALocale)
{
    return FirstSeparator(ALocale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
}

QChar TimeSeparatorOf(const QLocale &ALocale)
{
    return FirstSeparator(ALocale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}

QString CDCreatedText(TDateTime ACreated, QChar ADateSeparator, QChar ATimeSeparator)
{
    // Day 0 is what "Setup.ini" gives when it names no date.
    if (!std::isfinite(ACreated) || (ACreated >= 0 && ACreated < 1))
        return QString();
    int year, month, day, hour, minute, second, msec;
    DecodeDate(ACreated, year, month, day);
    // A year of zero or less counts as no date, like day 0 above.
    if (year <= 0)
        return QString();
    DecodeTime(ACreated, hour, minute, second, msec);
    // With "/" and ":", 5 March 2021 at 9:07 gives "CD Created On 05/03/2021 At 09:07".
    return QStringLiteral("CD Created On ") + TwoDigits(day) + ADateSeparator + TwoDigits(month) + ADateSeparator
           + QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')) + QStringLiteral(" At ") + TwoDigits(hour)
           + ATimeSeparator + TwoDigits(minute);
}

QString WelcomeText(int AISeriesCount, int APCCount, const QString &ACompany)
{
    const bool iseries = AISeriesCount > 0;
    const bool pc = APCCount > 0;
    QString text;
    // The case with both kinds comes first, since either single test would also match it.
    if (iseries && pc)
        text = QStringLiteral("The installation setup will guide you through the process of installing your selected %s "
                              "solution on your IBM® i partition and computer. To continue, click Next.");
    else if (iseries)
        text = QStringLiteral("The installation setup will guide you through the process of installing your selected %s "
                              "solution on your IBM® i partition. To continue, click Next.");
    else if (pc)
        text = QStringLiteral("The installation setup will guide you through installing your %s solution on your "
                              "computer. To continue, click Next.");
    else
        text = QStringLiteral("The installation setup will guide you through installing your %s solution. To continue, "
                              "click Next.");
    // Each text above holds one %s, which takes the company's name.
    return Format(text, {ACompany});
}

QString DiscDocumentPath(const QString &ADiscRoot, const TComp &AComp, QString &AProblem)
{
    // Cleared first, so a reason left from an earlier call can't be mistaken for this one's.
    AProblem.clear();
    if (!IsSafeFileName(AComp.FileName)) {
        AProblem = TCompThread::InvalidNameText(QStringLiteral("File Name"), AComp.FileName, AComp.Name);
        return QString();
    }
    QString folder = AComp.Folder;
    if (folder.isEmpty() || folder.compare(QLatin1String("ROOT"), Qt::CaseInsensitive) == 0)
        return WithTrailingSeparator(ADiscRoot) + AComp.FileName;
    if (!IsSafeFolder(folder)) {
        AProblem = TCompThread::InvalidNameText(QStringLiteral("Folder"), AComp.Folder, AComp.Name);
        return QString();
    }
    // On Linux a backslash is an ordinary name character: "Docs\US" must become "Docs/US" to name
    // nested folders.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return WithTrailingSeparator(WithTrailingSeparator(ADiscRoot) + folder) + AComp.FileName;
}

QString ReaderAddress() { return QStringLiteral(ZEL_READER_ADDRESS); }

/*
 * Fills the wizard's service table with handlers built on Qt and the platform layer, and holds the
 * one shared table the wizard calls through. The first call of WizardServices() builds it.
 * ShowMessageBox and ProgramFolder go through that table as well, so a replaced member also
 * changes what they do.
 */
#include "wizard/untWizardServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QUrl>

#include "foundation/AppInfo.h"
#include "foundation/SysUtils.h"
#include "platform/icmp/icmp.h"
#include "platform/process/process.h"
#include "wizard/WizardRules.h"

namespace {

QMessageBox::StandardButton ShowBox(QWidget *AOwner, const TMessageBoxRequest &ARequest)
{
    // Declared before the stop callback and so destroyed after it. The callback's destructor waits
    // for a run still going on another thread, which keeps the box alive for as long as the lambda
    // may use it.
    QMessageBox box(ARequest.Icon, ARequest.Caption, ARequest.Text, ARequest.Buttons, AOwner);
    // Withdrawn on the box's own thread, the box goes at once; from another thread, at the next
    // turn of its event loop.
    const std::stop_callback withdraw(ARequest.Withdrawn, [&box] {
        QMetaObject::invokeMethod(&box, [&box] { box.done(QMessageBox::NoButton); });
    });
    // A token stopped beforehand runs the callback during its construction, when no event loop of
    // the box is there to end; exec() would still open the box, hence this test.
    if (ARequest.Withdrawn.stop_requested())
        return QMessageBox::NoButton;
    return QMessageBox::StandardButton(box.exec());
}

QString ChooseFolder(QWidget *AOwner, const QString &ATitle, const QString &AStartFolder)
{
    return QFileDialog::getExistingDirectory(AOwner, ATitle, AStartFolder, QFileDialog::ShowDirsOnly);
}

bool OpenWithDesktop(QWidget *, const QString &ADocument)
{
    // Case is ignored, so an upper-case scheme also counts as web. StrictMode makes a malformed
    // address an invalid URL instead of repairing it.
    const bool web = ADocument.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
                     || ADocument.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
    // Anything that is not a web address is a file, never a URL of another scheme.
    return QDesktopServices::openUrl(web ? QUrl(ADocument, QUrl::StrictMode) : QUrl::fromLocalFile(ADocument));
}

bool StartDirectly(const TStartProgramRequest &ARequest)
{
    const plat::StartOptions options{ARequest.Hidden, ARequest.Niceness};
    int error = 0;
    if (!ARequest.Wait)
        return plat::StartDetachedProcess(ARequest.Arguments, options, error);
    const plat::ProcessHandle process = plat::StartProcess(ARequest.Arguments, options, error);
    if (!process)
        return false;
    // Kept in a variable so that the handle is closed whatever the wait returned; a result other
    // than Ended reports failure.
    const bool ok = plat::WaitProcess(process) == plat::WaitResult::Ended;
    plat::CloseProcess(process);
    return ok;
}

QString CheckHostByEcho(const QString &AHost, int ATimeoutSeconds, int ATimeToLive, std::stop_token AStop)
{
    // Turns the platform's IcmpError into the Exception that CheckHost promises, so callers need
    // not know the platform's type.
    try {
        return plat::EchoHost({AHost, ATimeoutSeconds, ATimeToLive}, AStop).Status;
    } catch (const plat::IcmpError &e) {
        // No socket and no ping program of the system would send it: nothing the user can mend
        // on this page, so the message says how to go on.
        if (e.Failure() == plat::IcmpFailure::NoSocket)
            throw Exception(QStringLiteral("The host could not be checked from this user account, which may not send "
                                           "a ping. Untick \"Verify Connection To Host\" to go on without the check."));
        throw Exception(e.Message());
    }
}

} // namespace

TWizardServices DefaultWizardServices()
{
    TWizardServices services;
    services.MessageBox = ShowBox;
    services.BrowseForFolder = ChooseFolder;
    services.OpenDocument = OpenWithDesktop;
    services.StartProgram = StartDirectly;
    services.CheckHost = CheckHostByEcho;
    services.RegistryRoot = [] { return plat::Hive::CurrentUser; };
    services.ProgramPath = [] { return TAppInfo::ProgramFileName(); };
    // Asked at each call, not when the table is built, because Qt's arguments and font families
    // need the application object. With no arguments after the program's name the list is empty.
    services.Arguments = [] { return QCoreApplication::arguments().mid(1); };
    services.FontFamilies = [] { return QFontDatabase::families(); };
    return services;
}

TWizardServices &WizardServices()
{
    // The language makes the first construction thread-safe, but nothing guards later changes, so
    // replace members before other threads use the table.
    static TWizardServices services = DefaultWizardServices();
    return services;
}

QMessageBox::StandardButton ShowMessageBox(QWidget *AOwner, const QString &AText, const QString &ACaption,
                                           QMessageBox::Icon AIcon, QMessageBox::StandardButtons AButtons,
                                           std::stop_token AWithdrawn)
{
    // The temporary request lives until the handler returns, so ShowBox can refer to it while the
    // box is open.
    return WizardServices().MessageBox(AOwner, TMessageBoxRequest{AText, ACaption, AIcon, AButtons, std::move(AWithdrawn)});
}

// Worked out at each call, so a replaced ProgramPath takes effect at once.
QString ProgramFolder() { return FolderOfFile(WizardServices().ProgramPath()); }

#pragma once

// Everything modal or external that the wizard touches: message boxes, the folder dialog,
// opening a document or address, starting a program, the host check, the registry root, the
// program's path and arguments, and the installed font families. The wizard calls them only
// through WizardServices(); tests replace members (see wizard/tests/WizardTestServices.h) and
// drive the real forms without a person. Printing has its own replaceable service,
// plat::ThePrintService() (controls/PrintService.h).
//
// Each member is a std::function so that a later step adds a service by adding a member with its
// default in DefaultWizardServices().

#include <functional>
#include <stop_token>

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "platform/registry/registrystore.h"

class QWidget;

// One message box: its text, caption, icon and buttons.
struct TMessageBoxRequest {
    QString Text;
    QString Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    // Set by the main thread when the question no longer stands (what it asked has been decided
    // meanwhile): the box goes away unanswered.
    std::stop_token Withdrawn = {};
};

// A program to start: the program first, then its arguments, never through a shell.
struct TStartProgramRequest {
    QStringList Arguments;
    // Blocks until the program has ended. Without it the program is started detached: it is no
    // child of ours and runs on after the wizard has ended.
    bool Wait = false;
    // No window and no terminal: its standard streams lead nowhere.
    bool Hidden = false;
    // Its nice value when above ours (19: the lowest priority); 0 keeps ours.
    int Niceness = 0;
};

struct TWizardServices {
    // Shows the box and returns the button pressed (Escape or closing gives the escape button),
    // or NoButton once the request is withdrawn.
    std::function<QMessageBox::StandardButton(QWidget *AOwner, const TMessageBoxRequest &ARequest)> MessageBox;
    // The chosen folder, or empty text when the user cancelled. AStartFolder may be empty.
    std::function<QString(QWidget *AOwner, const QString &ATitle, const QString &AStartFolder)> BrowseForFolder;
    // Opens a file with its default program, or an http(s) address in the browser; the answer is
    // whether the system took the request.
    std::function<bool(QWidget *AOwner, const QString &ADocument)> OpenDocument;
    // True when the program started (and, with Wait, has ended).
    std::function<bool(const TStartProgramRequest &ARequest)> StartProgram;
    // The host check: one ICMP echo of AHost (a name or an IPv4 address, trimmed by the caller)
    // with the time to live ATimeToLive (1 to 255). ATimeoutSeconds (at least 1) bounds the name
    // lookup and the wait for the answer together, so the call blocks the calling thread for at
    // most that long; AStop ends it sooner. It touches no widget and may run on any thread.
    // Returns the answer's status text: "OK" when the host replied, otherwise the ICMP error
    // that came back, in sentence case ("Destination host unreachable", "Time to live exceeded in
    // transit") for the caller to capitalise.
    // An account that may open no ICMP socket sends it through the system's ping program.
    // Raises an Exception when no answer came; its Message is the reason, a sentence for the user
    // that leaves out the host: "No answer within 10 seconds", "Host name lookup failed: Name or
    // service not known" (the resolver's own words), a time-out of the lookup, a request that
    // could not be sent, a stop, or an account that may send no echo at all (then the sentence
    // says that unticking "Verify Connection To Host" goes on without the check).
    std::function<QString(const QString &AHost, int ATimeoutSeconds, int ATimeToLive, std::stop_token AStop)> CheckHost;
    // The hive that holds the user's settings of the program.
    std::function<plat::Hive()> RegistryRoot;
    // The full path of the program file; its folder is the distribution's folder.
    std::function<QString()> ProgramPath;
    // The command-line arguments after the program's name.
    std::function<QStringList()> Arguments;
    // The font families installed on the system.
    std::function<QStringList()> FontFamilies;
};

// The real services: Qt's dialogs, the desktop's handlers, the process layer.
TWizardServices DefaultWizardServices();

// The services the wizard uses; DefaultWizardServices() until replaced.
TWizardServices &WizardServices();

// Shortcuts over WizardServices().
QMessageBox::StandardButton ShowMessageBox(QWidget *AOwner, const QString &AText, const QString &ACaption,
                                           QMessageBox::Icon AIcon, QMessageBox::StandardButtons AButtons,
                                           std::stop_token AWithdrawn = {});
// The folder of the program file, with a trailing separator.
QString ProgramFolder();

#pragma once

// The wizard's services replaced for a test while this object lives: message boxes are recorded
// and answered from a script, nothing modal opens, nothing is started or opened, and the
// program's path, arguments and installed fonts are the test's (its arguments keep the
// distribution at the end unless the test changes them).

#include <deque>
#include <vector>

#include <QApplication>
#include <QFontDatabase>
#include <QList>
#include <QMessageBox>

#include "wizard/untWizardServices.h"

class WizardTestServices {
public:
    WizardTestServices() : FSaved(WizardServices())
    {
        TWizardServices &services = WizardServices();
        services.MessageBox = [this](QWidget *, const TMessageBoxRequest &ARequest) {
            Messages.push_back(ARequest);
            if (!Answers.empty()) {
                const QMessageBox::StandardButton answer = Answers.front();
                Answers.pop_front();
                return answer;
            }
            // Unscripted: the harmless answer.
            return ARequest.Buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
        };
        services.BrowseForFolder = [this](QWidget *, const QString &ATitle, const QString &AStartFolder) {
            FolderRequests.push_back({ATitle, AStartFolder});
            if (FolderAnswers.empty())
                return QString();
            const QString answer = FolderAnswers.front();
            FolderAnswers.pop_front();
            return answer;
        };
        services.OpenDocument = [this](QWidget *, const QString &ADocument) {
            OpenedDocuments.push_back(ADocument);
            return true;
        };
        services.StartProgram = [this](const TStartProgramRequest &ARequest) {
            StartedPrograms.push_back(ARequest);
            return true;
        };
        services.ProgramPath = [this] { return ProgramPath; };
        services.Arguments = [this] { return Arguments; };
        services.FontFamilies = [this] { return FontFamilies; };
    }
    ~WizardTestServices() { WizardServices() = FSaved; }
    WizardTestServices(const WizardTestServices &) = delete;
    WizardTestServices &operator=(const WizardTestServices &) = delete;

    struct FolderRequest {
        QString Title;
        QString StartFolder;
    };

    std::vector<TMessageBoxRequest> Messages;
    std::deque<QMessageBox::StandardButton> Answers;
    std::vector<FolderRequest> FolderRequests;
    std::deque<QString> FolderAnswers;
    std::vector<QString> OpenedDocuments;
    std::vector<TStartProgramRequest> StartedPrograms;
    QString ProgramPath;
    // A wizard that a test destroys keeps its distribution unless the test asks for the clean-up.
    QStringList Arguments{QStringLiteral("/NODELETE")};
    QStringList FontFamilies = QFontDatabase::families();

private:
    TWizardServices FSaved;
};

// The message boxes that are shown at the moment (the real ones, of DefaultWizardServices()).
inline QList<QMessageBox *> ShownMessageBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes << box;
    return boxes;
}

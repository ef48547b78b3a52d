#pragma once

// The wizard form on a test distribution: a temporary registry, the services replaced, the
// program's forms created and the wizard shown; and small helpers to read and drive its trees.

#include <initializer_list>
#include <utility>

#include <QApplication>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include "controls/ZelVTL.h"
#include "engine/untComp.h"
#include "foundation/untRegistryUtils.h"
#include "testing/registry/TemporaryRegistry.h"
#include "wizard/SetupProgram.h"
#include "wizard/tests/TestDistribution.h"
#include "wizard/tests/WizardTestServices.h"
#include "wizard/untFormSetup.h"

inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }

inline const QString kWizardKey = QStringLiteral("\\Software\\Zelcora\\Setup");

inline const QByteArray kTestLicense = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Tahoma;}}{\\colortbl ;\\red0\\green0\\blue255;}\r\n"
                                       "\\f0\\fs20{\\b Licence Agreement}\\par\r\n"
                                       "Caf\\'e9 costs \\u8364? 5, {\\cf1 in blue}.\\par\r\n}";

class SetupFormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Services.ProgramPath = Dist.ProgramPath();
        Dist.Write(QStringLiteral("LicensUS.rtf"), kTestLicense);
        InitializeUnits();
    }
    void TearDown() override
    {
        plat::TheApplication().DestroyForms();
        FinalizeUnits();
    }

    // Creates the program's forms and shows the wizard.
    void Start()
    {
        CreateForms();
        frmSetup->show();
        QApplication::processEvents();
    }

    static void StoreFolders(std::initializer_list<std::pair<const char *, QString>> AValues)
    {
        TRegistryEx registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(kWizardKey, true));
        for (const auto &value : AValues)
            registry.WriteString(QString::fromLatin1(value.first), value.second);
    }

    ztest::TemporaryRegistry Hives;
    TestDistribution Dist;
    WizardTestServices Services;
};

// The texts of a tree's nodes in tree order, children indented by two blanks.
inline QStringList TreeTexts(TZelVTL *ATree)
{
    QStringList texts;
    for (plat::TreeListNode *node = ATree->TopNode(); node; node = node->GetNext())
        texts << QString(2 * node->Level(), QLatin1Char(' ')) + ATree->Columns(0)->DisplayText(node);
    return texts;
}

// The titles of the page list's rows that are shown.
inline QStringList ShownBookmarks()
{
    QStringList shown;
    for (int row = 0; row < frmSetup->vtlBookmark->Count(); ++row)
        if (frmSetup->vtlBookmark->Root()->Items(row)->Visible())
            shown << frmSetup->vtlBookmarkColumn1->DisplayText(frmSetup->vtlBookmark->Root()->Items(row));
    return shown;
}

// The node of the wizard's component trees that shows AName, or null.
inline plat::TreeListNode *NodeNamed(const QString &AName)
{
    for (TZelVTL *tree : {frmSetup->vtlSystemi, frmSetup->vtlPC, frmSetup->vtlManual, frmSetup->vtlReadme})
        for (plat::TreeListNode *node = tree->TopNode(); node; node = node->GetNext())
            if (tree->Columns(0)->DisplayText(node) == AName)
                return node;
    return nullptr;
}

// The catalogue item of the node that shows AName.
inline TComp *ItemNamed(const QString &AName)
{
    plat::TreeListNode *node = NodeNamed(AName);
    return node ? dynamic_cast<TComp *>(node->Data()) : nullptr;
}

// Ticks or unticks a node as a click on its check box does.
inline void Tick(const QString &AName, bool AChecked = true)
{
    plat::TreeListNode *node = NodeNamed(AName);
    ASSERT_NE(node, nullptr) << qPrintable(AName);
    ASSERT_TRUE(node->Enabled()) << qPrintable(AName);
    node->SetChecked(AChecked);
}

inline QString Documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

// Presses Next until the wizard reaches page APage (or a later one), or the page stays.
inline void NextUntilPage(int APage)
{
    while (frmSetup->Page() < APage) {
        const int before = frmSetup->Page();
        QTest::mouseClick(frmSetup->btnNext, Qt::LeftButton);
        if (frmSetup->Page() == before)
            return;
    }
}

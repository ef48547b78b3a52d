/*
 * Supplies the wizard's page texts, turns a Windows-style start request into one for the
 * StartProgram service, and expands ampersand codes in a text.
 */
#include "wizard/untUtils.h"

#include "platform/process/process.h"
#include "wizard/untWizardServices.h"

namespace {

struct PageText {
    const char16_t *Title;
    const char16_t *Description;
};

const PageText kPages[PageCount] = {
    {u"Welcome", u"Welcome to the installation setup for your selected %s solution."},
    {u"License Agreement", u"Please read the following license agreement carefully. To continue, click the Accept button."},
    {u"IBM® i Components", u"Select the components to install on your IBM® i partition."},
    {u"PC Components", u"Select the components to install on your PC."},
    {u"Manuals", u"Indicate whether you wish to download the product manuals."},
    {u"Readme Files", u"Indicate whether you wish to download the readme files."},
    {u"IBM® i Partition Details", u"Enter details of the IBM® i partition where the software will be copied."},
    {u"Ready To Install", u"Verify the components to be installed."},
    {u"Installation Progress", u"The selected components are currently being installed."},
    {u"Complete", u"Installation setup complete."},
};

bool ValidPage(int APage) { return APage >= 1 && APage <= PageCount; }

} // namespace

QString PageTitles(int APage)
{
    // Page 1 reads entry 0 and page 10 entry 9; a number outside that range gives an empty string
    // instead of reading past the table.
    return ValidPage(APage) ? QString::fromUtf16(kPages[APage - 1].Title) : QString();
}

QString PageDescriptions(int APage)
{
    return ValidPage(APage) ? QString::fromUtf16(kPages[APage - 1].Description) : QString();
}

bool ExecuteOnDesktop(const QString &ACommandLine, int AShowWindow, bool AWait, unsigned ACreationFlags)
{
    TStartProgramRequest request;
    request.Arguments = plat::SplitCommandLine(ACommandLine);
    if (request.Arguments.first().isEmpty())
        return false;
    request.Wait = AWait;
    request.Hidden = AShowWindow == SW_HIDE;
    // The idle flag is tested first and wins when both are set: 0x4040 gives 19, not 10. With
    // neither, Niceness keeps its default of 0.
    if (ACreationFlags & IDLE_PRIORITY_CLASS)
        request.Niceness = 19;
    else if (ACreationFlags & BELOW_NORMAL_PRIORITY_CLASS)
        request.Niceness = 10;
    return WizardServices().StartProgram(request);
}

QString ExpandAmpersandTokens(const QString &AText, const TAmpersandTokenCallback &AGetValue)
{
    // Calling an empty std::function would throw, so this test must come before the loop.
    if (!AGetValue)
        return AText;
    const QChar ampersand = QLatin1Char('&');
    QString result;
    result.reserve(AText.size());
    const qsizetype count = AText.size();
    qsizetype i = 0;
    while (i < count) {
        if (AText[i] != ampersand) {
            result += AText[i++];
        } else if (i + 1 < count && AText[i + 1] == ampersand) {
            // Tested before the two-character code, so "&&AB" gives "&AB" and the callback is not
            // asked about "&A".
            result += ampersand;
            i += 2;
        } else if (i + 2 < count) {
            // Fresh for each token, so a callback that leaves it alone counts as having no value.
            QString value;
            AGetValue(AText.mid(i + 1, 2), value);
            // In "a&XYb" the token starts at 1, the code is "XY" and reading resumes at 4 with
            // "b". The value goes to the result only, so ampersands inside it are not expanded
            // again. The code's second character may itself be an ampersand: "&X&" asks for "X&".
            result += value.isEmpty() ? AText.mid(i, 3) : value;
            i += 3;
        } else {
            // A lone "&" or "&X" at the end goes.
            break;
        }
    }
    return result;
}

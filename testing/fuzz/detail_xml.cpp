// The XML form of a detail tree (the detail helpers' loader reads it from outside): any text
// loaded into an item. Properties: text that does not parse raises and leaves the item as it
// was; what loads writes out XML that, once items with nothing to write are gone, loads into a
// tree writing the same XML again.

#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>

#include "controls/untHTMLDetail.h"
#include "foundation/SysUtils.h"
#include "testing/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int *AArgc, char ***AArgv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(*AArgc, *AArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString text = QString::fromUtf8(fuzz::Bytes(AData, ASize));
    THTMLDetail detail(QStringLiteral("caption"));
    try {
        detail.SetAsXML(text);
    } catch (const Exception &) {
        fuzz::Check(detail.Count() == 0 && detail.AsXML() == THTMLDetail(QStringLiteral("caption")).AsXML(),
                    "text that does not parse leaves the item as it was");
        return 0;
    }
    // Items with nothing to write are left out of the text, so the first writing may drop some;
    // from then on loading and writing change nothing.
    THTMLDetail once;
    once.SetAsXML(detail.AsXML());
    const QString written = once.AsXML();
    THTMLDetail again;
    again.SetAsXML(written);
    fuzz::Check(again.AsXML() == written, "detail XML round trip",
                text + QStringLiteral("\n-> ") + written + QStringLiteral("\n-> ") + again.AsXML());
    return 0;
}

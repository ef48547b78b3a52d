/*
 * Joins a list box to the paginator and to the print service. A link reads its rows afresh for
 * each print or export and hands them with a copy of its settings to a temporary paginator, which
 * does the drawing. Component printers enter themselves in one shared list, from which First()
 * picks the oldest still alive, and pass their link to the service in use.
 */
#include "controls/ReportLink.h"

#include <algorithm>
#include <vector>

#include <QListWidget>
#include <QPdfWriter>

#include "controls/PrintService.h"

namespace plat {

namespace {

// A local static exists from the first call on, so even a component printer constructed during
// static initialisation finds the list.
std::vector<ComponentPrinter *> &Printers()
{
    static std::vector<ComponentPrinter *> printers;
    return printers;
}

QString XmlText(const QString &AText) { return AText.toHtmlEscaped(); }

// The document's metadata as XMP: the PDF's information dictionary that Qt writes has no author.
QByteArray XmpMetadata(const QString &ATitle, const QString &AAuthor, const QString &ACreator)
{
    QString xmp = QStringLiteral(
        "<?xpacket begin='\xFEFF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
        "   <dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
        "   <xmp:CreatorTool>%3</xmp:CreatorTool>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end='w'?>");
    // The three-argument form fills all places in one pass, so a title containing %2 stays as it
    // is.
    return xmp.arg(XmlText(ATitle), XmlText(AAuthor), XmlText(ACreator)).toUtf8();
}

} // namespace

ListBoxReportLink::ListBoxReportLink(QObject *AOwner) : QObject(AOwner) {}

QStringList ListBoxReportLink::Rows() const
{
    QStringList rows;
    if (!FComponent)
        return rows;
    rows.reserve(FComponent->count());
    for (int i = 0; i < FComponent->count(); ++i)
        rows << FComponent->item(i)->text();
    return rows;
}

int ListBoxReportLink::Print(QPagedPaintDevice &ADevice, const QDateTime &APrinted) const
{
    return ReportPaginator(FSettings, Rows()).Print(ADevice, APrinted);
}

bool ListBoxReportLink::ExportToPdf(const QString &AFileName, const QDateTime &APrinted) const
{
    QPdfWriter writer(AFileName);
    // The layout must be set before Print begins painting, since the paginator measures the device
    // as it stands.
    writer.setPageLayout(FSettings.PageLayout);
    writer.setTitle(ReportDocumentCaption);
    writer.setCreator(PdfCreator);
    writer.setDocumentXmpMetadata(XmpMetadata(ReportDocumentCaption, PdfAuthor, PdfCreator));
    // Print gives 0 when the writer cannot start painting, for example on a path that cannot be
    // opened.
    return Print(writer, APrinted) > 0;
}

ComponentPrinter::ComponentPrinter(QObject *AOwner) : QObject(AOwner) { Printers().push_back(this); }

ComponentPrinter::~ComponentPrinter()
{
    auto &printers = Printers();
    printers.erase(std::remove(printers.begin(), printers.end(), this), printers.end());
}

void ComponentPrinter::Preview(ListBoxReportLink *ALink)
{
    // An argument wins over FCurrentLink; with neither, nothing happens.
    ListBoxReportLink *link = ALink ? ALink : FCurrentLink;
    if (link)
        ThePrintService().Preview(*link);
}

ComponentPrinter *ComponentPrinter::First()
{
    const auto &printers = Printers();
    return printers.empty() ? nullptr : printers.front();
}

} // namespace plat

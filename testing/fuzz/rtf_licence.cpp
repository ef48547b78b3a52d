// The licence reader ("LicensUS.rtf"): any bytes as the licence. Properties: the text either
// reads or raises the reader's own error, and then leaves the document empty; what reads holds
// no more characters than the file has bytes.

#include <cstdint>
#include <cstdlib>

#include <QBuffer>
#include <QGuiApplication>
#include <QTextDocument>

#include "testing/fuzz/FuzzSupport.h"
#include "wizard/RtfReader.h"

extern "C" int LLVMFuzzerInitialize(int *AArgc, char ***AArgv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(*AArgc, *AArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    QBuffer buffer;
    buffer.setData(fuzz::Bytes(AData, ASize));
    buffer.open(QIODevice::ReadOnly);
    QTextDocument document;
    document.setPlainText(QStringLiteral("before"));
    try {
        ReadRichText(buffer, document);
    } catch (const ERtfError &) {
        fuzz::Check(document.isEmpty(), "a licence that cannot be read leaves the document empty",
                    document.toPlainText());
        return 0;
    }
    fuzz::Check(document.toPlainText().size() <= qsizetype(ASize), "no more characters than bytes",
                document.toPlainText());
    return 0;
}

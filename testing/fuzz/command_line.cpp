// The command-line splitter (Windows rules for quotes and backslashes), which turns a setup
// program's command line into the arguments of a direct start. Properties: any line splits; a
// line made of a plain program name and quoted arguments splits back into exactly them.

#include <cstdint>

#include <QStringList>

#include "platform/process/process.h"
#include "testing/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QByteArray bytes = fuzz::Bytes(AData, ASize);
    const QString line = QString::fromUtf8(bytes);
    plat::SplitCommandLine(line);

    // The arguments are the input's NUL-separated parts.
    QStringList arguments;
    for (const QByteArray &part : bytes.split('\0'))
        arguments << QString::fromUtf8(part);
    QString built = QStringLiteral("setup.exe");
    for (const QString &argument : arguments)
        built += QLatin1Char(' ') + plat::QuoteArgument(argument);
    const QStringList split = plat::SplitCommandLine(built);
    const QStringList expected = QStringList{QStringLiteral("setup.exe")} + arguments;
    fuzz::Check(split == expected, "quoted arguments split back",
                built + QStringLiteral("\n-> ") + split.join(QStringLiteral(" | ")));
    return 0;
}

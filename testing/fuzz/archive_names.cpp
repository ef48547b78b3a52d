// The archive name checks: archives whose entries carry any names (links, folders, names that
// climb out, "\" separators, lying sizes and CRCs), or any bytes as an archive, extracted into a
// folder; and the checks of names from "Setup.ini" before they become paths and host commands.
// Properties: nothing is written outside the target folder and no link is made; an extraction
// that fails leaves the folder as it was; a file name and folder that pass their checks join to
// a path inside the folder; an IBM i name that passes holds nothing that could end or extend a
// host command.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <fuzzer/FuzzedDataProvider.h>

#include "foundation/SafeNames.h"
#include "platform/zip/ziparchive.h"
#include "testing/fuzz/FuzzSupport.h"
#include "testing/zip/zipfixture.h"

namespace {

// What the run folder holds, by relative path, links marked.
QStringList Listing(const QString &AFolder)
{
    QStringList result;
    QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        result << QDir(AFolder).relativeFilePath(info.filePath()) + (info.isSymLink() ? QStringLiteral(" -> link") : QString());
    }
    result.sort();
    return result;
}

void CheckNames(FuzzedDataProvider &AInput)
{
    const QString folder = QString::fromUtf8(AInput.ConsumeRandomLengthString(64));
    const QString name = QString::fromUtf8(AInput.ConsumeRandomLengthString(64));
    if (IsSafeFolder(folder) && IsSafeFileName(name)) {
        QString relative = folder;
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString root = QStringLiteral("/dist/root");
        const QString joined = QDir::cleanPath(root + QLatin1Char('/') + relative + QLatin1Char('/') + name);
        fuzz::Check(joined.startsWith(root + QLatin1Char('/')) && joined.size() > root.size() + 1,
                    "safe folder and name stay inside", folder + QStringLiteral(" | ") + name);
    }
    const QString object = QString::fromUtf8(AInput.ConsumeRandomLengthString(16));
    if (IsIBMiObjectName(object)) {
        fuzz::Check(object.size() >= 1 && object.size() <= 10, "object name length", object);
        for (const QChar c : object)
            fuzz::Check(c.unicode() > 0x20 && c.unicode() < 0x7F && !QStringLiteral("'\"()/\\*?;,=").contains(c),
                        "object name character", object);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    FuzzedDataProvider input(AData, ASize);
    CheckNames(input);

    const QString run = fuzz::Scratch() + QStringLiteral("/run");
    QDir(run).removeRecursively();
    const QString target = run + QStringLiteral("/target");
    QDir().mkpath(target + QStringLiteral("/old"));
    fuzz::WriteFile(target + QStringLiteral("/old/kept.txt"), "kept");
    const QString archive = fuzz::Scratch() + QStringLiteral("/input.zip");

    if (input.ConsumeBool()) {
        fuzz::WriteFile(archive, QByteArray::fromStdString(input.ConsumeRemainingBytesAsString()));
    } else {
        std::vector<ztest::ZipEntry> entries;
        const int count = input.ConsumeIntegralInRange(1, 6);
        for (int i = 0; i < count && input.remaining_bytes() > 0; ++i) {
            ztest::ZipEntry entry;
            entry.Name = QString::fromUtf8(input.ConsumeRandomLengthString(48));
            entry.Data = QByteArray::fromStdString(input.ConsumeRandomLengthString(256));
            entry.Type = ztest::ZipEntry::Kind(input.ConsumeIntegralInRange(0, 2));
            entry.Deflated = input.ConsumeBool();
            entry.CorruptCrc = input.ConsumeIntegralInRange(0, 15) == 0;
            if (input.ConsumeIntegralInRange(0, 7) == 0)
                entry.DeclaredSize = input.ConsumeIntegralInRange<qint64>(0, 1024);
            entry.LocalHeaderDiffers = input.ConsumeIntegralInRange(0, 15) == 0;
            entries.push_back(entry);
        }
        try {
            ztest::WriteZip(archive, entries);
        } catch (const std::runtime_error &) {
            return 0;
        }
    }

    const QStringList before = Listing(run);
    bool extracted = false;
    try {
        plat::ZipArchive zip;
        zip.Open(archive);
        zip.ExtractAll(target);
        extracted = true;
    } catch (const plat::ZipError &) {
    }
    const QStringList after = Listing(run);
    for (const QString &path : after) {
        fuzz::Check(path == QLatin1String("target") || path.startsWith(QLatin1String("target/")),
                    "nothing written outside the folder", path);
        fuzz::Check(!path.endsWith(QLatin1String(" -> link")), "no link made", path);
    }
    if (!extracted)
        fuzz::Check(after == before, "a failed extraction leaves the folder as it was", after.join(QLatin1Char('\n')));
    return 0;
}

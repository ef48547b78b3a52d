// The version record reader: a record at the end of a program file, as a download could carry
// it. Properties: a record that reads is no larger than the file; looking up blocks in any
// bytes never reads outside them; attaching a record replaces whatever the file ended with, so
// that the file then reads back exactly that record; a record written from texts gives them
// back.

#include <cstdint>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/versioninfo/versioninfo.h"
#include "testing/fuzz/FuzzSupport.h"

namespace {

QByteArray Trailer(quint32 ASize)
{
    QByteArray t;
    for (int i = 0; i < 4; ++i)
        t.append(char((ASize >> (8 * i)) & 0xFF));
    return t + "ZELVINFO";
}

void QueryAll(const QByteArray &ARecord)
{
    QByteArray value;
    plat::VerQueryValue(ARecord, QStringLiteral("\\"), value);
    if (plat::VerQueryValue(ARecord, QStringLiteral("\\VarFileInfo\\Translation"), value)) {
        for (qsizetype i = 0; i + 4 <= value.size(); i += 4) {
            const auto language = std::uint16_t(std::uint8_t(value[i]) | std::uint8_t(value[i + 1]) << 8);
            const auto codePage = std::uint16_t(std::uint8_t(value[i + 2]) | std::uint8_t(value[i + 3]) << 8);
            const QString key = QStringLiteral("%1%2").arg(language, 4, 16, QLatin1Char('0')).arg(codePage, 4, 16, QLatin1Char('0'));
            QByteArray text;
            if (plat::VerQueryValue(ARecord, QStringLiteral("\\StringFileInfo\\%1\\CompanyName").arg(key), text))
                plat::VersionText(text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    FuzzedDataProvider input(AData, ASize);
    const QString file = fuzz::Scratch() + QStringLiteral("/program");

    if (input.ConsumeBool()) {
        // Texts written into a record read back.
        plat::VersionRecordContent content;
        content.HasFixedInfo = input.ConsumeBool();
        content.Fixed = {input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>(),
                         input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>()};
        content.Translations << qMakePair(std::uint16_t(0x0409), std::uint16_t(1252));
        plat::VersionRecordContent::StringTable table;
        table.Key = QStringLiteral("040904E4");
        const QString name = QStringLiteral("Name%1").arg(input.ConsumeIntegralInRange(0, 9));
        const QString text = QString::fromUtf8(input.ConsumeRandomLengthString(4096));
        table.Values << qMakePair(name, text);
        content.StringTables << table;
        const QByteArray record = plat::BuildVersionRecord(content);
        QByteArray value;
        fuzz::Check(plat::VerQueryValue(record, QStringLiteral("\\StringFileInfo\\040904E4\\") + name, value),
                    "written text is found");
        fuzz::Check(plat::VersionText(value) == QString(text).remove(QChar(0)) || plat::VersionText(value) == text,
                    "written text reads back", text);
        QueryAll(record);
        return 0;
    }

    // Any bytes as a record, and behind it a trailer that claims a size.
    const bool honest = input.ConsumeBool();
    const quint32 claimed = input.ConsumeIntegral<quint32>();
    const QByteArray record = QByteArray::fromStdString(input.ConsumeRemainingBytesAsString());
    QueryAll(record);
    const QByteArray program("MZ program text");
    fuzz::WriteFile(file, program + record + Trailer(honest ? quint32(record.size()) : claimed));

    const int size = plat::GetFileVersionInfoSize(file);
    fuzz::Check(size >= 0 && qint64(size) + 12 <= program.size() + record.size() + 12, "record within the file");
    if (size > 0) {
        QByteArray read;
        if (plat::GetFileVersionInfo(file, size, read)) {
            fuzz::Check(read.size() <= size, "record no larger than its size");
            QueryAll(read);
        }
    }

    plat::VersionRecordContent content;
    content.StringTables << plat::VersionRecordContent::StringTable{
        QStringLiteral("040904E4"), {qMakePair(QStringLiteral("CompanyName"), QStringLiteral("Zelcora"))}};
    const QByteArray fresh = plat::BuildVersionRecord(content);
    if (plat::AttachVersionRecord(file, fresh)) {
        QByteArray read;
        fuzz::Check(plat::GetFileVersionInfoSize(file) == fresh.size(), "attached record's size");
        fuzz::Check(plat::GetFileVersionInfo(file, fresh.size(), read) && read == fresh, "attached record reads back");
    }
    return 0;
}

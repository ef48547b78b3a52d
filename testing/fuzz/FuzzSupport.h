#pragma once

// What the fuzz targets share: a failed property stops the run with a message (libFuzzer then
// keeps the input as a crash), a scratch folder of the process's own, and file writing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace fuzz {

// Stops the run when a property does not hold.
inline void Check(bool ACondition, const char *AWhat, const QString &ADetail = QString())
{
    if (ACondition)
        return;
    std::fprintf(stderr, "\nPROPERTY FAILED: %s\n%s\n", AWhat, ADetail.toUtf8().constData());
    std::abort();
}

// A folder of this process, removed when it ends; in memory where the system offers that, since
// targets that write files would otherwise wait on the disk.
inline const QString &Scratch()
{
    static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/zel-fuzz-XXXXXX"));
    static const QString path = dir.path();
    Check(dir.isValid(), "scratch folder", dir.errorString());
    return path;
}

inline void WriteFile(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write a scratch file", file.errorString());
    Check(file.write(AData) == AData.size(), "write a scratch file", file.errorString());
}

inline QByteArray Bytes(const std::uint8_t *AData, std::size_t ASize)
{
    return QByteArray(reinterpret_cast<const char *>(AData), qsizetype(ASize));
}

} // namespace fuzz

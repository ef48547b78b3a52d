#include "platform/zip/tests/ZipTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace ztest {

QByteArray Noise(int ASize, quint32 ASeed)
{
    QByteArray data(ASize, Qt::Uninitialized);
    quint32 x = ASeed;
    for (int i = 0; i < ASize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    return data;
}

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool WriteFile(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    return QDir().mkpath(QFileInfo(AFileName).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(AData) == AData.size();
}

QStringList Tree(const QString &AFolder)
{
    QStringList result;
    QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        result << QDir(AFolder).relativeFilePath(it.next());
    result.sort();
    return result;
}

QStringList TreeWithContents(const QString &AFolder)
{
    QStringList result;
    for (const QString &name : Tree(AFolder)) {
        const QString path = AFolder + QLatin1Char('/') + name;
        result << (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink()
                       ? name + QLatin1Char('=') + QString::fromUtf8(ReadAll(path))
                       : name);
    }
    return result;
}

ArgumentVector::ArgumentVector(const QStringList &ACommand)
{
    for (const QString &word : ACommand)
        FWords.push_back(QFile::encodeName(word));
    for (QByteArray &word : FWords)
        FPointers.push_back(word.data());
    FPointers.push_back(nullptr);
}

} // namespace ztest

#pragma once

// What the zip layer's tests share: contents, reading files back, and a folder's listing.

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ztest {

// ASize bytes that deflate cannot shrink, the same for the same seed.
QByteArray Noise(int ASize, quint32 ASeed = 2463534242u);

// A file's contents; "<missing>" when it cannot be read.
QByteArray ReadAll(const QString &AFileName);

// Writes AData to the file, creating its folders; false when it cannot.
bool WriteFile(const QString &AFileName, const QByteArray &AData);

// Every file, folder and link below AFolder, hidden ones too, relative and sorted.
QStringList Tree(const QString &AFolder);

// The same with each file's contents after "=".
QStringList TreeWithContents(const QString &AFolder);

// A command's words as exec takes them, built before a fork: the child may not allocate.
class ArgumentVector {
public:
    explicit ArgumentVector(const QStringList &ACommand);
    char *const *Get() { return FPointers.data(); }

private:
    std::vector<QByteArray> FWords;
    std::vector<char *> FPointers; // into FWords, then a null
};

} // namespace ztest

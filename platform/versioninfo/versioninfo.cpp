/*
 * Builds, attaches, finds and queries a version record: a tree of length-prefixed nodes stored at
 * the end of a file, followed by its size and a marker. For writing, BuildVersionRecord serializes
 * the tree from the leaves up and AttachVersionRecord puts it in place of an earlier one. For
 * reading, LocateRecord finds the record from the trailer, ReadRecord loads it and
 * RecordWellFormed checks the whole tree, after which VerQueryValue can walk it without further
 * checks. All numbers are little-endian and handled byte by byte, so the format is the same on
 * each machine.
 */
#include "platform/versioninfo/versioninfo.h"

#include <cstring>

#include <QFile>
#include <QStringList>

namespace plat {

namespace {

// Node: u16 length (the whole node with its children), u16 value length in bytes, u16 value
// kind (0 binary, 1 text), u16 key length in characters, the key (UTF-16LE), the value, then
// the children. The record is the magic and the root node.
constexpr char RecordMagic[4] = {'Z', 'V', 'I', '1'};
constexpr char TrailerMagic[8] = {'Z', 'E', 'L', 'V', 'I', 'N', 'F', 'O'};
constexpr int TrailerSize = 4 + int(sizeof TrailerMagic);
constexpr int NodeHeaderSize = 8;
// A node's length has 16 bits, so the root, and with it the tree, cannot exceed 65535 bytes; the
// magic adds 4.
constexpr int MaxRecordSize = 0xFFFF + int(sizeof RecordMagic);
// Bounds the recursion of NodeWellFormed on nested input. Records built here go down to depth 3:
// root, StringFileInfo, table, string.
constexpr int MaxDepth = 8;

// Goes through quint8 because char may be signed: the byte 0xE9 would otherwise be extended to a
// negative number and spoil the upper half. The caller must make sure that both bytes exist.
quint16 U16At(const QByteArray &AData, qsizetype AOffset)
{
    return quint16(quint8(AData[AOffset]) | quint8(AData[AOffset + 1]) << 8);
}

quint32 U32At(const QByteArray &AData, qsizetype AOffset)
{
    return quint32(U16At(AData, AOffset)) | quint32(U16At(AData, AOffset + 2)) << 16;
}

void PutU16(QByteArray &AData, quint16 AValue)
{
    AData.append(char(AValue & 0xFF));
    AData.append(char(AValue >> 8));
}

void PutU32(QByteArray &AData, quint32 AValue)
{
    PutU16(AData, quint16(AValue & 0xFFFF));
    PutU16(AData, quint16(AValue >> 16));
}

QByteArray Utf16(const QString &AText)
{
    QByteArray b;
    for (QChar c : AText)
        PutU16(b, c.unicode());
    return b;
}

// A decoded node header. The offsets count from the start of the whole record and not of the node,
// so they stay usable while descending.
struct Node {
    qsizetype Offset = 0;
    qsizetype End = 0;
    QString Key;
    qsizetype ValueOffset = 0;
    int ValueLength = 0;
    qsizetype ChildrenOffset = 0;
};

// Reads the node at AOffset, which must lie inside [AOffset, ALimit).
bool ReadNode(const QByteArray &AData, qsizetype AOffset, qsizetype ALimit, Node &ANode)
{
    // The 8 header bytes must be there before any field is read.
    if (AOffset < 0 || ALimit > AData.size() || ALimit - AOffset < NodeHeaderSize)
        return false;
    const int length = U16At(AData, AOffset);
    const int valueLength = U16At(AData, AOffset + 2);
    const int kind = U16At(AData, AOffset + 4);
    const int keyChars = U16At(AData, AOffset + 6);
    const qsizetype fixedPart = NodeHeaderSize + 2 * qsizetype(keyChars) + valueLength;
    // The stored length must cover header, key and value; what is left over belongs to the
    // children. A "CompanyName" node with a 14-byte value needs 8 + 22 + 14 = 44 bytes. As the
    // length is thus at least 8, a node that is accepted ends behind its start.
    if (kind > 1 || (kind == 1 && valueLength % 2 != 0) || length < fixedPart || AOffset + length > ALimit)
        return false;
    ANode.Offset = AOffset;
    ANode.End = AOffset + length;
    ANode.Key = VersionText(AData.mid(AOffset + NodeHeaderSize, 2 * qsizetype(keyChars)));
    ANode.ValueOffset = AOffset + NodeHeaderSize + 2 * qsizetype(keyChars);
    ANode.ValueLength = valueLength;
    ANode.ChildrenOffset = ANode.ValueOffset + valueLength;
    return true;
}

// A node with children that fill it exactly, recursively.
bool NodeWellFormed(const QByteArray &AData, qsizetype AOffset, qsizetype ALimit, int ADepth, qsizetype &AEnd)
{
    Node node;
    if (ADepth > MaxDepth || !ReadNode(AData, AOffset, ALimit, node))
        return false;
    qsizetype child = node.ChildrenOffset;
    while (child < node.End) {
        qsizetype childEnd = 0;
        // Each child is limited by its parent's end, not by the end of the data, so it cannot
        // reach into its parent's sibling. Left-over bytes too few for a header fail as well.
        if (!NodeWellFormed(AData, child, node.End, ADepth + 1, childEnd) || childEnd <= child)
            return false;
        child = childEnd;
    }
    AEnd = node.End;
    return true;
}

// The size test comes first because memcmp reads four bytes. The last test demands that the root
// ends exactly where the record does, so nothing can hide behind it.
bool RecordWellFormed(const QByteArray &ARecord)
{
    qsizetype end = 0;
    return ARecord.size() > qsizetype(sizeof RecordMagic)
           && std::memcmp(ARecord.constData(), RecordMagic, sizeof RecordMagic) == 0
           && NodeWellFormed(ARecord, sizeof RecordMagic, ARecord.size(), 0, end) && end == ARecord.size();
}

// The children must be finished bytes already, as the node's length includes them. The value is
// counted in bytes, the key in characters.
QByteArray NodeBytes(const QString &AKey, const QByteArray &AValue, bool AText, const QList<QByteArray> &AChildren)
{
    QByteArray body = Utf16(AKey) + AValue;
    for (const QByteArray &child : AChildren)
        body += child;
    QByteArray node;
    // The length wraps around for a node over 65535 bytes: 65538 would be stored as 2. Such a
    // record is not written, since its root then cannot end where the record ends and
    // AttachVersionRecord refuses it.
    PutU16(node, quint16(NodeHeaderSize + body.size()));
    PutU16(node, quint16(AValue.size()));
    PutU16(node, AText ? 1 : 0);
    PutU16(node, quint16(AKey.size()));
    return node + body;
}

// The record at the end of an open file and where it starts; false when there is none.
bool LocateRecord(QFile &AFile, qint64 &AStart, int &ASize)
{
    const qint64 fileSize = AFile.size();
    if (fileSize < TrailerSize || !AFile.seek(fileSize - TrailerSize))
        return false;
    const QByteArray trailer = AFile.read(TrailerSize);
    if (trailer.size() != TrailerSize || std::memcmp(trailer.constData() + 4, TrailerMagic, sizeof TrailerMagic) != 0)
        return false;
    const quint32 size = U32At(trailer, 0);
    // The upper limit is tested while the size is still unsigned, so the conversion to int below
    // cannot overflow. The record must also fit in front of the trailer.
    if (size == 0 || size > quint32(MaxRecordSize) || qint64(size) > fileSize - TrailerSize)
        return false;
    // In a file of 1232 bytes with a record of 220, the record starts at 1232 - 12 - 220 = 1000.
    // Its content is not looked at here; ReadRecord does that.
    AStart = fileSize - TrailerSize - qint64(size);
    ASize = int(size);
    return true;
}

// ARecord may hold bytes even when the result is false, so callers read into a local variable and
// use it only on success.
bool ReadRecord(const QString &AFileName, QByteArray &ARecord)
{
    QFile file(AFileName);
    qint64 start = 0;
    int size = 0;
    if (!file.open(QIODevice::ReadOnly) || !LocateRecord(file, start, size) || !file.seek(start))
        return false;
    ARecord = file.read(size);
    return ARecord.size() == size && RecordWellFormed(ARecord);
}

} // namespace

// Reads two bytes per character and needs no terminator; an odd last byte is dropped. Node keys
// are decoded with it too.
QString VersionText(const QByteArray &AValue)
{
    QString text(AValue.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(U16At(AValue, 2 * i));
    return text;
}

QByteArray BuildVersionRecord(const VersionRecordContent &AContent)
{
    QByteArray fixed;
    // Without fixed information the root has an empty value, and a lookup of "\" still succeeds.
    if (AContent.HasFixedInfo) {
        PutU32(fixed, AContent.Fixed.FileVersionMS);
        PutU32(fixed, AContent.Fixed.FileVersionLS);
        PutU32(fixed, AContent.Fixed.ProductVersionMS);
        PutU32(fixed, AContent.Fixed.ProductVersionLS);
    }
    QList<QByteArray> top;
    // An empty list leaves its block out altogether, so looking it up fails instead of giving an
    // empty value.
    if (!AContent.StringTables.isEmpty()) {
        QList<QByteArray> tables;
        for (const auto &table : AContent.StringTables) {
            QList<QByteArray> strings;
            for (const auto &[name, value] : table.Values)
                strings << NodeBytes(name, Utf16(value), true, {});
            tables << NodeBytes(table.Key, {}, true, strings);
        }
        top << NodeBytes(QStringLiteral("StringFileInfo"), {}, true, tables);
    }
    if (!AContent.Translations.isEmpty()) {
        QByteArray pairs;
        for (const auto &[language, codePage] : AContent.Translations) {
            PutU16(pairs, language);
            PutU16(pairs, codePage);
        }
        top << NodeBytes(QStringLiteral("VarFileInfo"), {}, true,
                         {NodeBytes(QStringLiteral("Translation"), pairs, false, {})});
    }
    return QByteArray(RecordMagic, sizeof RecordMagic) + NodeBytes(QString(), fixed, false, top);
}

bool AttachVersionRecord(const QString &AFileName, const QByteArray &ARecord)
{
    // Checked before the file is opened, so a bad record leaves the file as it was.
    if (!RecordWellFormed(ARecord))
        return false;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    qint64 start = 0;
    int size = 0;
    // An earlier record is recognized by its trailer alone, so one whose tree is damaged is
    // replaced too. Cutting it off first keeps repeated stamping from making the file grow.
    if (LocateRecord(file, start, size) && !file.resize(start))
        return false;
    QByteArray tail = ARecord;
    PutU32(tail, quint32(ARecord.size()));
    tail.append(TrailerMagic, sizeof TrailerMagic);
    return file.seek(file.size()) && file.write(tail) == tail.size();
}

// Reads and checks the whole record and not just the trailer, so a size above 0 means that the
// record can also be fetched and queried.
int GetFileVersionInfoSize(const QString &AFileName)
{
    QByteArray record;
    return ReadRecord(AFileName, record) ? int(record.size()) : 0;
}

bool GetFileVersionInfo(const QString &AFileName, int ASize, QByteArray &AData)
{
    QByteArray record;
    // AData is assigned only on success. A larger ASize does no harm: AData takes the record's own
    // size.
    if (!ReadRecord(AFileName, record) || record.size() > ASize)
        return false;
    AData = record;
    return true;
}

// Descends one level for each name in the path, starting from the root;
// "\StringFileInfo\040904E4\CompanyName" takes three steps. Among children of the same name the
// first wins. AValue is left alone when the result is false, and an empty value still counts as
// found.
bool VerQueryValue(const QByteArray &ABlock, const QString &ASubBlock, QByteArray &AValue)
{
    if (!RecordWellFormed(ABlock))
        return false;
    Node node;
    // The result of ReadNode can be ignored here and below, because RecordWellFormed has already
    // read each node within the same limits.
    ReadNode(ABlock, sizeof RecordMagic, ABlock.size(), node);
    // Dropping empty parts makes doubled backslashes harmless, and leaves no names at all for "\",
    // which selects the root.
    for (const QString &name : ASubBlock.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        bool found = false;
        for (qsizetype child = node.ChildrenOffset; child < node.End && !found;) {
            Node candidate;
            ReadNode(ABlock, child, node.End, candidate);
            if (candidate.Key.compare(name, Qt::CaseInsensitive) == 0) {
                // Replaces the node whose End the loop condition uses, so found has to stop the
                // search, or it would go on with the bounds of the child.
                node = candidate;
                found = true;
            }
            child = candidate.End;
        }
        if (!found)
            return false;
    }
    AValue = ABlock.mid(node.ValueOffset, node.ValueLength);
    return true;
}

} // namespace plat

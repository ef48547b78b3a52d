/*
 * Holds three web locations as separate cipher texts, deciphered on reading. The text form
 * enciphers their join once more, in the order component folder, manual folder, address;
 * SetAsString must split in that same order.
 */
#include "foundation/ZelWebData.h"

#include "foundation/ZelUtils.h"

namespace {

const QString kSeparator = QStringLiteral(u"\u00AC\u00AC");

QString Decipher(const QString &AField)
{
    return AField.isEmpty() ? QString() : CryptString(AField, false);
}

} // namespace

TZelWebData::TZelWebData() { Clear(); }

void TZelWebData::Clear()
{
    FFolderFile.clear();
    FFolderManual.clear();
    FURL.clear();
}

QString TZelWebData::FolderFile() const { return Decipher(FFolderFile); }
void TZelWebData::SetFolderFile(const QString &AValue) { FFolderFile = CryptString(AValue, true); }
QString TZelWebData::FolderManual() const { return Decipher(FFolderManual); }
void TZelWebData::SetFolderManual(const QString &AValue) { FFolderManual = CryptString(AValue, true); }
QString TZelWebData::URL() const { return Decipher(FURL); }
void TZelWebData::SetURL(const QString &AValue) { FURL = CryptString(AValue, true); }

QString TZelWebData::AsString() const
{
    // With all three empty the result is empty text, not an enciphered pair of separators, so
    // SetAsString takes it back as a cleared record.
    if (FFolderFile.isEmpty() && FFolderManual.isEmpty() && FURL.isEmpty())
        return QString();
    return CryptString(FFolderFile + kSeparator + FFolderManual + kSeparator + FURL, true);
}

void TZelWebData::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
        return;
    }
    QString rest = CryptString(AValue, false);
    // Each split shortens rest. A text without separators goes wholly into the first field and
    // empties rest, so the other two fields become empty.
    FFolderFile = SplitAtSeparator(rest, kSeparator, true);
    FFolderManual = SplitAtSeparator(rest, kSeparator, true);
    FURL = rest;
}

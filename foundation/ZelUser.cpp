/*
 * Keeps name and password as two separate cipher texts and runs CryptString on each read and
 * write, so the deciphered values are not stored. The text form adds an outer layer around the
 * joined pair; reading it back removes just that layer and stores the halves still enciphered.
 */
#include "foundation/ZelUser.h"

#include "foundation/SysUtils.h"
#include "foundation/ZelUtils.h"

namespace {

const QString kSeparator = QStringLiteral(u"\u00AC\u00AC");

} // namespace

TZelUser::TZelUser() { Clear(); }

void TZelUser::Clear()
{
    FName.clear();
    FPassword.clear();
}

void TZelUser::Assign(const TPersistent &ASource)
{
    const auto *source = dynamic_cast<const TZelUser *>(&ASource);
    if (!source)
        throw Exception(Format(QStringLiteral("Unable To Assign %s To %s"), {ASource.ClassName(), ClassName()}));
    // Deciphered and enciphered again, so the record holds its own cipher texts.
    SetName(source->Name());
    SetPassword(source->Password());
}

QString TZelUser::Name() const { return CryptString(FName, false); }
void TZelUser::SetName(const QString &AValue) { FName = CryptString(AValue, true); }
QString TZelUser::Password() const { return CryptString(FPassword, false); }
void TZelUser::SetPassword(const QString &AValue) { FPassword = CryptString(AValue, true); }
// Works on the cipher texts without deciphering, because CryptString leaves an empty text empty.
bool TZelUser::Empty() const { return FName.isEmpty() && FPassword.isEmpty(); }

QString TZelUser::ToString() const
{
    if (Empty())
        return QString();
    return CryptString(FName + kSeparator + FPassword, true);
}

void TZelUser::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
        return;
    }
    QString rest = CryptString(AValue, false);
    // ATakeAll is false, so without a separator the name becomes empty and rest stays whole for
    // the password. Base64 has no "¬", so a cipher text cannot be cut in its middle.
    FName = SplitAtFirstOf(rest, {kSeparator}, true, false);
    FPassword = rest;
}

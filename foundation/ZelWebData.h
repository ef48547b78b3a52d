#pragma once

// Where a download distribution's files lie on the web: the web address, the folder of the
// component files and the folder of the manuals. Each value is held enciphered, also in memory;
// the text form packs the three enciphered values, joined by "¬¬", and enciphers the join again.

#include <QString>

class TZelWebData {
public:
    TZelWebData();
    virtual ~TZelWebData() = default;

    void Clear();

    QString FolderFile() const;
    void SetFolderFile(const QString &AValue);
    QString FolderManual() const;
    void SetFolderManual(const QString &AValue);
    QString URL() const;
    void SetURL(const QString &AValue);

    QString AsString() const;
    void SetAsString(const QString &AValue);

private:
    QString FFolderFile;
    QString FFolderManual;
    QString FURL;
};

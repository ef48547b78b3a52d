#pragma once

// A distribution folder for the wizard's tests: "Setup.ini", "LicensUS.rtf" and the program
// "Setup" (a link to the built program, so that its version information is the real one).

#include <initializer_list>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// One item of section Components.
struct TestItem {
    const char *Name;
    const char *Type;
    const char *File;
    const char *Reference;
    // The item's sub-folder on a disc ("Fld"); none when empty.
    const char *Folder = "";
};

class TestDistribution {
public:
    TestDistribution() { QFile::link(QStringLiteral(ZEL_BINARY_DIR "/bin/Setup"), ProgramPath()); }

    QString Folder() const { return FDir.path() + QLatin1Char('/'); }
    QString ProgramPath() const { return FDir.filePath(QStringLiteral("Setup")); }

    // Section Setup from the given lines, then the items.
    void WriteSetupIni(const QString &ASetupLines, std::initializer_list<TestItem> AItems) const
    {
        QString text = QStringLiteral("[Setup]\r\n") + ASetupLines;
        text += QStringLiteral("Components=%1\r\n[Components]\r\n").arg(AItems.size());
        int n = 0;
        for (const TestItem &item : AItems) {
            ++n;
            text += QStringLiteral("Cmp%1=%2\r\nTpe%1=%3\r\nFil%1=%4\r\nRef%1=%5\r\nLib%1=LIB\r\n")
                        .arg(n)
                        .arg(QString::fromUtf8(item.Name), QString::fromUtf8(item.Type), QString::fromUtf8(item.File),
                             QString::fromUtf8(item.Reference));
            if (*item.Folder)
                text += QStringLiteral("Fld%1=%2\r\n").arg(n).arg(QString::fromUtf8(item.Folder));
        }
        Write(QStringLiteral("Setup.ini"), text.toUtf8());
    }

    void Write(const QString &AName, const QByteArray &AData) const
    {
        QFile file(FDir.filePath(AName));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(AData);
    }

    // Every file of the demo distribution, with its permissions (its setup script stays runnable).
    void CopyDemo() const
    {
        const QDir demo(QStringLiteral(ZEL_SOURCE_DIR "/demo"));
        for (const QString &name : demo.entryList(QDir::Files)) {
            QFile::remove(FDir.filePath(name));
            QFile::copy(demo.filePath(name), FDir.filePath(name));
            QFile::setPermissions(FDir.filePath(name), QFile::permissions(demo.filePath(name)));
        }
    }

private:
    QTemporaryDir FDir;
};

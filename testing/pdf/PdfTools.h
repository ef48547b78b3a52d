#pragma once

// Reads a PDF file back with poppler-utils (pdfinfo, pdftotext), as a user's viewer would see it.

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace ztest {

// The output of a poppler-utils tool; a test failure when it cannot run or fails.
inline QString RunPdfTool(const QString &ATool, const QStringList &AArguments)
{
    QProcess process;
    process.start(ATool, AArguments);
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << qPrintable(ATool) << " cannot be started (scripts/install-deps.sh installs poppler-utils)";
        return QString();
    }
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << qPrintable(ATool) << ": " << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of each page, in its layout.
inline QStringList PdfPageTexts(const QString &AFile)
{
    QStringList pages = RunPdfTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), AFile, QStringLiteral("-")})
                            .split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The value of one field of pdfinfo's report ("Title", "Pages"), or empty text.
inline QString PdfInfoField(const QString &AInfo, const QString &AField)
{
    const QRegularExpression field(QStringLiteral("^%1:\\s+(.*)$").arg(QRegularExpression::escape(AField)),
                                   QRegularExpression::MultilineOption);
    return field.match(AInfo).captured(1).trimmed();
}

} // namespace ztest

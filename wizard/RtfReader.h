#pragma once

// Our reader of the rich text that the licence "LicensUS.rtf" is written in, into a
// QTextDocument. It knows the subset a licence uses: groups (nested up to a limit), paragraphs,
// line breaks, tabs, bold, italic, underline, font sizes, \plain and \pard, alignment, the
// colour table applied to the text, "\'hh" characters in Windows-1252 and "\uN" characters with
// their "\ucN" fallback. Destinations that hold no text of the licence (font table, style sheet,
// information, pictures, "\*" groups and the like) are read past. The file is read in pieces,
// never whole.

#include <QColor>
#include <QString>

#include "foundation/SysUtils.h"

class QIODevice;
class QTextDocument;

// The rich text cannot be read; the message says why.
class ERtfError : public Exception {
public:
    using Exception::Exception;
};

// Groups nested deeper than this are refused.
inline constexpr int RtfMaxGroupDepth = 100;

// Rich text larger than this (in bytes) is refused: a licence is a few pages, tens or hundreds of
// kilobytes even as word processors write it, and a text this large already takes a second or
// more to read and lay out; a larger one would keep the window from showing for many seconds.
inline constexpr qint64 RtfMaxSize = 2 * 1024 * 1024;

// Replaces the document's content with the rich text read from ADevice (open for reading).
// Raises ERtfError when the text is not rich text, ends before its groups are closed, nests too
// deep, is larger than RtfMaxSize or cannot be read; the document is then empty. With a
// background colour, the colours of the text that could not be read on it are made lighter or
// darker until they can.
void ReadRichText(QIODevice &ADevice, QTextDocument &ADocument, const QColor &ABackground = QColor());

// The same for a file; the error's message names the file. A file larger than RtfMaxSize is
// refused before it is read.
void LoadRichTextFile(const QString &AFileName, QTextDocument &ADocument, const QColor &ABackground = QColor());

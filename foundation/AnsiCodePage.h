#pragma once

// The single-byte (ANSI) code page of the system: Windows-1252 on every platform, one byte per
// character. The five bytes that Windows-1252 leaves unassigned map to the control characters
// of the same number, so every byte survives a round trip.

#include <QByteArray>
#include <QString>

// Characters the code page cannot hold become "?" (one per character, surrogate pairs included).
QByteArray StringToAnsi(const QString &AText);
QString AnsiToString(const QByteArray &ABytes);

#pragma once

// Checks for names that come from outside the program ("Setup.ini", a distribution) before they
// become parts of local paths or of commands sent to a host. Every point of use checks the
// names it uses; the catalogue itself keeps them as read.

#include <QString>

// One path component: not empty, no "/" or "\", not "." or "..", no drive prefix ("C:"),
// no control characters.
bool IsSafeFileName(const QString &AName);

// A relative folder below the folder it is joined to: empty (no sub-folder) or components
// separated by "/" or "\", none of them "..", no leading separator, no drive prefix, no
// control characters. "." components and doubled separators are harmless and allowed.
bool IsSafeFolder(const QString &AFolder);

// An IBM i object name: 1 to 10 characters of A-Z, a-z, 0-9, "$", "#", "@", "_" and ".",
// not starting with a digit, "_" or ".".
bool IsIBMiObjectName(const QString &AName);

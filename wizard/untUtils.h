#pragma once

// The wizard's own small routines and tables: the titles and descriptions of its ten pages, and
// the start of a program on the user's desktop, and the expansion of ampersand tokens.

#include <functional>

#include <QString>

// Pages are numbered 1 to 10; entry 0 is unused.
inline constexpr int PageCount = 10;

// The title of page APage (1 to 10).
QString PageTitles(int APage);
// The description of page APage, "%s" standing for the company name where it has one.
QString PageDescriptions(int APage);

// Show-window values and process-creation flags of ExecuteOnDesktop, numbered as the Windows
// API numbers them. Other show-window values show the program as it is; other creation flags
// have no effect here.
inline constexpr int SW_HIDE = 0;
inline constexpr unsigned IDLE_PRIORITY_CLASS = 0x00000040;
inline constexpr unsigned BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;

// Starts the program of a command line, split by the Windows rules (the first token names the
// program), directly and never through a shell, through the wizard's StartProgram service.
// SW_HIDE starts it without a terminal; IDLE_PRIORITY_CLASS at nice 19, the lowest priority,
// BELOW_NORMAL_PRIORITY_CLASS at nice 10. With AWait the call returns once the program has ended;
// without, the program is detached and outlives the wizard. True when the program was started.
bool ExecuteOnDesktop(const QString &ACommandLine, int AShowWindow, bool AWait, unsigned ACreationFlags);

// Asked by ExpandAmpersandTokens for the value of a two-character code; an empty value leaves
// the token as it stands.
using TAmpersandTokenCallback = std::function<void(const QString &ACode, QString &AValue)>;

// The text with its ampersand tokens expanded: "&&" gives "&"; "&" and two more characters (the
// first no "&") give the callback's value for those two characters, or stay when it has none; an
// "&" at the end, or with only one character after it, is dropped with that character. Without
// a callback the text comes back unchanged.
QString ExpandAmpersandTokens(const QString &AText, const TAmpersandTokenCallback &AGetValue);

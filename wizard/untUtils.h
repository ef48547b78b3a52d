#pragma once

// The wizard's own small routines and tables: the titles and descriptions of its ten pages.

#include <QString>

// Pages are numbered 1 to 10; entry 0 is unused.
inline constexpr int PageCount = 10;

// The title of page APage (1 to 10).
QString PageTitles(int APage);
// The description of page APage, "%s" standing for the company name where it has one.
QString PageDescriptions(int APage);

#pragma once

// Lets GoogleTest print texts in its failure messages.

#include <ostream>

#include <QString>

inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

#pragma once

// The program's string table: texts looked up by identifier. Each unit adds its own entries at
// start-up (see ResourceStringTable); reads are safe from any thread.

#include <initializer_list>
#include <utility>

#include <QString>

class ResourceStrings {
public:
    // The text of an identifier; empty text when the table has none.
    static QString Load(int AIdent);
    // Adds or replaces entries (start-up, translations, tests).
    static void Add(int AIdent, const QString &AText);
};

// Declared at namespace scope in a unit's source: its entries join the table before main runs.
struct ResourceStringTable {
    ResourceStringTable(std::initializer_list<std::pair<int, const char16_t *>> AEntries);
};

/*
 * Keeps one process-wide table of texts by number, filled by constructing ResourceStringTable
 * objects and read through Load under a reader-writer lock.
 */
#include "foundation/ResourceStrings.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

struct Table {
    std::shared_mutex Lock;
    std::unordered_map<int, QString> Texts;
};

Table &TheTable()
{
    // Made on first use, so static tables elsewhere can add texts during start-up in whatever
    // order they are constructed.
    static Table table;
    return table;
}

} // namespace

QString ResourceStrings::Load(int AIdent)
{
    Table &t = TheTable();
    std::shared_lock lock(t.Lock);
    auto it = t.Texts.find(AIdent);
    // An unknown number gives a null string.
    return it == t.Texts.end() ? QString() : it->second;
}

void ResourceStrings::Add(int AIdent, const QString &AText)
{
    Table &t = TheTable();
    std::unique_lock lock(t.Lock);
    // A repeated number replaces the earlier text.
    t.Texts[AIdent] = AText;
}

ResourceStringTable::ResourceStringTable(std::initializer_list<std::pair<int, const char16_t *>> AEntries)
{
    for (const auto &[ident, text] : AEntries)
        ResourceStrings::Add(ident, QString::fromUtf16(text));
}

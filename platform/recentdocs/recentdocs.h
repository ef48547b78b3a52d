#pragma once

// The desktop's list of recently used documents.

#include <functional>

#include <QString>

namespace plat {

// Adds a document to the list. This desktop keeps no list for us, so nothing is stored; the
// observer, when one is set, still sees each document (tests watch the calls through it).
void AddToRecentDocuments(const QString &APath);

using RecentDocumentsObserver = std::function<void(const QString &APath)>;
// An empty observer removes the current one.
void SetRecentDocumentsObserver(RecentDocumentsObserver AObserver);

} // namespace plat

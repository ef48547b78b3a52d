/*
 * Passes each document to one process-wide observer, if set.
 */
#include "platform/recentdocs/recentdocs.h"

#include <mutex>

namespace plat {

namespace {

std::mutex gLock;
RecentDocumentsObserver gObserver;

} // namespace

void AddToRecentDocuments(const QString &APath)
{
    RecentDocumentsObserver observer;
    {
        const std::lock_guard<std::mutex> lock(gLock);
        // Copied so that the call runs without the lock; an observer may then replace or remove
        // itself without a deadlock.
        observer = gObserver;
    }
    if (observer)
        observer(APath);
}

void SetRecentDocumentsObserver(RecentDocumentsObserver AObserver)
{
    const std::lock_guard<std::mutex> lock(gLock);
    gObserver = std::move(AObserver);
}

} // namespace plat

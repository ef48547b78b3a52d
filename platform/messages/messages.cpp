/*
 * Gives a name its Qt event type number on first request and repeats it from a mutex-guarded table
 * afterwards.
 */
#include "platform/messages/messages.h"

#include <mutex>

#include <QEvent>
#include <QHash>

namespace plat {

unsigned RegisterWindowMessage(const QString &AName)
{
    if (AName.isEmpty())
        return 0;
    static std::mutex lock;
    static QHash<QString, unsigned> registered;
    const QString key = AName.toCaseFolded();
    std::lock_guard guard(lock);
    auto it = registered.constFind(key);
    if (it != registered.constEnd())
        return *it;
    const int type = QEvent::registerEventType();
    // Qt answers -1 once its range is used up; nothing is stored for the name then.
    if (type < 0)
        return 0;
    registered.insert(key, unsigned(type));
    return unsigned(type);
}

} // namespace plat

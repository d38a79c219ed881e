#include "showimageevent.h"

#include <QGlobalStatic>
#include <QMutex>
#include <QMutexLocker>

#include <set>

namespace {

// The page events that exist, by the order they were made in. Backends make them on their
// own threads; the window handles and destroys them on the GUI thread.
struct Registry
{
    QMutex mutex;
    quint64 lastSerial = 0;
    std::set<quint64> alive;
};

}  // namespace

// Events still queued at exit may be destroyed after the registry.
Q_GLOBAL_STATIC(Registry, registry)

ShowImageEvent::ShowImageEvent(const QString &path) : QEvent(staticType()), imagePath(path)
{
    QMutexLocker lock(&registry->mutex);
    serial = ++registry->lastSerial;
    registry->alive.insert(serial);
}

ShowImageEvent::~ShowImageEvent()
{
    if (registry.isDestroyed()) {
        return;
    }
    QMutexLocker lock(&registry->mutex);
    registry->alive.erase(serial);
}

bool ShowImageEvent::isSuperseded() const
{
    QMutexLocker lock(&registry->mutex);
    return *registry->alive.rbegin() > serial;
}

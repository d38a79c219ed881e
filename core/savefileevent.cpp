/*
 * Holds the two paths of a pending copy; save() passes them to the shared FileUtil instance.
 */
#include "savefileevent.h"

#include "fileutil.h"

SaveFileEvent::SaveFileEvent(const QString &source, const QString &target)
    : QEvent(staticType()), sourcePath(source), targetPath(target)
{}

bool SaveFileEvent::save() const
{
    return FileUtil::instance()->copyFile(sourcePath, targetPath);
}

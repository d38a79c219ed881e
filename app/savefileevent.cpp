/*
 * Carries a page's source and target paths; save copies the source to the target through FileUtil.
 */
#include "savefileevent.h"

#include "fileutil.h"

SaveFileEvent::SaveFileEvent(const QString &source, const QString &target)
    : QEvent(staticType()), sourcePath(source), targetPath(target)
{}

void SaveFileEvent::save() const
{
    FileUtil::instance()->copyFile(sourcePath, targetPath);
}

#pragma once

#include <QString>
#include <QStringList>

// The reference: the client's file work done by plain tools, one `cp` per page and one
// `zip -q` per answer sheet, in the order the client does it.
class PlainTools
{
public:
    // Copies `pages` into `workDir` and zips every `pagesPerSheet` of them; the seconds it took,
    // or a negative number with `error` set.
    static double copyAndZip(const QStringList &pages, int pagesPerSheet, const QString &workDir,
                             QString *error);
};

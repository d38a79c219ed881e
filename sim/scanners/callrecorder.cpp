/*
 * Appends call entries as compact one-line JSON to a log file in the record folder and reads them
 * back. Every instance method takes the mutex, and with no folder set, record and keepFile do
 * nothing. read and logPath are static, so tests can read a log without an instance.
 */
#include "callrecorder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMutexLocker>

CallRecorder::CallRecorder(const QString &logName) : logName(logName) {}

void CallRecorder::setDirectory(const QString &dir)
{
    QMutexLocker lock(&mutex);
    recordDir = dir;
    if (!recordDir.isEmpty()) {
        // mkpath also creates missing parent folders, so record can later open the log in a folder
        // that did not exist before.
        QDir().mkpath(recordDir);
    }
}

QString CallRecorder::directory() const
{
    QMutexLocker lock(&mutex);
    return recordDir;
}

void CallRecorder::record(const QJsonObject &entry)
{
    QMutexLocker lock(&mutex);
    if (recordDir.isEmpty()) {
        return;
    }
    // The file is reopened in append mode for each entry, so earlier entries stay and each line is
    // written whole under the lock.
    QFile file(logPath(recordDir, logName));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
    }
}

void CallRecorder::keepFile(const QString &name, const QByteArray &content)
{
    QMutexLocker lock(&mutex);
    if (recordDir.isEmpty()) {
        return;
    }
    QFile file(QDir(recordDir).filePath(name));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
    }
}

QList<QJsonObject> CallRecorder::read(const QString &recordDir, const QString &logName,
                                      const QString &call)
{
    QList<QJsonObject> entries;
    QFile file(logPath(recordDir, logName));
    if (!file.open(QIODevice::ReadOnly)) {
        return entries;
    }
    while (!file.atEnd()) {
        // Each line is parsed on its own. A line that is not a JSON object gives an empty object
        // and is skipped below.
        const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
        if (!entry.isEmpty() && (call.isEmpty() || entry.value("call").toString() == call)) {
            entries << entry;
        }
    }
    return entries;
}

QString CallRecorder::logPath(const QString &recordDir, const QString &logName)
{
    return QDir(recordDir).filePath(logName + QStringLiteral(".jsonl"));
}

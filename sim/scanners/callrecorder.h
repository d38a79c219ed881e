#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

// Writes what the client passed to a simulated library where tests can read it: one JSON object a
// line in "<recordDir>/<log>.jsonl", plus copies of files the library was given. Records nothing
// while no folder is set. Safe to use from any thread.
class CallRecorder
{
public:
    explicit CallRecorder(const QString &logName);

    void setDirectory(const QString &recordDir);
    QString directory() const;

    void record(const QJsonObject &entry);
    void keepFile(const QString &name, const QByteArray &content);

    // The entries recorded so far, in order; with `call` set, only those of that call.
    static QList<QJsonObject> read(const QString &recordDir, const QString &logName,
                                   const QString &call = QString());
    static QString logPath(const QString &recordDir, const QString &logName);

private:
    const QString logName;
    mutable QMutex mutex;
    QString recordDir;
};

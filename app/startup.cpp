#include "startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>
#include <QTextStream>
#include <QTranslator>

#include <cstdlib>

void setUtf8Codec()
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf-8"));
}

void loadTranslator(const QString &path)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    // A file that does not load leaves a translator that translates nothing.
    translator->load(path);
    QCoreApplication::installTranslator(translator);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context)
    // A message raised while this thread is already writing one (a failing write that
    // complains itself) would otherwise recurse into the lock that this thread holds.
    thread_local bool writing = false;
    if (writing) {
        return;
    }

    QString format;
    switch (type) {
        case QtDebugMsg:
            format = QStringLiteral("Debug: %1");
            break;
        case QtWarningMsg:
            format = QStringLiteral("Warning: %1");
            break;
        case QtCriticalMsg:
            format = QStringLiteral("Critical: %1");
            break;
        case QtFatalMsg:
            format = QStringLiteral("Fatal: %1");
            break;
        default:
            return;
    }

    writing = true;
    {
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        QFile file(QStringLiteral("log.txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QTextStream stream(&file);
            stream << format.arg(message) << Qt::endl;
        }
    }
    writing = false;

    if (type == QtFatalMsg) {
        std::abort();
    }
}

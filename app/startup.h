#pragma once

#include <QString>
#include <QtGlobal>

// Pieces of the client's start-up that live outside `main`.

// Makes UTF-8 the codec for local 8-bit text.
void setUtf8Codec();

// Installs a translator, owned by the application object, for the translation file `path`.
void loadTranslator(const QString &path);

// Appends Qt's debug, warning, critical and fatal messages to "log.txt" in the working
// directory, one line each; a fatal message then aborts the program.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

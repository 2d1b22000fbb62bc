#pragma once
// The stack log engine: one log file per logging period in the Documents folder (named after
// the build's "Name" and the local time it started), written with every log line while open,
// and the stack's own line writer. Process-wide; callable from any thread.
#include <QDateTime>
#include <QString>

namespace sip {

class StackLogEngine {
public:
    // Reads "logToFiles", "logToConsole", "logUpload", "logReceiverURL"; with files on, starts a
    // new file (created empty).
    static void init(int bufferMiB);
    // Flushes the file to storage and closes it.
    static void cleanup();
    static void rotate();
    // One stack line to the console log as "L:<level> <text>"; nothing for an empty one.
    static void write(int level, const char* text, int length);

    // "<Name>_<weekday>-<day>-<month>-<year>-<hour>-<minute>-<second>.txt", the name reduced to a
    // safe file-name token; empty when nothing usable is left of it.
    static QString fileNameFor(const QString& name, const QDateTime& localTime);
    // The open file's path, empty when none.
    static QString currentFile();
    static bool logToConsole();
};

} // namespace sip

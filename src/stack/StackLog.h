#pragma once
// The stack's own log at run time: how much belle-sip and the media libraries say, whether SIP
// messages are written, and where the lines go beside our log. Process-wide, any thread; every
// line is masked (maskSecrets) before it goes anywhere.
#include <QString>

#include <functional>

namespace stack {

// 0 nothing, 1 errors, 2 and warnings, 3 and information (the default), 4 and more: everything
// the libraries say.
void setStackLogLevel(int level);
int stackLogLevel();

// SIP messages as sent and received (default on): whole to the writer, and to our log at level 4;
// at the default level our log gets one line per request or answer, since rendering and masking
// every whole message on the stack's thread costs more than taking it.
void setSipMessageLogging(bool on);
bool sipMessageLogging();
// Whether a whole SIP message is to be written anywhere (the writer, or our log at level 4).
bool wholeSipMessagesWanted();
// Whether our log takes whole SIP messages.
bool wholeSipMessagesInLog();

// Gets every stack line and SIP message with our level (core::LogLevel), from any thread; the
// engine's stack log engine writes its file from here. Empty: our log only.
using StackLogWriter = std::function<void(int level, const QString& line)>;
void setStackLogWriter(StackLogWriter writer);
// A writer that appends each line to the file; false, with the writer unchanged, when the file
// cannot be opened. An empty path closes it.
[[nodiscard]] bool setStackLogFile(const QString& path);

// The layer's side: a line for the writer, and whether a SIP message is to be written at all.
void writeStackLine(int level, const QString& maskedLine);
bool stackLineWanted(int level);

} // namespace stack

// Leveled, printf-style logging for the Nimbus app core.
//
// One process-wide level (Info at start), one replaceable callback and one
// formatting point, LogMessageV. A message passes when its level is at or
// above the global level; it is formatted into a shared 512-character buffer
// (at most 510 characters are kept, longer text is cut silently) and handed
// to the callback while the recursive log mutex is held, so callbacks never
// run concurrently and may log again on the same thread.
//
// The default callback writes the level prefix, the text and a line end to
// standard output, the same text without line end to the debugger output,
// and ends the process (abort) after an assert-level message.
//
// Any thread may log. Logging never allocates per message and never reports
// failure.
#pragma once

#include <cstdarg>
#include <cstdio>

#if defined(__MINGW32__)
// MinGW checks formats against the runtime it formats with.
#define NIMBUS_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_arg)))
#elif defined(__GNUC__) || defined(__clang__)
#define NIMBUS_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#else
#define NIMBUS_PRINTF_FORMAT(format_index, first_arg)
#endif

namespace nimbus {

enum LogLevel {
  kLogLevelVerbose = 0,
  kLogLevelDebug = 1,
  kLogLevelInfo = 2,
  kLogLevelWarning = 3,
  kLogLevelError = 4,
  kLogLevelAssert = 5,
};

// Receives every message that passes the global level. `message` is valid
// only during the call.
typedef void (*LogCallback)(LogLevel level, const char* message,
                            void* callback_data);

// The output prefix of a level, ending in one blank ("INFO: ").
const char* LogLevelPrefix(LogLevel level);

void LogSetLevel(LogLevel level);
LogLevel LogGetLevel();

// Installs `callback` (the default callback when null) and `callback_data`.
void LogSetCallback(LogCallback callback, void* callback_data);

// Returns the current callback and writes its data pointer to
// *callback_data. A null `callback_data` is a failed assertion; nothing is
// written then.
LogCallback LogGetCallback(void** callback_data);

void LogDebug(const char* format, ...) NIMBUS_PRINTF_FORMAT(1, 2);
void LogInfo(const char* format, ...) NIMBUS_PRINTF_FORMAT(1, 2);
void LogWarning(const char* format, ...) NIMBUS_PRINTF_FORMAT(1, 2);
void LogError(const char* format, ...) NIMBUS_PRINTF_FORMAT(1, 2);
void LogAssert(const char* format, ...) NIMBUS_PRINTF_FORMAT(1, 2);
void LogMessage(LogLevel level, const char* format, ...)
    NIMBUS_PRINTF_FORMAT(2, 3);
void LogMessageV(LogLevel level, const char* format, va_list args)
    NIMBUS_PRINTF_FORMAT(2, 0);

// Writes to the platform (see above); aborts after kLogLevelAssert.
void DefaultLogCallback(LogLevel level, const char* message,
                        void* callback_data);

// Writes one message to standard output (prefix, text, "\n") and to the
// debugger output (prefix and text cut to 1022 characters in all, no line
// end).
void LogToPlatform(LogLevel level, const char* format, va_list args)
    NIMBUS_PRINTF_FORMAT(2, 0);

}  // namespace nimbus

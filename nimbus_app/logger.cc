/*
 * Implements the logger objects, where every LoggerBase entry point funnels into LogMessageV.
 * LogMessageV drops messages below the logger's own level and hands the rest to the subclass's
 * LogMessageImplV. SystemLogger reads and sets the global level and forwards to the free
 * LogMessageV, which checks that same global level again. A Logger forwards to its parent, so a
 * message must pass each level along the parent chain.
 */
#include "nimbus_app/logger.h"

namespace nimbus {

LoggerBase::~LoggerBase() = default;

void LoggerBase::LogMessageV(LogLevel level, const char* format,
                             va_list args) const {
  // Dropped before any formatting when below this logger's own level.
  if (level < GetLogLevel()) return;
  // `args` is passed on unread; only the free LogMessageV at the bottom of the chain formats it.
  LogMessageImplV(level, format, args);
}

void LoggerBase::LogMessage(LogLevel level, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  LogMessageV(level, format, args);
  va_end(args);
}

#define NIMBUS_DEFINE_LOGGER_LEVEL(method, level)          \
  void LoggerBase::method(const char* format, ...) const { \
    va_list args;                                          \
    va_start(args, format);                                \
    LogMessageV(level, format, args);                      \
    va_end(args);                                          \
  }

NIMBUS_DEFINE_LOGGER_LEVEL(LogDebug, kLogLevelDebug)
NIMBUS_DEFINE_LOGGER_LEVEL(LogInfo, kLogLevelInfo)
NIMBUS_DEFINE_LOGGER_LEVEL(LogWarning, kLogLevelWarning)
NIMBUS_DEFINE_LOGGER_LEVEL(LogError, kLogLevelError)
NIMBUS_DEFINE_LOGGER_LEVEL(LogAssert, kLogLevelAssert)

#undef NIMBUS_DEFINE_LOGGER_LEVEL

// Constant-initialised, so it is usable from any static initialiser and
// lives for the whole process.
constinit SystemLogger SystemLogger::instance_;

// Returns the constant-initialised instance, so this works even during static initialisation.
SystemLogger& SystemLogger::Get() { return instance_; }

void SystemLogger::SetLogLevel(LogLevel level) { LogSetLevel(level); }

LogLevel SystemLogger::GetLogLevel() const { return LogGetLevel(); }

void SystemLogger::LogMessageImplV(LogLevel level, const char* format,
                                   va_list args) const {
  ::nimbus::LogMessageV(level, format, args);
}

Logger::Logger(const LoggerBase* parent, LogLevel level)
    : parent_(parent), level_(level) {}

void Logger::SetLogLevel(LogLevel level) { level_ = level; }

LogLevel Logger::GetLogLevel() const { return level_; }

void Logger::LogMessageImplV(LogLevel level, const char* format,
                             va_list args) const {
  // With the default Verbose level over a SystemLogger at Info, LogDebug passes here but is
  // dropped by the parent, since Debug (1) is below Info (2).
  parent_->LogMessageV(level, format, args);
}

}  // namespace nimbus

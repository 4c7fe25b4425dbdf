// Logger objects: a component can be handed a logger instead of calling the
// free logging functions.
//
// Every LoggerBase call first drops messages below the logger's own level
// (GetLogLevel) and then hands the rest to LogMessageImplV. SystemLogger
// reads and writes the global level and forwards to the free LogMessageV. A
// Logger has a level of its own and forwards to its parent's LogMessageV, so
// the parent's filter applies next.
//
// Thread-safety as for the free functions; a Logger's own level is a plain
// field, set it before sharing the logger.
#pragma once

#include <cstdarg>

#include "nimbus_app/log.h"

namespace nimbus {

class LoggerBase {
 public:
  virtual ~LoggerBase();

  virtual void SetLogLevel(LogLevel level) = 0;
  virtual LogLevel GetLogLevel() const = 0;

  void LogDebug(const char* format, ...) const NIMBUS_PRINTF_FORMAT(2, 3);
  void LogInfo(const char* format, ...) const NIMBUS_PRINTF_FORMAT(2, 3);
  void LogWarning(const char* format, ...) const NIMBUS_PRINTF_FORMAT(2, 3);
  void LogError(const char* format, ...) const NIMBUS_PRINTF_FORMAT(2, 3);
  void LogAssert(const char* format, ...) const NIMBUS_PRINTF_FORMAT(2, 3);
  void LogMessage(LogLevel level, const char* format, ...) const
      NIMBUS_PRINTF_FORMAT(3, 4);
  void LogMessageV(LogLevel level, const char* format, va_list args) const
      NIMBUS_PRINTF_FORMAT(3, 0);

 protected:
  constexpr LoggerBase() = default;

  virtual void LogMessageImplV(LogLevel level, const char* format,
                               va_list args) const = 0;
};

// The process-wide logger over the global level and the free functions.
class SystemLogger : public LoggerBase {
 public:
  // The one instance; it lives for the whole process.
  static SystemLogger& Get();

  void SetLogLevel(LogLevel level) override;
  LogLevel GetLogLevel() const override;

 private:
  constexpr SystemLogger() = default;

  static SystemLogger instance_;

  void LogMessageImplV(LogLevel level, const char* format,
                       va_list args) const override;
};

// A logger with a level of its own in front of a parent logger.
class Logger : public LoggerBase {
 public:
  // REQUIRES: `parent` is not null and outlives this logger.
  explicit Logger(const LoggerBase* parent,
                  LogLevel level = kLogLevelVerbose);

  void SetLogLevel(LogLevel level) override;
  LogLevel GetLogLevel() const override;

 private:
  void LogMessageImplV(LogLevel level, const char* format,
                       va_list args) const override;

  const LoggerBase* const parent_;
  LogLevel level_;
};

}  // namespace nimbus

// Assertion reporting for the Nimbus parts.
//
// A failed precondition is logged at the assert level with the condition's
// own text; the explained form first logs the condition at the error level,
// then the formatted explanation at the assert level. With the default log
// callback the assert-level message ends the process; with an installed
// callback control comes back and the *_RETURN forms return the failure
// value.
#pragma once

#include "nimbus_app/log.h"

// Logs `#condition` at the assert level when it is false.
#define NIMBUS_ASSERT(condition)                    \
  do {                                              \
    if (!(condition)) {                             \
      ::nimbus::LogAssert("%s", #condition);        \
    }                                               \
  } while (0)

// As NIMBUS_ASSERT, then returns `failure_value` from the caller.
#define NIMBUS_ASSERT_RETURN(failure_value, condition) \
  do {                                                 \
    if (!(condition)) {                                \
      ::nimbus::LogAssert("%s", #condition);           \
      return failure_value;                            \
    }                                                  \
  } while (0)

// As NIMBUS_ASSERT, then returns from a void caller.
#define NIMBUS_ASSERT_RETURN_VOID(condition) \
  do {                                       \
    if (!(condition)) {                      \
      ::nimbus::LogAssert("%s", #condition); \
      return;                                \
    }                                        \
  } while (0)

// Logs `#condition` at the error level and then the printf-style
// explanation at the assert level when the condition is false.
#define NIMBUS_ASSERT_MESSAGE(condition, ...)  \
  do {                                         \
    if (!(condition)) {                        \
      ::nimbus::LogError("%s", #condition);    \
      ::nimbus::LogAssert(__VA_ARGS__);        \
    }                                          \
  } while (0)

// As NIMBUS_ASSERT_MESSAGE, then returns `failure_value` from the caller.
#define NIMBUS_ASSERT_MESSAGE_RETURN(failure_value, condition, ...) \
  do {                                                              \
    if (!(condition)) {                                             \
      ::nimbus::LogError("%s", #condition);                         \
      ::nimbus::LogAssert(__VA_ARGS__);                             \
      return failure_value;                                         \
    }                                                               \
  } while (0)

// As NIMBUS_ASSERT_MESSAGE, then returns from a void caller.
#define NIMBUS_ASSERT_MESSAGE_RETURN_VOID(condition, ...) \
  do {                                                    \
    if (!(condition)) {                                   \
      ::nimbus::LogError("%s", #condition);               \
      ::nimbus::LogAssert(__VA_ARGS__);                   \
      return;                                             \
    }                                                     \
  } while (0)

// Failures and statuses in the reports of tests, worded as the program's
// messages word them.
#ifndef TABRIN_TESTS_SUPPORT_FAILURE_PRINTING_H_
#define TABRIN_TESTS_SUPPORT_FAILURE_PRINTING_H_

#include <ostream>

#include "app/failure_text.h"
#include "files/status.h"

namespace tabrin {

inline std::ostream& operator<<(std::ostream& out, const Failure& failure) {
  return out << describe_failure(failure);
}

inline std::ostream& operator<<(std::ostream& out, const Status& status) {
  if (status.ok()) {
    return out << "ok";
  }
  return out << status.failure();
}

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_FAILURE_PRINTING_H_

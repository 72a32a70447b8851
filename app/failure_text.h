// The words of a failure in the program's messages: the cause in Japanese,
// then the system's own text in full-width parentheses, as in
// "ディスクの空き容量が足りません（No space left on device）".
#ifndef TABRIN_APP_FAILURE_TEXT_H_
#define TABRIN_APP_FAILURE_TEXT_H_

#include <string>

#include "files/status.h"

namespace tabrin {

// The reason as shown: always a Japanese sentence, with the system's text
// after it where the system gave one (for kOther, the only word of which
// error it was).
std::string describe_failure(const Failure& failure);

}  // namespace tabrin

#endif  // TABRIN_APP_FAILURE_TEXT_H_

// A destination for bytes written piece by piece, such as a file being
// saved.
#ifndef TABRIN_FILES_BYTE_SINK_H_
#define TABRIN_FILES_BYTE_SINK_H_

#include <string>
#include <string_view>

#include "files/status.h"

namespace tabrin {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Why the bytes could not be written, when they could not; the writer
  // then stops.
  virtual Status write(std::string_view bytes) = 0;
};

// Collects everything in a string; never fails.
class StringSink : public ByteSink {
 public:
  Status write(std::string_view bytes) override {
    text.append(bytes);
    return Status();
  }
  std::string text;
};

}  // namespace tabrin

#endif  // TABRIN_FILES_BYTE_SINK_H_

// A destination for bytes written piece by piece, such as a file being
// saved.
#ifndef TABRIN_TABLE_BYTE_SINK_H_
#define TABRIN_TABLE_BYTE_SINK_H_

#include <string>
#include <string_view>

namespace tabrin {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Returns false, with the reason in *err, when the bytes could not be
  // written; the writer then stops.
  virtual bool write(std::string_view bytes, std::string* err) = 0;
};

// Collects everything in a string; never fails.
class StringSink : public ByteSink {
 public:
  bool write(std::string_view bytes, std::string* /*err*/) override {
    text.append(bytes);
    return true;
  }
  std::string text;
};

}  // namespace tabrin

#endif  // TABRIN_TABLE_BYTE_SINK_H_

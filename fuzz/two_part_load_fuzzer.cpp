// Reads any bytes as a large UTF-8 table file is read, in two parts from
// two threads, and indexes their records in two parts, the second begun
// at a place the fuzzer picks, which need not start a record (a line end
// inside a quoted field, a quote inside an unquoted one); and indexes
// the text read with the records its reading found in each piece as it
// came. The UTF-8 verdict, the first bad byte, the text, the hash and the
// indexes must be exactly those of one reading from the first byte to the
// last; the record rules come from scan_record and the written form from
// writing the split cells again, record by record.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/content_hash.h"
#include "table/loaded_records.h"
#include "table/whole_text.h"
#include "text/utf8.h"

namespace {

using namespace tabrin;

// A file in memory whose reads give at most `most_per_read` bytes.
class BytesFile : public TableFile {
 public:
  BytesFile(std::string_view bytes, size_t most_per_read)
      : bytes_(bytes), most_per_read_(most_per_read) {}

  Status read_in_pieces(const PieceTaker& take_piece) override {
    take_piece(bytes_, bytes_.size());
    return Status();
  }
  Status begin_whole_read(uint64_t* size) override {
    *size = bytes_.size();
    return Status();
  }
  Status read_part(uint64_t offset, char* buffer, size_t bytes,
                   size_t* got) override {
    const std::string_view rest =
        offset < bytes_.size() ? bytes_.substr(offset) : std::string_view();
    *got = std::min({bytes, most_per_read_, rest.size()});
    if (*got > 0) {
      std::memcpy(buffer, rest.data(), *got);
    }
    return Status();
  }
  void hash_read(std::string_view bytes) override { hash_.add(bytes); }
  void hash_read(std::string_view bytes, const BlockSums& sums) override {
    hash_.add(bytes, sums);
  }
  void end_whole_read() override {
    recorded_hash = hash_.value();
    recorded = true;
  }
  void close() override {}
  SaveOutcome replace_content(const ContentWriter&, OverChange) override {
    std::abort();  // never saved
  }

  uint64_t recorded_hash = 0;
  bool recorded = false;

 private:
  std::string_view bytes_;
  size_t most_per_read_;
  ContentHash hash_;
};

// Every record from `begin`, one after another, with whether it is in
// written form: its cells written again give its text, CR LF included.
struct Reference {
  std::vector<size_t> starts;
  std::vector<bool> written;
  size_t end = 0;
};

Reference index_one_by_one(std::string_view text, size_t begin) {
  Reference ref;
  for (size_t at = begin; at < text.size();) {
    const RecordSpan span = scan_record(text, at);
    std::vector<char> cells(span.next - span.begin + 1);
    std::vector<uint32_t> ends;
    split_record(text, span, cells.data(), &ends);
    std::string again;
    append_written_record(
        RowView(cells.data(), ends.data(), static_cast<uint32_t>(ends.size())),
        &again);
    ref.starts.push_back(at);
    ref.written.push_back(
        !ends.empty() && span.next - span.content_end == 2 &&
        again == text.substr(span.begin, span.content_end - span.begin));
    // A blank line ended by CR LF is written as it is.
    if (ends.empty() && span.content_end == span.begin &&
        span.next - span.content_end == 2) {
      ref.written.back() = true;
    }
    at = span.next;
  }
  ref.end = text.size();
  return ref;
}

void check_index(const LoadedRecords* records, std::string_view text,
                 const Reference& ref) {
  if (records == nullptr || records->count() != ref.starts.size() ||
      records->text() != text) {
    std::abort();
  }
  constexpr uint64_t BLOCK = LoadedRecords::BLOCK_RECORDS;
  for (uint64_t id = 0; id < records->count(); ++id) {
    if (records->start_of(id) != ref.starts[id]) {
      std::abort();
    }
    if (id % BLOCK != 0) {
      continue;
    }
    const uint64_t last = std::min<uint64_t>(id + BLOCK, ref.starts.size());
    bool all_written = true;
    for (uint64_t k = id; k < last; ++k) {
      all_written = all_written && ref.written[k];
    }
    const size_t block_end =
        last < ref.starts.size() ? ref.starts[last] : ref.end;
    if (records->is_written_block(id / BLOCK) != all_written ||
        records->block_text(id / BLOCK) !=
            text.substr(ref.starts[id], block_end - ref.starts[id])) {
      std::abort();
    }
  }
}

// Reads the bytes in two parts, the second from `second_from`, and indexes
// the text with the records its reading found ahead.
void check_read(std::string_view bytes, uint64_t second_from,
                size_t most_per_read, size_t begin, const Reference& ref) {
  std::string kept;
  size_t want_bad = 0;
  Utf8Checker checker;
  const bool want_valid =
      checker.feed(bytes, &kept, &want_bad) && checker.finish(&want_bad);
  BytesFile file(bytes, most_per_read);
  LoadedText text;
  size_t bad = 0;
  Status failed;
  const WholeTextEnd end = read_whole_utf8_from(file, bytes.size(), second_from,
                                                &text, &bad, &failed, nullptr);
  if (bytes.empty()) {
    if (end != WholeTextEnd::kNotWhole) {
      std::abort();
    }
    return;
  }
  if (want_valid) {
    if (end != WholeTextEnd::kRead || text.view() != bytes || !file.recorded ||
        file.recorded_hash != content_hash(bytes)) {
      std::abort();
    }
    check_index(LoadedRecords::index(std::move(text), begin).get(), bytes, ref);
  } else if (end != WholeTextEnd::kUndecodable || bad != want_bad ||
             file.recorded) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider choices(data, size);
  const auto second_read = choices.ConsumeIntegral<uint16_t>();
  const auto second_index = choices.ConsumeIntegral<uint16_t>();
  const size_t most_per_read = 1 + choices.ConsumeIntegral<uint8_t>() % 16;
  const std::string bytes = choices.ConsumeRemainingBytesAsString();

  if (bytes.empty()) {
    check_read(bytes, 0, most_per_read, 0, Reference());
    return 0;
  }
  const size_t begin = scan_record(bytes, 0).next;
  const Reference ref = index_one_by_one(bytes, begin);
  check_read(bytes, second_read % (bytes.size() + 1), most_per_read, begin,
             ref);
  check_read(bytes, second_read % (bytes.size() + 1), bytes.size() + 1, begin,
             ref);
  const size_t second_from = second_index % (bytes.size() + 1);
  check_index(
      LoadedRecords::index_in_two(LoadedText(bytes), begin, second_from).get(),
      bytes, ref);
  check_index(LoadedRecords::index(LoadedText(bytes), begin).get(), bytes, ref);
  return 0;
}

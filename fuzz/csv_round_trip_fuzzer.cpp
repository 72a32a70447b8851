// Loads any bytes as a table file is loaded, whole and in small pieces,
// saves the table, loads that back, and checks that the same table comes
// out every time and that what is saved is UTF-8; and all of it again with
// each version of the vector loops (text/vector_scan.h), which must give
// the same table and the same saved bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "table/csv_file.h"
#include "tests/support/fake_file_system.h"
#include "text/utf8.h"
#include "text/vector_scan.h"

namespace {

bool same_table(const tabrin::Table& a, const tabrin::Table& b) {
  return a.header == b.header && a.data == b.data;
}

// Loads t.csv as the program does: opened once, read, closed.
bool load(tabrin::FakeFileSystem& fs, tabrin::Table* table,
          tabrin::LoadFailure* failure) {
  std::unique_ptr<tabrin::TableFile> file;
  if (!fs.open_table_file("t.csv", &file).ok()) {
    std::abort();  // the fake opens every file it has
  }
  const bool loaded = tabrin::load_table(*file, table, failure);
  file->close();
  return loaded;
}

}  // namespace

namespace {

struct RoundTrip {
  bool loaded = false;
  tabrin::LoadFailure failure;
  std::string saved;  // what the save wrote, when loaded
  tabrin::Table table;
};

RoundTrip round_trip(const uint8_t* bytes, size_t size) {
  using namespace tabrin;
  FakeFileSystem fs;
  fs.files["t.csv"] = std::string(reinterpret_cast<const char*>(bytes), size);
  RoundTrip result;
  Table& table = result.table;
  result.loaded = load(fs, &table, &result.failure);

  // A file read a few bytes at a time, its characters cut anywhere, loads
  // the same.
  fs.piece_bytes = size == 0 ? 1 : 1 + bytes[0] % 7;
  Table in_pieces;
  LoadFailure pieces_failure;
  if (load(fs, &in_pieces, &pieces_failure) != result.loaded ||
      !(pieces_failure == result.failure) || !same_table(in_pieces, table)) {
    std::abort();
  }
  if (!result.loaded) {
    return result;  // refused with a message; the file is never written
  }

  fs.piece_bytes = 0;
  const std::string& written = fs.files["t.csv"];
  std::unique_ptr<TableFile> file;
  // Read to its end first, as a load does: a save goes ahead only over
  // what was read.
  const PieceTaker read_whole = [](std::string_view, uint64_t) { return true; };
  if (!fs.open_table_file("t.csv", &file).ok() ||
      !file->read_in_pieces(read_whole).ok() ||
      !write_csv(*file, table.header, table.data, OverChange::kNever).saved() ||
      valid_utf8_length(written) != written.size()) {
    std::abort();
  }
  result.saved = written;
  Table again;
  LoadFailure again_failure;
  if (!load(fs, &again, &again_failure) || !same_table(again, table)) {
    std::abort();
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace tabrin;
  const std::vector<VectorLevel> levels = supported_vector_levels();
  use_vector_level_for_testing(levels.front());
  const RoundTrip first = round_trip(bytes, size);
  for (size_t i = 1; i < levels.size(); ++i) {
    use_vector_level_for_testing(levels[i]);
    const RoundTrip other = round_trip(bytes, size);
    if (other.loaded != first.loaded || !(other.failure == first.failure) ||
        other.saved != first.saved || !same_table(other.table, first.table)) {
      std::abort();
    }
  }
  return 0;
}

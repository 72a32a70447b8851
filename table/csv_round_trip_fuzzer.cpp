// Loads any bytes as a table file is loaded, whole and in small pieces,
// saves the table, loads that back, and checks that the same table comes
// out every time and that what is saved is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "table/csv_file.h"
#include "tests/support/fake_file_system.h"
#include "text/utf8.h"

namespace {

bool same_table(const tabrin::Table& a, const tabrin::Table& b) {
  return a.header == b.header && a.data == b.data;
}

// Loads t.csv as the program does: opened once, read, closed.
bool load(tabrin::FakeFileSystem& fs, tabrin::Table* table, std::string* err) {
  std::unique_ptr<tabrin::TableFile> file;
  if (!fs.open_table_file("t.csv", &file, err)) {
    std::abort();  // the fake opens every file it has
  }
  const bool loaded = tabrin::load_table(*file, "t.csv", table, err);
  file->close();
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace tabrin;
  FakeFileSystem fs;
  fs.files["t.csv"] = std::string(reinterpret_cast<const char*>(bytes), size);
  Table table;
  std::string err;
  const bool loaded = load(fs, &table, &err);

  // A file read a few bytes at a time, its characters cut anywhere, loads
  // the same.
  fs.piece_bytes = size == 0 ? 1 : 1 + bytes[0] % 7;
  Table in_pieces;
  std::string pieces_err;
  if (load(fs, &in_pieces, &pieces_err) != loaded || pieces_err != err ||
      !same_table(in_pieces, table)) {
    std::abort();
  }
  if (!loaded) {
    return 0;  // refused with a message; the file is never written
  }

  fs.piece_bytes = 0;
  const std::string& written = fs.files["t.csv"];
  std::unique_ptr<TableFile> file;
  std::string backup_path;
  if (!fs.open_table_file("t.csv", &file, &err) ||
      !write_csv(*file, table.header, table.data, &backup_path, &err) ||
      valid_utf8_length(written) != written.size()) {
    std::abort();
  }
  Table again;
  if (!load(fs, &again, &err) || !same_table(again, table)) {
    std::abort();
  }
  return 0;
}

/*
 * Drives a seam file through one shared 64 KiB buffer: read_whole hands each piece to a callback,
 * and hashing and copying are built on it. FileSink writes from the start, counting bytes in
 * written and hashing them. It hashes each 1 MiB part just before writing it, or hands an 8 MiB or
 * larger write to a second thread that sums its blocks while this one writes.
 */
#include "files/whole_file.h"

#include <system_error>
#include <thread>

namespace tabrin {

Status read_whole(SeamFile& file, PieceBuffer& buffer,
                  const std::function<bool(std::string_view)>& take,
                  bool* stopped) {
  *stopped = false;
  char* const bytes = buffer.get();
  for (uint64_t at = 0;;) {
    size_t got = 0;
    Status read = file.read_at(at, bytes, PieceBuffer::BYTES, &got);
    // A read of zero bytes is the end of the file and returns ok; a failed read returns its
    // failure.
    if (!read.ok() || got == 0) {
      return read;
    }
    if (!take(std::string_view(bytes, got))) {
      *stopped = true;
      return Status();
    }
    at += got;
  }
}

Status hash_whole(SeamFile& file, PieceBuffer& buffer, uint64_t* hash) {
  ContentHash content;
  bool stopped = false;
  Status read = read_whole(
      file, buffer,
      [&content](std::string_view piece) {
        content.add(piece);
        return true;
      },
      &stopped);
  *hash = content.value();
  return read;
}

Status copy_whole(SeamFile& from, SeamFile& to, PieceBuffer& buffer,
                  uint64_t* copied) {
  *copied = 0;
  Status written;
  bool stopped = false;
  Status read = read_whole(
      from, buffer,
      [&](std::string_view piece) {
        // A failed write makes the callback return false, which stops read_whole with an ok
        // status, so the write's failure is what is returned.
        written = to.write_at(*copied, piece);
        *copied += piece.size();
        return written.ok();
      },
      &stopped);
  return read.ok() ? written : read;
}

Status FileSink::write(std::string_view bytes) {
  // A small write, or a machine with a single core, is hashed part by part on this thread.
  if (bytes.size() < SUMMED_APART_BYTES ||
      std::thread::hardware_concurrency() < 2) {
    return write_parts(bytes, true);
  }
  BlockSums sums(bytes, written);
  const uint64_t end = written + bytes.size();
  std::thread summer;
  try {
    // sums reads bytes while write_parts writes them; both only read the same view.
    summer = std::thread([&sums, end] { sums.sum_to(end); });
  } catch (const std::system_error&) {
    return write_parts(bytes, true);  // no thread to be had
  }
  Status status;
  try {
    status = write_parts(bytes, false);
  } catch (...) {
    // The thread must be joined before it is destroyed, or the program terminates; so it is joined
    // before the exception goes on.
    summer.join();
    throw;
  }
  summer.join();
  // The hash takes the whole write only when every part was written.
  if (status.ok()) {
    hash.add(bytes, sums);
  }
  return status;
}

Status FileSink::write_parts(std::string_view bytes, bool hashes) {
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, PART_BYTES);
    if (hashes) {
      hash.add(part);
    }
    Status written_part = file_.write_at(written, part);
    if (!written_part.ok()) {
      return written_part;
    }
    written += part.size();
    bytes.remove_prefix(part.size());
  }
  return Status();
}

}  // namespace tabrin

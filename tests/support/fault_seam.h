// A wrapper of any seam (files/seam.h) that fails, or stops, any of its
// calls, in the manner of leveldb's FaultInjectionTestEnv: the save, the
// recovery file and the look for leftovers run unchanged on the in-memory
// seam, on the real POSIX seam and, under Wine, on the real Windows seam,
// and a test chooses which call fails and how.
//
// Every call is described as a SeamCall and handed to `decide`, which says
// whether it goes through, fails, or (for a write) writes part of its
// bytes and then fails. With `stop_at`, the process is taken to be killed
// at that call: it and every later call fail without reaching the seam, so
// that nothing is cleaned up, and what is on the disk afterwards is what a
// kill there would leave (files made without a name still go with their
// descriptors, as they would with the process).
#ifndef TABRIN_TESTS_SUPPORT_FAULT_SEAM_H_
#define TABRIN_TESTS_SUPPORT_FAULT_SEAM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/seam.h"
#include "files/status.h"

namespace tabrin {

enum class SeamOp {
  // SeamFolder
  kOpen,
  kStateOf,
  kCheckWritable,
  kCreateUnnamed,
  kCreate,
  kLink,
  kRename,
  kReplace,
  kRemove,
  kFlushFolder,
  kList,
  kPathNow,
  // SeamFile
  kRead,
  kWrite,
  kFlush,
  kTruncate,
  kReserve,
  kFreeSpace,
  kState,
  kTakeAttributes,
  kMakePrivate,
  kClose,
  // Seam
  kOpenTable,
  kFindPlace,
  kOpenPrivateFolder,
};

struct SeamCall {
  explicit SeamCall(SeamOp call_op) : op(call_op) {}

  SeamOp op;
  int index = 0;       // how many calls came before it
  std::string folder;  // the folder's path, for a call on a folder or file
  std::string name;    // the name called for; a file's name ("" unnamed)
  std::string to;      // where a link, rename or replace puts the file
  Access access = Access::kRead;  // how the file was opened
  bool loaded = false;            // a file that open_table opened
  uint64_t offset = 0;            // reads and writes
  size_t bytes = 0;
};

// What happens to a call.
struct Fault {
  bool fails = false;
  Failure failure;
  // For a write that fails: how many of its bytes it writes first.
  size_t bytes_first = 0;

  static Fault none() { return {}; }
  static Fault fail(Failure failure) { return {true, std::move(failure), 0}; }
  static Fault fail_after(size_t bytes, Failure failure) {
    return {true, std::move(failure), bytes};
  }
};

// The failure of every call from the stop on.
inline const Failure STOPPED_FAILURE = {FailureCause::kInterrupted, "stopped"};

class FaultSeam;

namespace fault_seam_detail {

class File : public SeamFile {
 public:
  File(FaultSeam& seam, std::unique_ptr<SeamFile> inner, std::string folder,
       std::string name, Access access, bool loaded)
      : seam_(seam),
        inner_(std::move(inner)),
        folder_(std::move(folder)),
        name_(std::move(name)),
        access_(access),
        loaded_(loaded) {}

  SeamFile& inner() { return *inner_; }
  void renamed(std::string name) { name_ = std::move(name); }

  Status read_at(uint64_t offset, char* buffer, size_t bytes,
                 size_t* got) override;
  Status write_at(uint64_t offset, std::string_view bytes) override;
  Status flush() override;
  Status truncate(uint64_t size) override;
  Status reserve(uint64_t size) override;
  Status free_space(uint64_t* bytes, uint64_t* unit) override;
  Status state(FileState* state) override;
  Status take_attributes(SeamFile* from, const FileState& from_state) override;
  void take_owner_and_bits(const FileState& want) override;
  Status make_private() override;
  bool locked_by_another() override;
  Status close() override;

 private:
  Fault check(SeamOp op, uint64_t offset = 0, size_t bytes = 0);

  FaultSeam& seam_;
  std::unique_ptr<SeamFile> inner_;
  const std::string folder_;
  std::string name_;
  const Access access_;
  const bool loaded_;
};

class Folder : public SeamFolder {
 public:
  Folder(FaultSeam& seam, std::unique_ptr<SeamFolder> inner)
      : seam_(seam), inner_(std::move(inner)) {}

  const std::string& path() const override { return inner_->path(); }
  std::string path_of(std::string_view name) const override {
    return inner_->path_of(name);
  }
  Status path_now(std::string_view name, std::string* path) override {
    if (Fault fault = check(SeamOp::kPathNow, name); fault.fails) {
      return fault.failure;
    }
    return inner_->path_now(name, path);
  }
  Status open(std::string_view name, Access access,
              std::unique_ptr<SeamFile>* file) override;
  Status state_of(std::string_view name, FileState* state) override;
  Status check_writable(std::string_view name) override;
  Status create_unnamed(std::unique_ptr<SeamFile>* file) override;
  Status create(std::string_view name,
                std::unique_ptr<SeamFile>* file) override;
  Status link(SeamFile& file, std::string_view name) override;
  Status rename(SeamFile* file, std::string_view from, std::string_view to,
                bool replace) override;
  Status replace(SeamFile& file, std::string_view from, std::string_view to,
                 std::string_view backup) override;
  Status remove(std::string_view name) override;
  Status flush() override;
  Status list(std::vector<std::string>* names) override;

 private:
  Fault check(SeamOp op, std::string_view name, std::string_view to = {},
              Access access = Access::kRead);
  std::unique_ptr<SeamFile> wrap(std::unique_ptr<SeamFile> file,
                                 std::string_view name, Access access);

  FaultSeam& seam_;
  std::unique_ptr<SeamFolder> inner_;
};

}  // namespace fault_seam_detail

class FaultSeam : public Seam {
 public:
  explicit FaultSeam(Seam& inner) : inner_(inner) {}

  // Says what happens to each call; none fails while it is empty.
  std::function<Fault(const SeamCall&)> decide;
  // From this call on (its index), every call fails: a kill there.
  std::optional<int> stop_at;
  // Fixed randomness, so that the names of files beside a table are known
  // in advance on any seam.
  std::optional<uint64_t> fixed_entropy;
  // A seam that can or cannot overwrite, whatever the one wrapped says.
  std::optional<bool> overwrites;
  // Every call made, in order.
  std::vector<SeamCall> calls;

  bool stopped() const {
    return stop_at.has_value() && static_cast<int>(calls.size()) > *stop_at;
  }

  // Records the call and says what happens to it. A load reads a large
  // file from two threads at once: their reads are recorded one at a
  // time, in the order they come.
  Fault check(SeamCall call) {
    const std::lock_guard<std::mutex> one_at_a_time(calls_mutex_);
    call.index = static_cast<int>(calls.size());
    calls.push_back(call);
    if (stop_at.has_value() && call.index >= *stop_at) {
      return Fault::fail(STOPPED_FAILURE);
    }
    return decide ? decide(call) : Fault::none();
  }

  bool is_regular_file(const std::string& path) override {
    return inner_.is_regular_file(path);
  }
  Status open_table(const std::string& path, std::unique_ptr<SeamFile>* file,
                    SeamPlace* place) override {
    SeamCall call(SeamOp::kOpenTable);
    call.name = path;
    if (Fault fault = check(call); fault.fails) {
      return fault.failure;
    }
    std::unique_ptr<SeamFile> opened;
    Status status = inner_.open_table(path, &opened, place);
    if (status.ok()) {
      *file = std::make_unique<fault_seam_detail::File>(
          *this, std::move(opened), place->folder->path(), place->name,
          Access::kRead, true);
      place->folder = std::make_unique<fault_seam_detail::Folder>(
          *this, std::move(place->folder));
    }
    return status;
  }
  Status find_place(const std::string& path, SeamPlace* place) override {
    return wrap_place(inner_.find_place(path, place), path, place);
  }
  Status find_given_place(const std::string& path, SeamPlace* place) override {
    return wrap_place(inner_.find_given_place(path, place), path, place);
  }
  Status open_private_folder(bool make, std::unique_ptr<SeamFolder>* folder,
                             std::string* path) override {
    SeamCall call(SeamOp::kOpenPrivateFolder);
    if (Fault fault = check(call); fault.fails) {
      inner_.open_private_folder(false, folder, path);  // where it would be
      folder->reset();
      return fault.failure;
    }
    Status opened = inner_.open_private_folder(make, folder, path);
    if (opened.ok()) {
      *folder = std::make_unique<fault_seam_detail::Folder>(*this,
                                                            std::move(*folder));
    }
    return opened;
  }
  std::tm local_time() override { return inner_.local_time(); }
  uint64_t entropy() override {
    return fixed_entropy.has_value() ? *fixed_entropy : inner_.entropy();
  }
  bool can_overwrite() const override {
    return overwrites.has_value() ? *overwrites : inner_.can_overwrite();
  }

 private:
  Status wrap_place(Status found, const std::string& path, SeamPlace* place) {
    SeamCall call(SeamOp::kFindPlace);
    call.name = path;
    if (Fault fault = check(call); fault.fails) {
      return fault.failure;
    }
    if (found.ok()) {
      place->folder = std::make_unique<fault_seam_detail::Folder>(
          *this, std::move(place->folder));
    }
    return found;
  }

  Seam& inner_;
  std::mutex calls_mutex_;
};

namespace fault_seam_detail {

inline Fault File::check(SeamOp op, uint64_t offset, size_t bytes) {
  SeamCall call(op);
  call.folder = folder_;
  call.name = name_;
  call.access = access_;
  call.loaded = loaded_;
  call.offset = offset;
  call.bytes = bytes;
  return seam_.check(std::move(call));
}

inline Status File::read_at(uint64_t offset, char* buffer, size_t bytes,
                            size_t* got) {
  *got = 0;
  if (Fault fault = check(SeamOp::kRead, offset, bytes); fault.fails) {
    return fault.failure;
  }
  return inner_->read_at(offset, buffer, bytes, got);
}

inline Status File::write_at(uint64_t offset, std::string_view bytes) {
  Fault fault = check(SeamOp::kWrite, offset, bytes.size());
  if (!fault.fails) {
    return inner_->write_at(offset, bytes);
  }
  if (fault.bytes_first > 0 && !seam_.stopped()) {
    inner_->write_at(offset, bytes.substr(0, fault.bytes_first));
  }
  return fault.failure;
}

#define TABRIN_FAULT_SEAM_FORWARD(op, call)   \
  if (Fault fault = check(op); fault.fails) { \
    return fault.failure;                     \
  }                                           \
  return inner_->call

inline Status File::flush() {
  TABRIN_FAULT_SEAM_FORWARD(SeamOp::kFlush, flush());
}
inline Status File::truncate(uint64_t size) {
  TABRIN_FAULT_SEAM_FORWARD(SeamOp::kTruncate, truncate(size));
}
inline Status File::reserve(uint64_t size) {
  TABRIN_FAULT_SEAM_FORWARD(SeamOp::kReserve, reserve(size));
}
inline Status File::free_space(uint64_t* bytes, uint64_t* unit) {
  TABRIN_FAULT_SEAM_FORWARD(SeamOp::kFreeSpace, free_space(bytes, unit));
}
inline Status File::state(FileState* state) {
  TABRIN_FAULT_SEAM_FORWARD(SeamOp::kState, state(state));
}
inline Status File::take_attributes(SeamFile* from,
                                    const FileState& from_state) {
  SeamFile* inner_from =
      from != nullptr ? &static_cast<File*>(from)->inner() : nullptr;
  TABRIN_FAULT_SEAM_FORWARD(SeamOp::kTakeAttributes,
                            take_attributes(inner_from, from_state));
}
inline void File::take_owner_and_bits(const FileState& want) {
  if (!seam_.stopped()) {
    inner_->take_owner_and_bits(want);
  }
}
inline Status File::make_private() {
  TABRIN_FAULT_SEAM_FORWARD(SeamOp::kMakePrivate, make_private());
}
inline bool File::locked_by_another() {
  return !seam_.stopped() && inner_->locked_by_another();
}
inline Status File::close() {
  TABRIN_FAULT_SEAM_FORWARD(SeamOp::kClose, close());
}

inline Fault Folder::check(SeamOp op, std::string_view name,
                           std::string_view to, Access access) {
  SeamCall call(op);
  call.folder = inner_->path();
  call.name = std::string(name);
  call.to = std::string(to);
  call.access = access;
  return seam_.check(std::move(call));
}

inline std::unique_ptr<SeamFile> Folder::wrap(std::unique_ptr<SeamFile> file,
                                              std::string_view name,
                                              Access access) {
  return std::make_unique<File>(seam_, std::move(file), inner_->path(),
                                std::string(name), access, false);
}

inline Status Folder::open(std::string_view name, Access access,
                           std::unique_ptr<SeamFile>* file) {
  if (Fault fault = check(SeamOp::kOpen, name, {}, access); fault.fails) {
    return fault.failure;
  }
  std::unique_ptr<SeamFile> opened;
  Status status = inner_->open(name, access, &opened);
  if (status.ok()) {
    *file = wrap(std::move(opened), name, access);
  }
  return status;
}

inline Status Folder::state_of(std::string_view name, FileState* state) {
  if (Fault fault = check(SeamOp::kStateOf, name); fault.fails) {
    return fault.failure;
  }
  return inner_->state_of(name, state);
}

inline Status Folder::check_writable(std::string_view name) {
  if (Fault fault = check(SeamOp::kCheckWritable, name); fault.fails) {
    return fault.failure;
  }
  return inner_->check_writable(name);
}

inline Status Folder::create_unnamed(std::unique_ptr<SeamFile>* file) {
  if (Fault fault = check(SeamOp::kCreateUnnamed, ""); fault.fails) {
    return fault.failure;
  }
  std::unique_ptr<SeamFile> made;
  Status status = inner_->create_unnamed(&made);
  if (status.ok()) {
    *file = wrap(std::move(made), "", Access::kReadWrite);
  }
  return status;
}

inline Status Folder::create(std::string_view name,
                             std::unique_ptr<SeamFile>* file) {
  if (Fault fault = check(SeamOp::kCreate, name); fault.fails) {
    return fault.failure;
  }
  std::unique_ptr<SeamFile> made;
  Status status = inner_->create(name, &made);
  if (status.ok()) {
    *file = wrap(std::move(made), name, Access::kReadWrite);
  }
  return status;
}

inline Status Folder::link(SeamFile& file, std::string_view name) {
  if (Fault fault = check(SeamOp::kLink, "", name); fault.fails) {
    return fault.failure;
  }
  File& wrapped = static_cast<File&>(file);
  Status linked = inner_->link(wrapped.inner(), name);
  if (linked.ok()) {
    wrapped.renamed(std::string(name));
  }
  return linked;
}

inline Status Folder::rename(SeamFile* file, std::string_view from,
                             std::string_view to, bool replace) {
  if (Fault fault = check(SeamOp::kRename, from, to); fault.fails) {
    return fault.failure;
  }
  File* wrapped = static_cast<File*>(file);
  Status renamed = inner_->rename(
      wrapped != nullptr ? &wrapped->inner() : nullptr, from, to, replace);
  if (renamed.ok() && wrapped != nullptr) {
    wrapped->renamed(std::string(to));
  }
  return renamed;
}

inline Status Folder::replace(SeamFile& file, std::string_view from,
                              std::string_view to, std::string_view backup) {
  if (Fault fault = check(SeamOp::kReplace, from, to); fault.fails) {
    return fault.failure;
  }
  File& wrapped = static_cast<File&>(file);
  Status replaced = inner_->replace(wrapped.inner(), from, to, backup);
  if (replaced.ok()) {
    wrapped.renamed(std::string(to));
  }
  return replaced;
}

inline Status Folder::remove(std::string_view name) {
  if (Fault fault = check(SeamOp::kRemove, name); fault.fails) {
    return fault.failure;
  }
  return inner_->remove(name);
}

inline Status Folder::flush() {
  if (Fault fault = check(SeamOp::kFlushFolder, ""); fault.fails) {
    return fault.failure;
  }
  return inner_->flush();
}

inline Status Folder::list(std::vector<std::string>* names) {
  if (Fault fault = check(SeamOp::kList, ""); fault.fails) {
    return fault.failure;
  }
  return inner_->list(names);
}

#undef TABRIN_FAULT_SEAM_FORWARD

}  // namespace fault_seam_detail

}  // namespace tabrin

#endif  // TABRIN_TESTS_SUPPORT_FAULT_SEAM_H_

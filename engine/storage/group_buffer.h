// The group buffer: the current group's image. Reading it costs nothing; every write goes
// through writable(), which counts the change, so the entry directory derived from the bytes
// is rebuilt after any change without each writer having to say so.
#ifndef KDX_ENGINE_STORAGE_GROUP_BUFFER_H_
#define KDX_ENGINE_STORAGE_GROUP_BUFFER_H_

#include <cstdint>
#include <memory>
#include <new>

#include "engine/base/build.h"
#include "engine/storage/entry_directory.h"

KDX_NAMESPACE_BEGIN

class GroupBuffer {
 public:
  // A zeroed buffer of `size` bytes; false when memory is short.
  [[nodiscard]] bool Allocate(size_t size) {
    bytes_.reset(new (std::nothrow) uint8_t[size]());
    size_ = bytes_ ? size : 0;
    ++generation_;
    return static_cast<bool>(bytes_);
  }
  void reset() {
    bytes_.reset();
    size_ = 0;
    ++generation_;
  }
  explicit operator bool() const { return static_cast<bool>(bytes_); }
  [[nodiscard]] const uint8_t* get() const { return bytes_.get(); }
  // The bytes for one change. Ask again for the next change rather than keeping the pointer:
  // a directory built between the two would miss the second.
  [[nodiscard]] uint8_t* writable() {
    ++generation_;
    return bytes_.get();
  }
  // The change just made through writable() was one entry of `length` bytes inserted at
  // `offset` or removed from there: a directory that described the image right before it
  // follows, else it is built again when next asked for.
  void NoteInserted(uint16_t offset, uint16_t length) {
    if (built_ + 1 == generation_ && directory_.Inserted(offset, length)) built_ = generation_;
  }
  void NoteRemoved(uint16_t offset, uint16_t length) {
    if (built_ + 1 == generation_ && directory_.Removed(offset, length)) built_ = generation_;
  }
  // The group check walks the image's entries anyway and lists them here on the way, so that a
  // freshly loaded image needs no walk of its own. Listed() follows a walk that found the image
  // sound, with no change in between; a walk that stops short leaves the directory to be built.
  EntryDirectory& Listing() {
    built_ = 0;
    directory_.Clear();
    return directory_;
  }
  void Listed(uint16_t end) {
    directory_.Close(end);
    built_ = generation_;
  }
  // The image's entries as they stand now.
  const EntryDirectory& entries() {
    if (built_ != generation_) {
      directory_.Build(bytes_.get(), size_);
      built_ = generation_;
    }
    return directory_;
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
  uint64_t generation_ = 1;  // counts every change of the bytes
  uint64_t built_ = 0;       // the generation the directory describes
  EntryDirectory directory_;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_GROUP_BUFFER_H_

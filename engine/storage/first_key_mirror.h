// A copy in memory of the first-key file, loaded while no other program can change the dataset
// or by a get that proves its reads (ReadsAddable), and read while it still holds what the file
// held then (CopiesReadable): the
// group search then reads its first-key records without a system call each. The
// engine writes every first-key record through it, so it stays what the file holds.
#ifndef KDX_ENGINE_STORAGE_FIRST_KEY_MIRROR_H_
#define KDX_ENGINE_STORAGE_FIRST_KEY_MIRROR_H_

#include <cstdint>
#include <vector>

#include "engine/base/build.h"
#include "platform/env.h"

KDX_NAMESPACE_BEGIN

class FirstKeyMirror {
 public:
  // Record `physical` (key size bytes), valid until the mirror changes; null when the mirror
  // cannot be had (the caller then reads the file). A mirror not held is loaded from `file` only
  // when `load` allows it.
  const uint8_t* Find(platform::FileHandle file, uint16_t key_size, uint32_t groups,
                      uint32_t physical, bool load);
  // Whether the copy is held (Find then reads no file).
  [[nodiscard]] bool loaded() const { return loaded_; }
  // Keeps a record the engine just wrote.
  void Wrote(uint16_t key_size, uint32_t physical, const uint8_t* record);
  // The file, `length` bytes long, just grew by `added` zero bytes; a copy that does not end
  // where the file ended is dropped.
  void Grew(uint16_t key_size, uint64_t length, size_t added);
  // Forgets the copy (the file grew, was cut, re-created or changed by another program).
  void Drop();

 private:
  bool Load(platform::FileHandle file, uint16_t key_size, uint32_t groups);

  std::vector<uint8_t> bytes_;
  uint16_t key_size_ = 0;
  bool loaded_ = false;
};

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_FIRST_KEY_MIRROR_H_

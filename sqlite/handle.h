// An open dataset and the host strings the engine's calls fill, owned by the module.
#ifndef KDX_SQLITE_HANDLE_H_
#define KDX_SQLITE_HANDLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kdx/kdxeng32.h"

namespace kdx::sql {

// The raw-record bit of the get and put modes, and the status of a raw read of a record stored
// without data (kdx/kdxeng32.h).
inline constexpr int16_t kRawRecord = 0x4000;
inline constexpr int16_t kRecordWithoutData = 765;

// A host string freed when it goes out of scope.
class HostText {
 public:
  HostText() = default;
  ~HostText() { HostStrFree(ref_); }
  HostText(const HostText&) = delete;
  HostText& operator=(const HostText&) = delete;

  // Replaces the bytes; false when the host runtime has no memory.
  [[nodiscard]] bool Set(std::string_view bytes);
  // Frees the string, so that a raw read sets exactly the record's bytes.
  void Clear();
  std::string_view view() const;
  HSTR* variable() { return &ref_; }

 private:
  HSTR ref_ = 0;
};

// "KST_NOT_FOUND", ...: the engine's name for a status.
std::string StatusText(int16_t status);

class Handle {
 public:
  // KdxOpen in open mode 3 (shared update) or 2 (shared read), with the largest key cache; the
  // status.
  [[nodiscard]] static int16_t Open(const std::string& path, bool shared_update,
                                    std::unique_ptr<Handle>* handle);
  ~Handle() { (void)KdxClose(&id_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  const int32_t* id() const { return &id_; }

 private:
  Handle() = default;
  int32_t id_ = 0;
};

}  // namespace kdx::sql

#endif  // KDX_SQLITE_HANDLE_H_

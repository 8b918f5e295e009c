// The address record as a 32-bit host program declares it for the descriptor: eight
// fixed-width members inline and blank padded, then the notes as a host string reference on a
// 4-byte boundary. Put and get without the raw flag encode from and decode into it.
#ifndef KDX_BENCH_HOST_RECORD_H_
#define KDX_BENCH_HOST_RECORD_H_

#include <string>

#include "bench/record.h"
#include "kdx/hostrt.h"

namespace kdx::bench {

class HostRecord {
 public:
  HostRecord();
  HostRecord(const HostRecord&) = delete;
  HostRecord& operator=(const HostRecord&) = delete;
  ~HostRecord();

  // The structure, in a host memory block so that the engine finds its exact bounds.
  void* data() { return bytes_; }

  // Fills the members from the record. False when a field is wider than its member.
  bool Store(const Record& record);
  // The members as fields; they stay valid until the structure changes.
  Fields Load() const;

 private:
  char* bytes_;
};

}  // namespace kdx::bench

#endif  // KDX_BENCH_HOST_RECORD_H_

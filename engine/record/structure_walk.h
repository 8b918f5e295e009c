// The walk that encode and decode share: a format read by the common rules over a host
// structure, each item preceded by the structure's position check.
#ifndef KDX_ENGINE_RECORD_STRUCTURE_WALK_H_
#define KDX_ENGINE_RECORD_STRUCTURE_WALK_H_

#include <string_view>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/record/descriptor_walk.h"
#include "engine/record/host_structure.h"

KDX_NAMESPACE_BEGIN

// Visitor:
//   bool Finished() const;                               stop before the next item, with OK
//   Status Run(const DescriptorRun& run, HostCursor& host);  one type character's fields
// Returns the first failure: the position check's, KST_BAD_FORMAT for a format error, or the
// visitor's.
template <typename Visitor>
Status WalkStructure(std::string_view format, WalkOptions options, HostCursor& host,
                     Visitor& visitor) {
  DescriptorWalker walker(format, options);
  DescriptorItem item;
  while (walker.position() < format.size()) {
    if (visitor.Finished()) return kOk;
    if (Status s = host.CheckPosition(); !s.ok()) return s;
    if (walker.Next(&item) != WalkStep::kItem) return Status(KST_BAD_FORMAT);
    if (item.kind != ItemKind::kRun) continue;
    if (Status s = visitor.Run(item.run, host); !s.ok()) return s;
  }
  return kOk;
}

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_RECORD_STRUCTURE_WALK_H_

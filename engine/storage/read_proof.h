// The proof a lock-free get in a shared mode gives for what it read from the files: after its
// last read no program holds the map lock, the header's counters in the file are still those it
// read with, and no hot journal lies over the files. Every writer holds the map lock from before
// its first write to after its header write, moves a counter before its first write, and writes
// the header last, so such reads saw one committed state: the one its copies hold. What a get
// read from its copies alone needs no proof (docs/decisions.md, "What a shared reader may see").
#ifndef KDX_ENGINE_STORAGE_READ_PROOF_H_
#define KDX_ENGINE_STORAGE_READ_PROOF_H_

#include <cstdint>

#include "engine/base/build.h"
#include "engine/base/status.h"
#include "engine/storage/storage_context.h"

KDX_NAMESPACE_BEGIN

// How this process's lock-free gets fared: proofs made (tries that read the files), tries read
// again because their proof failed, and gets that took the map lock after their last failed try.
// A try that read its copies alone and found at its end that the counters had moved since the
// last get is read again too, after a check at its start, and counts in none of them.
struct ReadTally {
  uint64_t checked = 0;
  uint64_t retried = 0;
  uint64_t locked = 0;
};

// This process's figures since it started (each build counts its own).
const ReadTally& ReadTallies();

// The header's update and map counters as the map file holds them now. KST_DISK_ERROR when they
// cannot be read.
Status ReadCounters(const StorageContext& context, uint32_t* update, uint32_t* map);

// Whether a read from the files needs the proof: a lock-free get's (not the 32-bit bit-15 get's,
// which checks nothing).
inline bool ReadNeedsProof(const StorageContext& c) {
  return c.shared && c.in_get && !c.copies_trusted;
}

// Before every read from the files: a lock-free get's try then owes a proof.
void BeforeUnlockedRead(StorageContext& context);

// Whether what a call read without the lock may join its copies (the first-key file; groups only
// as CopiesAddable says): it needs no proof, or it is a lock-free get's, whose failed proof drops
// them again.
inline bool ReadsAddable(const StorageContext& c) {
  return !c.shared || c.copies_trusted || (c.in_get && c.copies_readable);
}

// After a try's work: true when it read no file and owes no counter check, or its proof holds
// (counted in ReadTallies; a try that read its copies alone and owes the check proves only that
// the counters stand). False otherwise; then the try's reads are forgotten (copies, key cache,
// group buffer, a header it adopted) and the proof closed for the next try.
[[nodiscard]] bool ProveUnlockedReads(StorageContext& context);

// A group a call without the lock read and nothing proved (KdxBOF's, say) is no place a get
// starts from.
inline void DropUnprovenGroup(StorageContext& c) {
  if (!c.group_unproven || c.group_dirty) return;
  c.current_group = 0;
  c.group_cursor = 0;
  c.group_unproven = false;
}

// Whether a get may leave its counter check to its end (counters_owed): the last get of this open
// found the counters it read with, and no header it read waits to be read again. A get that
// then finds them moved is read again after a check at its start.
inline bool MayCheckAtEnd(const StorageContext& c) {
  return c.shared && c.counters_seen && !c.header_unproven;
}

// Counts a get that takes the map lock after its last failed try.
void CountLockedRead();

// Ends the proof of a call (the call frame's release).
inline void CloseProof(StorageContext& c) {
  c.proof_open = false;
  c.counters_owed = false;
}

KDX_NAMESPACE_END

#endif  // KDX_ENGINE_STORAGE_READ_PROOF_H_

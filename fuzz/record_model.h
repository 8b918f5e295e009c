// What the records of a dataset must be after a call sequence: the records of every put and
// delete that returned KST_OK, since a failed call changes nothing (docs/decisions.md, "Rollback
// journal"). The call-sequence target holds one per dataset and compares it with the records the
// consistency check reads from the files.
#ifndef KDX_FUZZ_RECORD_MODEL_H_
#define KDX_FUZZ_RECORD_MODEL_H_

#include <map>
#include <string>
#include <string_view>

namespace kdx::fuzz {

class RecordModel {
 public:
  void Put(std::string_view key, std::string_view record);
  void Delete(std::string_view key);
  // After a change the model cannot follow (an odd call's, or a key of the input's bytes).
  void Forget() { known_ = false; }
  bool known() const { return known_; }

  // What differs between the model and `records` (primary key text -> record bytes), one line a
  // key, at most a few; empty when they agree.
  std::string Differences(const std::map<std::string, std::string>& records) const;

 private:
  bool known_ = true;
  std::map<std::string, std::string> records_;  // by the key as the engine compares it
};

}  // namespace kdx::fuzz

#endif  // KDX_FUZZ_RECORD_MODEL_H_

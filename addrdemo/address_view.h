// What the address book's routines need of its window: the texts of the edits and the memo,
// the primary-key and status labels, the warning box and the beep. The FLTK window implements
// it; tests implement it without a display.
#ifndef KDX_ADDRDEMO_ADDRESS_VIEW_H_
#define KDX_ADDRDEMO_ADDRESS_VIEW_H_

#include <string>

namespace addrdemo {

enum class Edit { kLastName, kFirstName, kAddress, kCity, kState, kZip, kPhone, kNotes };
inline constexpr Edit kAllEdits[] = {Edit::kLastName, Edit::kFirstName, Edit::kAddress,
                                     Edit::kCity,     Edit::kState,     Edit::kZip,
                                     Edit::kPhone,    Edit::kNotes};

class AddressView {
 public:
  virtual ~AddressView() = default;

  [[nodiscard]] virtual std::string Text(Edit edit) const = 0;
  virtual void SetText(Edit edit, const std::string& text) = 0;
  virtual void SetPrimaryKey(const std::string& key) = 0;
  virtual void SetStatus(const std::string& text) = 0;
  // A modal warning box with an OK button.
  virtual void ShowWarning(const std::string& text) = 0;
  virtual void Beep() = 0;
};

}  // namespace addrdemo

#endif  // KDX_ADDRDEMO_ADDRESS_VIEW_H_

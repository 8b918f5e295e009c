// The address book's routines, apart from any widget: start-up and shut-down, the record buffer
// built from the window and shown in it, add, modify, delete, the steps and the key choice. The
// engine is reached through the binding's calls; the dataset handle and the current key are the
// only state, the engine's cursor for the current key is the position.
#ifndef KDX_ADDRDEMO_ADDRESS_BOOK_H_
#define KDX_ADDRDEMO_ADDRESS_BOOK_H_

#include <array>
#include <cstdint>
#include <string>

#include "addrdemo/address_view.h"
#include "addrdemo/engine_calls.h"
#include "kdx/hostrt.h"

namespace addrdemo {

inline constexpr const char* kDatasetName = "ADDRTEST.ISD";
inline constexpr const char* kDescriptor = "X$*51,$*30,$*20,$*40,X$*30,X$*2,X$*10,X$*20,$";
inline constexpr int16_t kPrimaryKeyLength = 10;
inline constexpr int16_t kRecordLength = 229;

// Key numbers of the radio buttons: the field number of each keyed field, 0 the primary key.
inline constexpr int16_t kKeyPrimary = 0;
inline constexpr int16_t kKeyName = 1;
inline constexpr int16_t kKeyCity = 5;
inline constexpr int16_t kKeyState = 6;
inline constexpr int16_t kKeyZip = 7;
inline constexpr int16_t kKeyPhone = 8;

class AddressBook {
 public:
  // `dataset` is the dataset's name, normally kDatasetName inside the data folder.
  AddressBook(const EngineCalls& engine, AddressView& view, std::string dataset);
  ~AddressBook();
  AddressBook(const AddressBook&) = delete;
  AddressBook& operator=(const AddressBook&) = delete;

  void Startup();
  void Shutdown();

  void AddNewRec();
  void ModifyRec();
  void DeleteCurrentRec();
  void ClearDisplay();
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  // The radio buttons: the next navigation uses this key; nothing is read.
  void SelectKey(int16_t key_number) { current_key_ = key_number; }

  [[nodiscard]] int16_t handle() const { return handle_; }
  [[nodiscard]] int16_t current_key() const { return current_key_; }

 private:
  void MoveToRec(int16_t direction);
  // Fills the record buffer from the window; the notes go into a new host string that this
  // object owns until FreeNotesCopy.
  void BuildRecord();
  void ShowRecord();
  // Frees the notes copy and clears its reference in the buffer, so that neither the buffer nor
  // a later call can reach the freed string.
  void FreeNotesCopy();
  int16_t GetRecord(int16_t key_number, int16_t mode);
  void ReleaseRecord();
  [[nodiscard]] std::string StatusText(int16_t status) const;
  void ShowStatus(int16_t status);
  void ErrorBox(int16_t status);

  const EngineCalls& engine_;
  AddressView& view_;
  std::string dataset_;
  int16_t handle_ = 0;
  int16_t current_key_ = kKeyPrimary;
  std::array<char, KDXENGC_KEY_BUFFER> primary_key_{};
  std::array<char, KDXENGC_KEY_BUFFER> found_key_{};
  std::array<uint8_t, kRecordLength> record_{};
  HSTR notes_copy_ = 0;
};

}  // namespace addrdemo

#endif  // KDX_ADDRDEMO_ADDRESS_BOOK_H_

/*
 * Moves address records between a window and an engine dataset. Window texts are packed into one
 * fixed buffer for a write, and a record that was read is unpacked from it into the window.
 * Adding, changing, deleting and stepping share that buffer and the last primary key read, so each
 * starts with a get and works on what it left there. Notes lie outside the buffer in host strings:
 * those made here end in FreeNotesCopy, those a get attached end in ReleaseRecord. Startup has to
 * open the dataset before the record calls can work.
 */
#include "addrdemo/address_book.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

namespace addrdemo {
namespace {

// The record buffer as the descriptor lays it out for the binding.
constexpr size_t kNameKey = 12;       // last name, the byte 2, first name; zero-terminated
// Each offset is the one before plus that field's room. The name key needs at most 30 + 1 + 20
// bytes and a zero, so 12 + 52 = 64; a length byte and 30 characters then give 64 + 31 = 95. The
// notes end at 225 + 4 = 229, which is kRecordLength.
constexpr size_t kLastName = 64;      // length byte, up to 30 characters
constexpr size_t kFirstName = 95;     // length byte, up to 20
constexpr size_t kAddress = 116;      // length byte, up to 40
constexpr size_t kCity = 157;         // up to 30, zero-terminated
constexpr size_t kState = 188;        // up to 2
constexpr size_t kZip = 191;          // up to 10
constexpr size_t kPhone = 202;        // up to 20
constexpr size_t kNotesLength = 223;  // 16-bit
constexpr size_t kNotesText = 225;    // host string reference
constexpr size_t kFieldsStart = kNameKey;

constexpr char kNameSeparator = 2;  // sorts below every printable character
constexpr size_t kMaxNotes = 255;
constexpr size_t kStatusShown = 26;

constexpr int16_t kGetNext = 0x4002;
constexpr int16_t kGetPrevious = 0x4004;
constexpr int16_t kGetCurrent = 0x6008;
constexpr int16_t kGetStep = 0x4000;    // + direction
constexpr int16_t kGetReturn = 0x6000;  // + the opposite direction
constexpr int16_t kPutAdd = 0x4001;
constexpr int16_t kPutReplace = 0x4002;
constexpr int16_t kOpenExclusive = 1;

struct TextField {
  Edit edit;
  size_t offset;
  size_t max_length;
  bool length_prefixed;
};

constexpr TextField kTextFields[] = {
    {Edit::kLastName, kLastName, 30, true}, {Edit::kFirstName, kFirstName, 20, true},
    {Edit::kAddress, kAddress, 40, true},   {Edit::kCity, kCity, 30, false},
    {Edit::kState, kState, 2, false},       {Edit::kZip, kZip, 10, false},
    {Edit::kPhone, kPhone, 20, false},
};

// The first `max_length` bytes of a text, not cutting a UTF-8 character in two.
std::string Cut(const std::string& text, size_t max_length) {
  if (text.size() <= max_length) return text;
  // text[end] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so the cut moves back: with a limit of 30 and a two-byte character at bytes 29 and
  // 30, end becomes 29.
  size_t end = max_length;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Stored low byte first, one byte at a time, so odd offsets such as 223 and 225 need no alignment.
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint16_t Get16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}
uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The primary key read as hexadecimal digits, as far as they go.
uint64_t HexValue(const char* key) {
  // Reading stops at the first byte that is no hexadecimal digit, so an empty key gives 0. Ten
  // digits need 40 bits and cannot overflow the value; "000000001F" gives 1 * 16 + 15 = 31.
  uint64_t value = 0;
  for (size_t i = 0; i < kPrimaryKeyLength && std::isxdigit(static_cast<unsigned char>(key[i]));
       ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
    value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return value;
}

}  // namespace

AddressBook::AddressBook(const EngineCalls& engine, AddressView& view, std::string dataset)
    : engine_(engine), view_(view), dataset_(std::move(dataset)) {}

// Frees only the notes copy. An open dataset has to be closed through Shutdown first.
AddressBook::~AddressBook() {
  FreeNotesCopy();
}

void AddressBook::Startup() {
  int16_t status = engine_.open(dataset_.c_str(), 0, kOpenExclusive, &handle_);
  // This status on the first open is taken to mean that the dataset does not exist yet, so it is
  // created and opened again. Whatever fails, handle_ ends as 0, the value Shutdown reads as
  // nothing open.
  if (status == KST_DOS_ERROR) {
    if (engine_.create(dataset_.c_str(), kPrimaryKeyLength, 0, 0, 0, 0, kDescriptor) != KST_OK) {
      handle_ = 0;
      return;
    }
    status = engine_.open(dataset_.c_str(), 0, kOpenExclusive, &handle_);
    if (status != KST_OK) {
      ShowStatus(status);
      ErrorBox(status);
    }
  }
  if (status != KST_OK) handle_ = 0;
}

void AddressBook::Shutdown() {
  if (handle_ == 0) return;
  const int16_t status = engine_.close(handle_);
  // Cleared even when the close failed, so a second Shutdown does nothing.
  handle_ = 0;
  if (status != KST_OK) {
    ShowStatus(status);
    ErrorBox(status);
  }
}

void AddressBook::BuildRecord() {
  FreeNotesCopy();
  // The first 12 bytes are left alone. Zeroing the rest terminates the short texts and the name
  // key, and removes what a longer earlier value left behind. FreeNotesCopy has to come first,
  // because it compares the reference that this wipes.
  std::fill(record_.begin() + kFieldsStart, record_.end(), 0);
  const std::string last = Cut(view_.Text(Edit::kLastName), 30);
  const std::string first = Cut(view_.Text(Edit::kFirstName), 20);
  const std::string name_key = last + kNameSeparator + first;
  std::memcpy(&record_[kNameKey], name_key.data(), name_key.size());
  for (const TextField& field : kTextFields) {
    const std::string text = Cut(view_.Text(field.edit), field.max_length);
    size_t at = field.offset;
    if (field.length_prefixed) record_[at++] = static_cast<uint8_t>(text.size());
    std::memcpy(&record_[at], text.data(), text.size());
  }
  const std::string notes = Cut(view_.Text(Edit::kNotes), kMaxNotes);
  notes_copy_ = HostStrAlloc(notes.data(), static_cast<uint32_t>(notes.size()));
  // Length and reference are set together: with no string made both are 0, which a put writes as
  // empty notes.
  Put16(&record_[kNotesLength], static_cast<uint16_t>(notes_copy_ ? notes.size() : 0));
  Put32(&record_[kNotesText], notes_copy_);
}

void AddressBook::ShowRecord() {
  view_.SetPrimaryKey(primary_key_.data());
  for (const TextField& field : kTextFields) {
    const auto* at = reinterpret_cast<const char*>(&record_[field.offset]);
    if (field.length_prefixed) {
      const size_t length = std::min<size_t>(static_cast<uint8_t>(*at), field.max_length);
      view_.SetText(field.edit, std::string(at + 1, length));
    } else {
      // The field has max_length + 1 bytes, and the bound stops the scan there if no zero is
      // found.
      view_.SetText(field.edit, std::string(at, strnlen(at, field.max_length + 1)));
    }
  }
  const HSTR notes = Get32(&record_[kNotesText]);
  const size_t length = std::min<size_t>(Get16(&record_[kNotesLength]), HostStrLen(notes));
  view_.SetText(Edit::kNotes, length > 0 ? std::string(HostStrData(notes), length) : "");
}

void AddressBook::FreeNotesCopy() {
  if (notes_copy_ == 0) return;
  HostStrFree(notes_copy_);
  // The reference is cleared only if it still names this string; one that a later get placed in
  // the buffer stays.
  if (Get32(&record_[kNotesText]) == notes_copy_) {
    Put16(&record_[kNotesLength], 0);
    Put32(&record_[kNotesText], 0);
  }
  notes_copy_ = 0;
}

// A successful get overwrites primary_key_ and record_, and may attach a notes string that lasts
// until ReleaseRecord.
int16_t AddressBook::GetRecord(int16_t key_number, int16_t mode) {
  return engine_.get(handle_, key_number, mode, "", found_key_.data(), primary_key_.data(),
                     record_.data(), kRecordLength);
}

void AddressBook::ReleaseRecord() {
  const int16_t status = engine_.release_record(record_.data());
  if (status != KST_OK) ShowStatus(status);
}

void AddressBook::AddNewRec() {
  if (engine_.eof(handle_, kKeyPrimary) != KST_OK) return;
  // Stepping back from the end by primary key reads the record with the highest key, and the new
  // key is that plus one: after "000000001F" comes "0000000020". An empty dataset answers
  // KST_NOT_FOUND and starts at 1.
  int16_t status = GetRecord(kKeyPrimary, kGetReturn + 4);
  ShowStatus(status);
  uint64_t next = 0;
  if (status == KST_OK) {
    next = HexValue(primary_key_.data()) + 1;
  } else if (status == KST_NOT_FOUND) {
    next = 1;
  } else {
    return;
  }
  std::snprintf(primary_key_.data(), primary_key_.size(), "%010llX",
                static_cast<unsigned long long>(next));
  // This overwrites the notes reference from the get above, yet ReleaseRecord below still frees
  // that string, because the binding finds it by the buffer's address.
  BuildRecord();
  status = engine_.put(handle_, primary_key_.data(), record_.data(), kRecordLength, kPutAdd);
  if (status == KST_OK) {
    view_.SetPrimaryKey(primary_key_.data());
  } else {
    ShowStatus(status);
    ErrorBox(status);
  }
  FreeNotesCopy();
  ReleaseRecord();
}

void AddressBook::ModifyRec() {
  // Reading the current record again loads primary_key_, which tells the put which record to
  // replace. Its fields are then overwritten from the window.
  if (GetRecord(current_key_, kGetCurrent) != KST_OK) return;
  BuildRecord();
  const int16_t status =
      engine_.put(handle_, primary_key_.data(), record_.data(), kRecordLength, kPutReplace);
  if (status != KST_OK) {
    ShowStatus(status);
    ErrorBox(status);
  }
  FreeNotesCopy();
  ReleaseRecord();
}

void AddressBook::DeleteCurrentRec() {
  if (GetRecord(current_key_, kGetCurrent) != KST_OK) return;
  // Only the primary key is needed from the get, so the record can go back before the delete.
  ReleaseRecord();
  const int16_t status = engine_.remove(handle_, primary_key_.data());
  ShowStatus(status);
  if (status == KST_OK) {
    // Without this the deleted record would stay on display when no next one exists, since a
    // failed step leaves the window as it is.
    ClearDisplay();
    MoveNext();
  } else {
    ErrorBox(status);
  }
}

// The direction is 2 for next and 4 for previous, so 6 - direction is the opposite. A failed step
// forward uses 0x4002 and is answered by 0x6004, which steps back from beyond the last record.
void AddressBook::MoveToRec(int16_t direction) {
  int16_t status = GetRecord(current_key_, static_cast<int16_t>(kGetStep + direction));
  ShowStatus(status);
  if (status == KST_OK) {
    // Showing comes before releasing, because the notes are read through a host string that the
    // release frees.
    ShowRecord();
    ReleaseRecord();
    return;
  }
  // Back onto the record still shown; it is read but not shown again.
  status = GetRecord(current_key_, static_cast<int16_t>(kGetReturn + (6 - direction)));
  if (status == KST_OK) {
    ReleaseRecord();
  } else {
    ShowStatus(status);
  }
  view_.Beep();
}

void AddressBook::MoveNext() {
  MoveToRec(kGetNext - kGetStep);
}

void AddressBook::MovePrevious() {
  MoveToRec(kGetPrevious - kGetStep);
}

void AddressBook::MoveFirst() {
  (void)engine_.bof(handle_, current_key_);
  MoveNext();
}

void AddressBook::MoveLast() {
  (void)engine_.eof(handle_, current_key_);
  MovePrevious();
}

void AddressBook::ClearDisplay() {
  view_.SetPrimaryKey("");
  for (Edit edit : kAllEdits) view_.SetText(edit, "");
}

std::string AddressBook::StatusText(int16_t status) const {
  char text[KDXENGC_STATUS_TEXT] = {};
  if (engine_.return_code(status, text) != KST_OK) return {};
  return std::string(text, strnlen(text, kStatusShown));
}

void AddressBook::ShowStatus(int16_t status) {
  view_.SetStatus(StatusText(status));
}

void AddressBook::ErrorBox(int16_t status) {
  view_.ShowWarning(StatusText(status));
}

}  // namespace addrdemo

// The address book's window (FLTK): every control at its place, the & shortcuts, a fixed size,
// the status line, the warning box and the beep. Its buttons call the routines of AddressBook;
// it is the AddressView those routines fill and read.
#ifndef KDX_ADDRDEMO_MAIN_WINDOW_H_
#define KDX_ADDRDEMO_MAIN_WINDOW_H_

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>

#include <cstdio>
#include <string>
#include <vector>

#include "addrdemo/address_book.h"
#include "addrdemo/address_view.h"

namespace addrdemo {

inline constexpr const char* kWindowCaption = "Kestrel/C Test App";
inline constexpr const char* kApplicationTitle = "Kestrel/C + Desktop Test";
inline constexpr int kClientWidth = 423;
inline constexpr int kClientHeight = 303;

class MainWindow : public Fl_Double_Window, public AddressView {
 public:
  // `trace`, when given, receives a line for each change of the status line, each warning and
  // each beep.
  explicit MainWindow(std::FILE* trace = nullptr);
  ~MainWindow() override;

  // REQUIRES: called before the window handles events; `book` outlives the window's use.
  void set_book(AddressBook* book) { book_ = book; }

  struct Control {
    const char* name;
    const Fl_Widget* widget;
  };
  // Every control by the name it has in the address book's documentation.
  [[nodiscard]] std::vector<Control> Controls() const;

  // Alt with a label's letter goes to the label first: "&Last Name:" and "De&lete" share L.
  int handle(int event) override;

  std::string Text(Edit edit) const override;
  void SetText(Edit edit, const std::string& text) override;
  void SetPrimaryKey(const std::string& key) override;
  void SetStatus(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  void Beep() override;

 private:
  // Runs a routine of the book from a widget callback.
  template <void (AddressBook::*Routine)()>
  static void Run(Fl_Widget*, void* window);
  template <int16_t Key>
  static void Choose(Fl_Widget*, void* window);
  static void OnClose(Fl_Widget*, void* window);

  Fl_Input* EditFor(Edit edit) const;

  std::FILE* trace_;
  AddressBook* book_ = nullptr;
  Fl_Pixmap first_picture_, previous_picture_, next_picture_, last_picture_;
  Fl_Text_Buffer notes_buffer_;

  Fl_Box* lbl_primary_key_;
  Fl_Round_Button* opt_index_primary_;
  Fl_Box* lbl_last_name_;
  Fl_Input* txt_last_name_;
  Fl_Round_Button* opt_index_name_;
  Fl_Box* lbl_first_name_;
  Fl_Input* txt_first_name_;
  Fl_Box* lbl_address_;
  Fl_Input* txt_address_;
  Fl_Box* lbl_city_st_zip_;
  Fl_Round_Button* opt_index_city_;
  Fl_Round_Button* opt_index_state_;
  Fl_Round_Button* opt_index_zip_;
  Fl_Input* txt_city_;
  Fl_Input* txt_state_;
  Fl_Input* txt_zip_;
  Fl_Box* lbl_phone_;
  Fl_Round_Button* opt_index_phone_;
  Fl_Input* txt_phone_;
  Fl_Box* lbl_notes_;
  Fl_Text_Editor* txt_notes_;
  Fl_Button* cmd_first_;
  Fl_Button* cmd_previous_;
  Fl_Button* cmd_next_;
  Fl_Button* cmd_last_;
  Fl_Button* cmd_add_new_;
  Fl_Button* cmd_modify_;
  Fl_Button* cmd_delete_;
  Fl_Button* cmd_clear_;
  Fl_Button* cmd_exit_;
  Fl_Box* lbl_status_;
};

}  // namespace addrdemo

#endif  // KDX_ADDRDEMO_MAIN_WINDOW_H_

/*
 * Builds the dialog, ties its buttons to the routines of AddressBook and carries text between the
 * controls and the book. The callbacks get the window as user data and read book_ at the moment of
 * the click, so the book can be set after construction; until then the routine buttons do nothing.
 * The book answers through the AddressView overrides, which write straight into labels, edits and
 * the notes buffer. The controls belong to the FLTK group, while the pictures and the notes buffer
 * they use belong to the window object.
 */
#include "addrdemo/main_window.h"

#include <FL/Fl.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "addrdemo/nav_pictures.h"

namespace addrdemo {
namespace {

constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kFontSize = 11;  // 8 points at 96 dots per inch

template <typename Widget>
Widget* Styled(Widget* widget) {
  widget->labelfont(kFont);
  widget->labelsize(kFontSize);
  return widget;
}

// A label whose & letter, with Alt, puts the focus into the control it names.
class ShortcutLabel : public Fl_Box {
 public:
  ShortcutLabel(int x, int y, int w, int h, const char* label, Fl_Widget* target)
      : Fl_Box(x, y, w, h, label), target_(target) {
    set_flag(SHORTCUT_LABEL);
    align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    Styled(this);
  }

  int handle(int event) override {
    if (event == FL_SHORTCUT && Fl::event_state(FL_ALT) && Fl::event_key() == Letter()) {
      target_->take_focus();
      return 1;
    }
    return Fl_Box::handle(event);
  }

 private:
  // The key of the letter after the &, in lower case as FLTK reports letter keys.
  int Letter() const {
    // For "Ph&one:" this gives 'o'. The cast keeps a byte above 127 from reaching tolower as a
    // negative number, which is undefined; no & or nothing after it gives 0.
    const char* amp = std::strchr(label(), '&');
    return amp != nullptr && amp[1] != '\0' ? std::tolower(static_cast<unsigned char>(amp[1])) : 0;
  }

  Fl_Widget* target_;
};

// The City/St/Zip label: its words stand between the radio buttons that sit inside it, at
// these offsets from its left edge, whatever the font's width of a blank.
class SpacedLabel : public ShortcutLabel {
 public:
  SpacedLabel(int x, int y, int w, int h, const char* label, Fl_Widget* target,
              std::vector<int> word_offsets)
      : ShortcutLabel(x, y, w, h, label, target), word_offsets_(std::move(word_offsets)) {}

  // Pairs the words of the label with the offsets in turn and stops at whichever runs out first.
  // At x 32 with offsets 0, 38 and 69 the words start at 32, 70 and 101, just past the 13-pixel
  // radio buttons that end at 68 and 99.
  void draw() override {
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    const int baseline = y() + (h() + fl_height()) / 2 - fl_descent();
    const std::string text = label();
    size_t word_start = text.find_first_not_of(' ');
    for (int offset : word_offsets_) {
      if (word_start == std::string::npos) break;
      // The last word has no blank after it: find gives npos, which min brings down to the text's
      // length, and the next search then finds nothing.
      const size_t word_end = std::min(text.find(' ', word_start), text.size());
      DrawWord(text.substr(word_start, word_end - word_start), x() + offset, baseline);
      word_start = text.find_first_not_of(' ', word_end);
    }
  }

 private:
  // Draws a word, the letter after its & underlined.
  static void DrawWord(const std::string& word, int x, int baseline) {
    const size_t amp = word.find('&');
    if (amp == std::string::npos || amp + 1 >= word.size()) {
      fl_draw(word.c_str(), x, baseline);
      return;
    }
    // Dropping the & moves the next letter into its place, so amp now indexes the letter to
    // underline: in "Ph&one:" it is 2, and shown[2] is 'o'.
    const std::string shown = word.substr(0, amp) + word.substr(amp + 1);
    fl_draw(shown.c_str(), x, baseline);
    const int from = x + static_cast<int>(fl_width(shown.c_str(), static_cast<int>(amp)));
    const int to = from + static_cast<int>(fl_width(&shown[amp], 1));
    fl_line(from, baseline + 1, to - 1, baseline + 1);
  }

  std::vector<int> word_offsets_;
};

// A label drawn in a smaller size when its text would run past its box: the primary key's
// ten digits are wider in this font than in the one the layout was drawn for.
class FittingLabel : public Fl_Box {
 public:
  FittingLabel(int x, int y, int w, int h, const char* label) : Fl_Box(x, y, w, h, label) {
    Styled(this);
    box(FL_FLAT_BOX);  // a shorter text leaves nothing behind
    align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  }

  void draw() override {
    // FLTK keeps 3 pixels free at either side of a left-aligned label.
    constexpr int kLabelMargins = 6;
    const Fl_Fontsize size = kFontSize;
    Fl_Fontsize fitting = size;
    // The font is set before each measurement because fl_width uses the current one. A box 60 wide
    // leaves 54 pixels for the text; the size goes down from 11 until the text fits or the size is
    // 6, where the clip cuts what is left.
    while (fitting > 6 && label() != nullptr &&
           (fl_font(labelfont(), fitting), fl_width(label()) > w() - kLabelMargins)) {
      --fitting;
    }
    labelsize(fitting);
    Fl_Box::draw();
    labelsize(size);
  }
};

Fl_Input* NewEdit(int x, int y, int w, int h, int max_length) {
  auto* edit = Styled(new Fl_Input(x, y, w, h));
  edit->textfont(kFont);
  edit->textsize(kFontSize);
  edit->maximum_size(max_length);
  return edit;
}

// FLTK turns off the other radio buttons of the same parent when one is pressed; all six here are
// direct children of the window, so they form one choice.
Fl_Round_Button* NewRadio(int x, int y, int w, int h, const char* label = nullptr) {
  auto* radio = Styled(new Fl_Round_Button(x, y, w, h, label));
  radio->type(FL_RADIO_BUTTON);
  return radio;
}

Fl_Button* NewButton(int x, int y, int w, int h, const char* label, Fl_Pixmap* picture = nullptr,
                     Fl_Align picture_align = FL_ALIGN_IMAGE_NEXT_TO_TEXT) {
  auto* button = Styled(new Fl_Button(x, y, w, h, label));
  if (picture != nullptr) {
    button->image(picture);
    button->align(picture_align);
  }
  return button;
}

}  // namespace

// The routine is a template argument because an FLTK callback is a plain function with one void
// pointer. That pointer must be the MainWindow itself: with two base classes, the address of the
// AddressView part would make the cast wrong.
template <void (AddressBook::*Routine)()>
void MainWindow::Run(Fl_Widget*, void* window) {
  AddressBook* book = static_cast<MainWindow*>(window)->book_;
  if (book != nullptr) (book->*Routine)();
}

template <int16_t Key>
void MainWindow::Choose(Fl_Widget*, void* window) {
  AddressBook* book = static_cast<MainWindow*>(window)->book_;
  if (book != nullptr) book->SelectKey(Key);
}

// Serves both the window's own close request and the Exit button. Alt with x arrives as
// FL_SHORTCUT too, so the key is tested as well as the event. The book is shut down before the
// window hides; once no window is left, Fl::run returns and main calls Shutdown a second time.
void MainWindow::OnClose(Fl_Widget*, void* window) {
  // Escape does not close a dialog window of this kind.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  auto* self = static_cast<MainWindow*>(window);
  if (self->book_ != nullptr) self->book_->Shutdown();
  self->hide();
}

// The base constructor makes the window the current group, so every control created before end()
// becomes its child, and the order of creation is the order in which Tab visits them. An edit
// comes before its label because the label needs a pointer to it.
MainWindow::MainWindow(std::FILE* trace)
    : Fl_Double_Window(kClientWidth, kClientHeight, kWindowCaption),
      trace_(trace),
      first_picture_(kFirstPicture),
      previous_picture_(kPreviousPicture),
      next_picture_(kNextPicture),
      last_picture_(kLastPicture) {
  Styled(this);
  iconlabel(kApplicationTitle);
  xclass("addrdemo");

  lbl_primary_key_ = new FittingLabel(124, 8, 60, 13, "0000000000");
  opt_index_primary_ = NewRadio(14, 8, 89, 13, "Primary Key");
  // setonly does not run the callback, so the book hears nothing of this first choice.
  opt_index_primary_->setonly();

  txt_last_name_ = NewEdit(124, 28, 185, 19, 30);
  lbl_last_name_ = new ShortcutLabel(32, 30, 85, 16, "&Last Name:", txt_last_name_);
  opt_index_name_ = NewRadio(14, 42, 13, 13);
  txt_first_name_ = NewEdit(124, 52, 185, 19, 20);
  lbl_first_name_ = new ShortcutLabel(32, 54, 85, 16, "&First Name:", txt_first_name_);
  txt_address_ = NewEdit(124, 76, 185, 19, 40);
  lbl_address_ = new ShortcutLabel(32, 78, 85, 16, "&Address:", txt_address_);
  txt_city_ = NewEdit(124, 100, 93, 19, 30);
  // The words clear the radio buttons at 55 and 86.
  lbl_city_st_zip_ =
      new SpacedLabel(32, 102, 89, 16, "&City/     St/      Zip:", txt_city_, {0, 38, 69});
  opt_index_city_ = NewRadio(14, 102, 13, 13);
  opt_index_state_ = NewRadio(55, 102, 13, 13);
  opt_index_zip_ = NewRadio(86, 102, 13, 13);
  txt_state_ = NewEdit(222, 100, 23, 19, 2);
  txt_zip_ = NewEdit(250, 100, 59, 19, 10);
  txt_phone_ = NewEdit(124, 124, 121, 19, 20);
  lbl_phone_ = new ShortcutLabel(32, 126, 85, 16, "Ph&one:", txt_phone_);
  opt_index_phone_ = NewRadio(14, 126, 13, 13);
  txt_notes_ = Styled(new Fl_Text_Editor(124, 148, 183, 79));
  txt_notes_->buffer(&notes_buffer_);
  txt_notes_->textfont(kFont);
  txt_notes_->textsize(kFontSize);
  // Long lines are broken for display only: the buffer gets no line breaks, and Text returns the
  // notes without them. The 0 is not used in this mode.
  txt_notes_->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  lbl_notes_ = new ShortcutLabel(32, 150, 85, 16, "No&tes:", txt_notes_);

  cmd_first_ = NewButton(92, 236, 33, 25, nullptr, &first_picture_);
  cmd_previous_ = NewButton(124, 236, 77, 25, "&Prev", &previous_picture_);
  cmd_next_ = NewButton(200, 236, 77, 25, "&Next", &next_picture_, FL_ALIGN_TEXT_NEXT_TO_IMAGE);
  cmd_last_ = NewButton(276, 236, 33, 25, nullptr, &last_picture_);
  cmd_add_new_ = NewButton(332, 26, 77, 25, "A&dd New");
  cmd_modify_ = NewButton(332, 56, 77, 25, "&Modify");
  cmd_delete_ = NewButton(332, 86, 77, 25, "De&lete");
  cmd_clear_ = NewButton(332, 116, 77, 25, "Clea&r");
  cmd_exit_ = NewButton(332, 236, 77, 25, "E&xit");
  lbl_status_ = new FittingLabel(6, 283, 417, 20, "");
  end();

  opt_index_primary_->callback(Choose<kKeyPrimary>, this);
  opt_index_name_->callback(Choose<kKeyName>, this);
  opt_index_city_->callback(Choose<kKeyCity>, this);
  opt_index_state_->callback(Choose<kKeyState>, this);
  opt_index_zip_->callback(Choose<kKeyZip>, this);
  opt_index_phone_->callback(Choose<kKeyPhone>, this);
  cmd_first_->callback(Run<&AddressBook::MoveFirst>, this);
  cmd_previous_->callback(Run<&AddressBook::MovePrevious>, this);
  cmd_next_->callback(Run<&AddressBook::MoveNext>, this);
  cmd_last_->callback(Run<&AddressBook::MoveLast>, this);
  cmd_add_new_->callback(Run<&AddressBook::AddNewRec>, this);
  cmd_modify_->callback(Run<&AddressBook::ModifyRec>, this);
  cmd_delete_->callback(Run<&AddressBook::DeleteCurrentRec>, this);
  cmd_clear_->callback(Run<&AddressBook::ClearDisplay>, this);
  cmd_exit_->callback([](Fl_Widget*, void* window) { OnClose(nullptr, window); }, this);
  callback(OnClose, this);

  // A fixed dialog: neither smaller nor larger.
  size_range(kClientWidth, kClientHeight, kClientWidth, kClientHeight);
}

MainWindow::~MainWindow() {
  // The controls use the buffer and the pictures, members that die before the group would
  // delete its children.
  clear();
}

// Asks the labels in turn, ahead of FLTK's own pass over the children. A letter that none of them
// has, such as the d of "A&dd New", goes on to the base class and reaches its button.
int MainWindow::handle(int event) {
  if (event == FL_SHORTCUT && Fl::event_state(FL_ALT)) {
    for (Fl_Widget* label : {lbl_last_name_, lbl_first_name_, lbl_address_, lbl_city_st_zip_,
                             lbl_phone_, lbl_notes_}) {
      if (label->handle(FL_SHORTCUT)) return 1;
    }
  }
  return Fl_Double_Window::handle(event);
}

std::vector<MainWindow::Control> MainWindow::Controls() const {
  return {
      {"lblPrimaryKey", lbl_primary_key_},
      {"optIndexPrimary", opt_index_primary_},
      {"lblLastName", lbl_last_name_},
      {"txtLastName", txt_last_name_},
      {"optIndexName", opt_index_name_},
      {"lblFirstName", lbl_first_name_},
      {"txtFirstName", txt_first_name_},
      {"lblAddress", lbl_address_},
      {"txtAddress", txt_address_},
      {"lblCityStZip", lbl_city_st_zip_},
      {"optIndexCity", opt_index_city_},
      {"optIndexState", opt_index_state_},
      {"optIndexZip", opt_index_zip_},
      {"txtCity", txt_city_},
      {"txtState", txt_state_},
      {"txtZip", txt_zip_},
      {"lblPhone", lbl_phone_},
      {"optIndexPhone", opt_index_phone_},
      {"txtPhone", txt_phone_},
      {"lblNotes", lbl_notes_},
      {"txtNotes", txt_notes_},
      {"cmdFirst", cmd_first_},
      {"cmdPrevious", cmd_previous_},
      {"cmdNext", cmd_next_},
      {"cmdLast", cmd_last_},
      {"cmdAddNew", cmd_add_new_},
      {"cmdModify", cmd_modify_},
      {"cmdDelete", cmd_delete_},
      {"cmdClear", cmd_clear_},
      {"cmdExit", cmd_exit_},
      {"lblStatus", lbl_status_},
  };
}

// Null means the notes, which have a text buffer in place of an Fl_Input; Text and SetText take
// their other branch on it.
Fl_Input* MainWindow::EditFor(Edit edit) const {
  switch (edit) {
    case Edit::kLastName:
      return txt_last_name_;
    case Edit::kFirstName:
      return txt_first_name_;
    case Edit::kAddress:
      return txt_address_;
    case Edit::kCity:
      return txt_city_;
    case Edit::kState:
      return txt_state_;
    case Edit::kZip:
      return txt_zip_;
    case Edit::kPhone:
      return txt_phone_;
    case Edit::kNotes:
      break;
  }
  return nullptr;
}

std::string MainWindow::Text(Edit edit) const {
  if (Fl_Input* input = EditFor(edit)) return input->value();
  // text() returns a malloc'ed copy that the caller must free, hence the std::string made before
  // the free.
  char* text = notes_buffer_.text();
  std::string result = text ? text : "";
  std::free(text);
  return result;
}

void MainWindow::SetText(Edit edit, const std::string& text) {
  if (Fl_Input* input = EditFor(edit)) {
    input->value(text.c_str());
  } else {
    notes_buffer_.text(text.c_str());
  }
}

void MainWindow::SetPrimaryKey(const std::string& key) {
  // copy_label stores its own copy; label would keep a pointer into key, whose text may be gone by
  // the next drawing.
  lbl_primary_key_->copy_label(key.c_str());
  lbl_primary_key_->redraw();
}

void MainWindow::SetStatus(const std::string& text) {
  const char* shown = lbl_status_->label() ? lbl_status_->label() : "";
  // An unchanged text ends here, so the trace holds changes only, and no line for an empty text at
  // the start.
  if (text == shown) return;
  lbl_status_->copy_label(text.c_str());
  lbl_status_->redraw();
  if (trace_ != nullptr) {
    std::fprintf(trace_, "status: %s\n", text.c_str());
    std::fflush(trace_);
  }
}

// The trace line comes first because fl_alert waits until the user closes the box.
void MainWindow::ShowWarning(const std::string& text) {
  if (trace_ != nullptr) {
    std::fprintf(trace_, "warning: %s\n", text.c_str());
    std::fflush(trace_);
  }
  fl_message_title("Warning");
  // Passed through "%s" because fl_alert takes a printf format and the text may contain a percent
  // sign.
  fl_alert("%s", text.c_str());
}

void MainWindow::Beep() {
  if (trace_ != nullptr) {
    std::fprintf(trace_, "beep\n");
    std::fflush(trace_);
  }
  fl_beep(FL_BEEP_DEFAULT);
}

}  // namespace addrdemo

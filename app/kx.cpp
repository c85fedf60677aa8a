#include "app/kx.h"

#include "app/catalog.h"
#include "app/model_lookup.h"
#include "app/questions.h"
#include "app/result_lists.h"
#include "app/screens.h"
#include "app/voltage_menus.h"
#include "help/infopop.h"
#include "platform/keys.h"
#include "runtime/accept.h"
#include "runtime/keyboard.h"
#include "runtime/output.h"
#include "runtime/runtime.h"
#include "runtime/stop.h"
#include "runtime/text.h"
#include "runtime/window.h"

namespace kx::app {

using runtime::rt;
namespace key = platform::key;

namespace {

constexpr platform::Rect kBottomRow{25, 1, 1, 80};
constexpr platform::Rect kLowerScreen{10, 1, 16, 80};

bool esc() { return rt().keycode == key::kEsc; }

// An information page of the introduction or the closing page; a page that could not be
// shown (a link to a blank topic) is answered with a beep.
void show_page(const char* topic) {
  if (help::dspinfo(topic, 1, 1, 1) == 0) runtime::beep();
}

// The status line under the introductory pages, then one key.
int continue_key(const Session& s) {
  runtime::show_centred(25, 1, 80, s.continue_text);
  return runtime::wait_key();
}

void open_catalog(storage::DataFile& file, const char* prefix) {
  if (!file.open().ok() || !runtime::last_error_text().empty())
    runtime::stop(std::string(prefix) + runtime::last_error_text());
}

// The states of the flow: the introduction, the exit confirmations, the question set-up,
// and the questions of both branches.
enum class Step { kI1, kI2, kI3, kE1, kE3, kQ0, kQ1, kA0, kA1, kA2, kA3, kA4, kA5, kD0, kD1, kD2, kD3, kD4, kD5, kEnd };

// E1 / E3: the exit confirmation; a refusal goes back to the page it came from.
Step confirm_exit(Session& s, Step refused) {
  runtime::blank_area(kLowerScreen);
  if (abort_exit(s) == 1) {
    show_page("EXIT");
    return Step::kEnd;
  }
  return refused;
}

// A4 / D4: the counted output loop. The limit is read afresh before every pass, and a
// voltage menu may move the output number on by itself (a "±" choice).
template <class Ask>
bool ask_outputs(Session& s, Ask ask) {
  for (int32_t output_no = 1; output_no <= s.want_count; ++output_no) {
    ask(s, output_no);
    if (esc()) return false;
  }
  return true;
}

}  // namespace

void openfiles(Session& s) {
  runtime::default_colours();
  runtime::show_centred(25, 1, 80, "Opening Files");
  runtime::present();
  open_catalog(s.ac_file, "AC: ");
  open_catalog(s.dc_file, "DC: ");

  runtime::default_colours();
  runtime::blank_area(kBottomRow);
  runtime::show(25, 25, "Loading Files -");
  runtime::set_colours(0, 7);
  runtime::set_blink(true);
  runtime::show(25, 41, "Please Wait....");
  runtime::present();

  load_table(s.ac_file, s.ac_table);
  load_table(s.dc_file, s.dc_table);

  runtime::flush_keyboard();
  s.files_loaded = true;

  runtime::set_blink(false);
  runtime::set_colours(0, 7);
  runtime::repaint_area(kBottomRow);
  runtime::blank_area(kBottomRow);
  runtime::default_colours();
}

int abort_exit(Session& s) {
  runtime::Window w(abort_layout(s.abort_answer));
  runtime::accept(w);
  if (runtime::text_equal(s.abort_answer, "No") || esc()) return 0;
  return 1;
}

void kx(Session& s) {
  s.files_loaded = false;
  help::opninfo(kHelpFile);
  Step step = Step::kI1;
  while (step != Step::kEnd) {
    switch (step) {
      case Step::kI1:
        show_page("INIT1");
        if (!s.files_loaded) openfiles(s);
        step = continue_key(s) == key::kEsc ? Step::kE1 : Step::kI2;
        break;
      case Step::kI2:
        show_page("INIT2");
        step = continue_key(s) == key::kEsc ? Step::kI1 : Step::kI3;
        break;
      case Step::kI3:
        show_page("INIT3");
        step = continue_key(s) == key::kEsc ? Step::kE3 : Step::kQ0;
        break;
      case Step::kE1:
        step = confirm_exit(s, Step::kI1);
        break;
      case Step::kE3:
        step = confirm_exit(s, Step::kI3);
        break;
      case Step::kQ0:
        runtime::blank_area(kLowerScreen);
        runtime::hide_cursor();
        // From here on Esc ends every accept at once: back one question.
        if (!s.esc_alerted) runtime::alert_keys(key::kEsc, key::kEsc);
        s.esc_alerted = true;
        step = Step::kQ1;
        break;
      case Step::kQ1:
        runtime::blank_area(kBottomRow);
        get_type(s);
        if (esc())
          step = Step::kI3;
        else
          step = runtime::text_equal(s.want_type, "AC") ? Step::kA0 : Step::kD0;
        break;

      case Step::kA0:
        s.entered_model = std::string(kModelLength, ' ');
        step = Step::kA1;
        break;
      case Step::kA1:
        get_model(s);
        step = esc() ? Step::kQ1 : runtime::is_blank(s.entered_model) ? Step::kA2 : Step::kA5;
        break;
      case Step::kA2:
        get_tech(s);
        step = esc() ? Step::kA1 : Step::kA3;
        break;
      case Step::kA3:
        get_count(s);
        step = esc() ? Step::kA2 : Step::kA4;
        break;
      case Step::kA4:
        step = ask_outputs(s, out_acvolts) ? Step::kA5 : Step::kA3;
        break;
      case Step::kA5:
        find_ac(s);
        step = runtime::is_blank(s.entered_model) ? Step::kA3 : Step::kA1;
        break;

      case Step::kD0:
        s.entered_model = std::string(kModelLength, ' ');
        step = Step::kD1;
        break;
      case Step::kD1:
        get_model(s);
        step = esc() ? Step::kQ1 : runtime::is_blank(s.entered_model) ? Step::kD2 : Step::kD5;
        break;
      case Step::kD2:
        in_volts(s);
        step = esc() ? Step::kD1 : Step::kD3;
        break;
      case Step::kD3:
        get_count(s);
        step = esc() ? Step::kD2 : Step::kD4;
        break;
      case Step::kD4:
        step = ask_outputs(s, out_dcvolts) ? Step::kD5 : Step::kD3;
        break;
      case Step::kD5:
        find_dc(s);
        step = runtime::is_blank(s.entered_model) ? Step::kD3 : Step::kD1;
        break;
      case Step::kEnd:
        break;
    }
  }
}

void kx() {
  Session s;
  kx(s);
}

}  // namespace kx::app

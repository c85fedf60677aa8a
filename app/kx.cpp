#include "app/kx.h"

#include "app/catalog.h"
#include "app/model_lookup.h"
#include "app/questions.h"
#include "app/result_lists.h"
#include "app/screens.h"
#include "app/selector_kind.h"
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

void open_catalog(storage::DataFile& file, const std::string& prefix) {
  if (!file.open().ok() || !runtime::last_error_text().empty())
    runtime::stop(prefix + runtime::last_error_text());
}

// What a step's question came to: Esc (or a refused exit), an answer, or an answer that
// holds a looked-up model number (the model question, and the search after one).
enum class Answer { kEsc, kGiven, kModel };

// A question's answer as the step reads it: what ended its accept.
Answer answer_of(const runtime::Accepted& a) { return a.keycode == key::kEsc ? Answer::kEsc : Answer::kGiven; }

Answer intro_page(const char* topic, Session& s) {
  show_page(topic);
  return continue_key(s) == key::kEsc ? Answer::kEsc : Answer::kGiven;
}

// The first page; the catalogs load behind it on the first pass.
Answer intro_page1(Session& s) {
  show_page("INIT1");
  if (!s.files_loaded) openfiles(s);
  return continue_key(s) == key::kEsc ? Answer::kEsc : Answer::kGiven;
}
Answer intro_page2(Session& s) { return intro_page("INIT2", s); }
Answer intro_page3(Session& s) { return intro_page("INIT3", s); }

// The exit confirmation; the closing page when it is confirmed.
Answer confirm_exit(Session& s) {
  runtime::blank_area(kLowerScreen);
  if (abort_exit(s) != 1) return Answer::kEsc;
  show_page("EXIT");
  return Answer::kGiven;
}

Answer set_up_questions(Session& s) {
  runtime::blank_area(kLowerScreen);
  runtime::hide_cursor();
  // From here on Esc ends every accept at once: back one question.
  if (!s.esc_alerted) runtime::alert_keys(key::kEsc, key::kEsc);
  s.esc_alerted = true;
  return Answer::kGiven;
}

// The type; a new type starts without a model number.
Answer type_question(Session& s) {
  runtime::blank_area(kBottomRow);
  if (answer_of(get_type(s)) == Answer::kEsc) return Answer::kEsc;
  s.entered_model = std::string(kModelLength, ' ');
  return Answer::kGiven;
}

Answer model_question(Session& s) {
  get_model(s);
  if (esc()) return Answer::kEsc;
  return runtime::is_blank(s.entered_model) ? Answer::kGiven : Answer::kModel;
}

Answer tech_or_input_question(Session& s) {
  return answer_of(with_selector_kind(s.type_choice, [&](auto kind) { return decltype(kind)::ask_criterion(s); }));
}

Answer count_question(Session& s) {
  return answer_of(get_count(s));
}

// The counted output loop. The limit is read afresh before every pass, and a voltage menu
// may move the output number on by itself (a "±" choice).
Answer output_questions(Session& s) {
  for (int32_t output_no = 1; output_no <= s.want_count; ++output_no) {
    if (answer_of(out_volts(s, output_no)) == Answer::kEsc) return Answer::kEsc;
  }
  return Answer::kGiven;
}

Answer search(Session& s) {
  find(s);
  return runtime::is_blank(s.entered_model) ? Answer::kGiven : Answer::kModel;
}

// The steps of the flow, in the order of the table below.
enum class Step {
  kIntroPage1,
  kIntroPage2,
  kIntroPage3,
  kExitFromPage1,
  kExitFromPage3,
  kQuestionSetUp,
  kTypeQuestion,
  kModelQuestion,
  kTechOrInputQuestion,
  kCountQuestion,
  kOutputQuestions,
  kSearch,
  kEnd,
};

struct FlowStep {
  Step step;
  Answer (*ask)(Session&);  // what it asks
  Step on_esc;     // Esc, or an exit refused
  Step on_answer;  // an answer (no model number, where one may be given)
  Step on_model;   // an answer with a looked-up model number
};

// The flow. Both catalog kinds go through the same questions; each step asks its own kind's
// question (app/selector_kind.h).
using enum Step;
constexpr FlowStep kFlow[] = {
    // step                what it asks            Esc goes to           answer goes to        with a model
    {kIntroPage1,          intro_page1,            kExitFromPage1,       kIntroPage2,          kIntroPage2},
    {kIntroPage2,          intro_page2,            kIntroPage1,          kIntroPage3,          kIntroPage3},
    {kIntroPage3,          intro_page3,            kExitFromPage3,       kQuestionSetUp,       kQuestionSetUp},
    {kExitFromPage1,       confirm_exit,           kIntroPage1,          kEnd,                 kEnd},
    {kExitFromPage3,       confirm_exit,           kIntroPage3,          kEnd,                 kEnd},
    {kQuestionSetUp,       set_up_questions,       kTypeQuestion,        kTypeQuestion,        kTypeQuestion},
    {kTypeQuestion,        type_question,          kIntroPage3,          kModelQuestion,       kModelQuestion},
    {kModelQuestion,       model_question,         kTypeQuestion,        kTechOrInputQuestion, kSearch},
    {kTechOrInputQuestion, tech_or_input_question, kModelQuestion,       kCountQuestion,       kCountQuestion},
    {kCountQuestion,       count_question,         kTechOrInputQuestion, kOutputQuestions,     kOutputQuestions},
    {kOutputQuestions,     output_questions,       kCountQuestion,       kSearch,              kSearch},
    {kSearch,              search,                 kCountQuestion,       kCountQuestion,       kModelQuestion},
};

constexpr bool flow_in_step_order() {
  for (size_t i = 0; i < std::size(kFlow); ++i)
    if (static_cast<size_t>(kFlow[i].step) != i) return false;
  return std::size(kFlow) == static_cast<size_t>(kEnd);
}
static_assert(flow_in_step_order(), "kFlow lists every step once, in the order of Step");

}  // namespace

void openfiles(Session& s) {
  runtime::default_colours();
  runtime::show_centred(25, 1, 80, "Opening Files");
  runtime::present();
  for_each_selector_kind([&](auto kind) {
    using Kind = decltype(kind);
    open_catalog(Kind::file(s), std::string(Kind::kTag) + ": ");
  });

  runtime::default_colours();
  runtime::blank_area(kBottomRow);
  runtime::show(25, 25, "Loading Files -");
  runtime::set_colours(0, 7);
  runtime::set_blink(true);
  runtime::show(25, 41, "Please Wait....");
  runtime::present();

  for_each_selector_kind([&](auto kind) {
    using Kind = decltype(kind);
    load_table(Kind::file(s), Kind::table(s));
  });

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
  const runtime::Accepted a = runtime::accept(w);
  if (runtime::text_equal(s.abort_answer, "No") || a.keycode == key::kEsc) return 0;
  return 1;
}

void kx(Session& s) {
  s.files_loaded = false;
  help::opninfo(kHelpFile);
  Step step = kIntroPage1;
  while (step != kEnd) {
    const FlowStep& f = kFlow[static_cast<size_t>(step)];
    switch (f.ask(s)) {
      case Answer::kEsc:
        step = f.on_esc;
        break;
      case Answer::kGiven:
        step = f.on_answer;
        break;
      case Answer::kModel:
        step = f.on_model;
        break;
    }
  }
}

void kx() {
  Session s;
  kx(s);
}

}  // namespace kx::app

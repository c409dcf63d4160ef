// The derivation of a settlement, recorded as the engine computes it: for
// each settlement line, the concept variables resolved (with the level that
// gave each one), the salary, the day counts, the table rows, the group
// members and every intermediate amount, with the very values the engine
// used. `finiquito explain` turns it into a worksheet.
//
// Nothing is recorded unless an explanation asks: the procedures hold a
// pointer (Procedure::REC) that is null otherwise, and every recording sits
// behind a test of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "finiquito/day_number.hpp"
#include "finiquito/runtime.hpp"
#include "procedure/derivation_terms.hpp"
#include "records/day_count.hpp"

namespace finiquito {

// One value of a step, named by a phrase.
struct Figure {
  // Money: an amount with cents; Whole: a whole amount (a line's amount);
  // Number: a count, days, a rate; Phrase: one of the phrases (a counting
  // mode, a rule chosen).
  enum class Kind : uint8_t { Money, Whole, Number, Date, Text, Flag, Phrase };
  Term term = Term::None;
  Kind kind = Kind::Number;
  double number = 0;  // Money, Whole, Number; 1 or 0 for Flag
  DayNumber date;
  std::string text;
  Term word = Term::None;  // Phrase
};

namespace rec {
inline Figure money(Term t, double v) {
  return Figure{t, Figure::Kind::Money, v, {}, {}};
}
inline Figure whole(Term t, double v) {
  return Figure{t, Figure::Kind::Whole, v, {}, {}};
}
inline Figure number(Term t, double v) {
  return Figure{t, Figure::Kind::Number, v, {}, {}};
}
inline Figure date(Term t, DayNumber d) {
  return Figure{t, Figure::Kind::Date, 0, d, {}};
}
inline Figure text(Term t, std::string_view s) {
  return Figure{t, Figure::Kind::Text, 0, {}, std::string(s)};
}
inline Figure flag(Term t, bool b) {
  return Figure{t, Figure::Kind::Flag, b ? 1.0 : 0.0, {}, {}};
}
// A phrase as the value (a counting mode, a salary rule ...).
inline Figure phrase(Term t, Term value) {
  return Figure{t, Figure::Kind::Phrase, 0, {}, {}, value};
}
// The counting mode of a day count: calendar days or commercial (30/360) days.
inline Figure countingMode(DayCount c) {
  return phrase(Term::CountingMode, c.isCalendar() ? Term::CalendarDays : Term::CommercialDays);
}
}  // namespace rec

// One step: what it finds (`term`), how (`rule`, a phrase), from which
// values, and what it found. Concept variables are steps too (term
// ConceptVariable: inputs variable, level, key; result the value).
struct Step {
  Term term = Term::None;
  Term rule = Term::None;
  std::vector<Figure> inputs;
  bool hasResult = false;
  Figure result;
  std::string from;  // the concept whose steps these are, when taken from another
};

class Derivation {
 public:
  enum class SectionKind { Eligibility, Header, Concept, Figures };
  struct Line {
    WrittenLine line;
    size_t commonEnd = 0;  // steps[0, commonEnd) come before the first item
    size_t itemBegin = 0;  // steps[itemBegin, stepsEnd) are this line's item
    size_t stepsEnd = 0;
  };
  struct Section {
    SectionKind kind = SectionKind::Concept;
    int position = 0;  // in the concept queue, from 1
    std::string concept_, policy;
    std::vector<Step> steps;
    bool items = false;  // lines written item by item (group members, deductions)
    size_t commonEnd = 0, itemBegin = 0;
    std::vector<Line> lines;
  };

  // A header starts: what was recorded before is dropped.
  void beginHeader(const LqeRecord& header);
  void beginSection(SectionKind kind, int position = 0, std::string_view concept_ = {},
                    std::string_view policy = {});
  // Within a concept whose lines are written one per item (a group member, a
  // deduction): the steps from here belong to the next line only.
  void beginItem();

  void step(Term term, std::initializer_list<Figure> inputs, Figure result, Term rule = Term::None);
  // One more input of the last step.
  void also(Figure input);
  // A step that finds no value: a rule applied, a stop, a fact.
  void note(Term term, std::initializer_list<Figure> inputs = {}, Term rule = Term::None);
  // A concept variable as VARCPTDEF resolved it; the level code and key that
  // answered, both blank when none did (the policy's default applies).
  void variable(std::string_view cpt, std::string_view name, std::string_view value,
                std::string_view level, std::string_view key, uint8_t flag);
  // An amount stored into a whole-number decimal by the conversion rule.
  void rounded(double raw, double amount);
  void message(const Message& m);
  void lineWritten(const WrittenLine& line);

  // Steps of the current section from `mark()` on, kept under a name so that
  // a later concept reading what this one left (the interest, the pending
  // vacation days) shows how it was found.
  size_t mark() const;
  void keep(Term name, size_t fromMark);
  void include(Term name);

  const LqeRecord& header() const { return header_; }
  const std::vector<Section>& sections() const { return sections_; }
  bool refused() const { return refused_; }
  void setRefused(bool r) { refused_ = r; }

 private:
  Section& current();
  LqeRecord header_;
  std::vector<Section> sections_;
  bool refused_ = false;
  struct Kept {
    std::string concept_;
    std::vector<Step> steps;
  };
  std::map<Term, Kept> kept_;
};

namespace detail {
// How many recorders are active in the process. While there are none, which
// is always the case outside an explanation, derivation() is one load of a
// global and reads no thread-local variable.
extern std::atomic<int> recordersActive;
Derivation* threadDerivation();
}  // namespace detail

// The calling thread's recorder; null unless an explanation is being made.
inline Derivation* derivation() {
  return detail::recordersActive.load(std::memory_order_relaxed) == 0 ? nullptr
                                                                      : detail::threadDerivation();
}

// Records the calling thread's settlement into `d` while it lives (the
// thread's data library is open).
class DerivationScope {
 public:
  explicit DerivationScope(Derivation& d);
  ~DerivationScope();
  DerivationScope(const DerivationScope&) = delete;
  DerivationScope& operator=(const DerivationScope&) = delete;

 private:
  Derivation* previous_;
};

}  // namespace finiquito

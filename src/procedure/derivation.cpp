/*
 * Collects the steps and written lines of a settlement into sections, for the thread that opened a
 * DerivationScope. The scope publishes the recorder through a thread-local pointer and has the
 * services report each written line to lineWritten. Calls append to the latest section, and a
 * written line stores index ranges into that section's steps, so steps are only ever appended
 * within a section. Results that a later concept needs are copied under a name by keep and brought
 * back by include.
 */
#include "procedure/derivation.hpp"

#include "finiquito/text.hpp"
#include "services/file.hpp"
#include "services/services.hpp"

namespace finiquito {

namespace {
thread_local Derivation* tlsDerivation = nullptr;
}

namespace detail {
// Relaxed ordering is enough: the count only gates the read of a thread-local pointer, and a
// thread sees its own increment.
std::atomic<int> recordersActive{0};
Derivation* threadDerivation() {
  return tlsDerivation;
}
}  // namespace detail

DerivationScope::DerivationScope(Derivation& d) : previous_(tlsDerivation) {
  tlsDerivation = &d;
  detail::recordersActive.fetch_add(1, std::memory_order_relaxed);
  // The observer holds a reference to `d`, so the recorder must outlive this scope.
  DataLibrary::current().services().setLineObserver(
      [&d](const WrittenLine& l) { d.lineWritten(l); });
}

// The library may already be closed here, hence the test before its services are reached.
DerivationScope::~DerivationScope() {
  tlsDerivation = previous_;
  detail::recordersActive.fetch_sub(1, std::memory_order_relaxed);
  if (DataLibrary::isOpen()) DataLibrary::current().services().setLineObserver(nullptr);
}

void Derivation::beginHeader(const LqeRecord& header) {
  header_ = header;
  sections_.clear();
  kept_.clear();
  refused_ = false;
}

void Derivation::beginSection(SectionKind kind, int position, std::string_view cpt,
                              std::string_view policy) {
  Section s;
  s.kind = kind;
  s.position = position;
  s.concept_ = std::string(rtrim(cpt));
  s.policy = std::string(rtrim(policy));
  sections_.push_back(std::move(s));
}

Derivation::Section& Derivation::current() {
  // Anything recorded before the first section (a lookup called on its own)
  // goes to a section of its own.
  if (sections_.empty()) beginSection(SectionKind::Concept);
  return sections_.back();
}

// The common part is fixed by the first item only; later calls just move the start of the item.
void Derivation::beginItem() {
  Section& s = current();
  if (!s.items) {
    s.items = true;
    s.commonEnd = s.steps.size();
  }
  s.itemBegin = s.steps.size();
}

void Derivation::step(Term term, std::initializer_list<Figure> inputs, Figure result, Term rule) {
  Step st;
  st.term = term;
  st.rule = rule;
  st.inputs = inputs;
  st.hasResult = true;
  st.result = std::move(result);
  current().steps.push_back(std::move(st));
}

// Does nothing when the section has no step yet.
void Derivation::also(Figure input) {
  Section& s = current();
  if (!s.steps.empty()) s.steps.back().inputs.push_back(std::move(input));
}

void Derivation::note(Term term, std::initializer_list<Figure> inputs, Term rule) {
  Step st;
  st.term = term;
  st.rule = rule;
  st.inputs = inputs;
  current().steps.push_back(std::move(st));
}

void Derivation::variable(std::string_view cpt, std::string_view name, std::string_view value,
                          std::string_view level, std::string_view key, uint8_t flag) {
  Section& s = current();
  const std::string c(rtrim(cpt)), n(rtrim(name));
  // Each variable once per line: a second question with the same inputs
  // gets the same answer.
  auto seen = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < s.steps.size(); ++i) {
      const Step& st = s.steps[i];
      // The size test guards the read of inputs[4], the flag.
      if (st.term != Term::ConceptVariable || st.inputs.size() < 5) continue;
      if (st.inputs[0].text == c && st.inputs[1].text == n && st.inputs[4].number == flag)
        return true;
    }
    return false;
  };
  // With items, only the common steps and the current item are searched. A variable already
  // recorded for an earlier item is recorded again, because that item's range is not part of the
  // next line.
  if (s.items ? (seen(0, s.commonEnd) || seen(s.itemBegin, s.steps.size()))
              : seen(0, s.steps.size()))
    return;
  Step st;
  st.term = Term::ConceptVariable;
  st.inputs = {rec::text(Term::Concept, c), rec::text(Term::Variable, n),
               rec::text(Term::Level, rtrim(level)), rec::text(Term::LevelKey, key),
               rec::number(Term::Flag, flag)};
  st.hasResult = true;
  st.result = rec::text(Term::Value, value);
  s.steps.push_back(std::move(st));
}

void Derivation::rounded(double raw, double amount) {
  step(Term::RoundedAmount, {rec::number(Term::Unrounded, raw)},
       rec::whole(Term::WholeAmount, amount), Term::RuleConversion);
}

void Derivation::message(const Message& m) {
  Step st;
  st.term = Term::MessageShown;
  st.inputs = {rec::text(Term::Text, m.text)};
  if (!m.caption.empty()) st.inputs.push_back(rec::text(Term::Caption, m.caption));
  current().steps.push_back(std::move(st));
}

void Derivation::lineWritten(const WrittenLine& line) {
  Section& s = current();
  Step st;
  st.term = Term::LineWritten;
  st.inputs = {
      rec::text(Term::Concept, line.conceptCode),     rec::date(Term::LineDate, line.date),
      rec::money(Term::LineBase, line.base),          rec::number(Term::LineRate, line.rate),
      rec::number(Term::LineQuantity, line.quantity), rec::text(Term::LineNote, line.note)};
  st.hasResult = true;
  st.result = rec::whole(Term::LineAmount, line.amount);
  s.steps.push_back(std::move(st));
  Line l;
  l.line = line;
  // With 3 common steps, then 2 item steps and the written line's own step, the line gets
  // commonEnd 3, itemBegin 3 and stepsEnd 6, and the next item starts at 6. Without items, all the
  // steps so far count as common and the item range is empty.
  l.commonEnd = s.items ? s.commonEnd : s.steps.size();
  l.itemBegin = s.items ? s.itemBegin : s.steps.size();
  l.stepsEnd = s.steps.size();
  s.lines.push_back(std::move(l));
  // The next line of the same item starts after this one.
  if (s.items) s.itemBegin = s.steps.size();
}

size_t Derivation::mark() const {
  return sections_.empty() ? 0 : sections_.back().steps.size();
}

// `fromMark` must come from mark() in this same section, since it is an index into its steps.
// Keeping a name again replaces the earlier copy.
void Derivation::keep(Term name, size_t fromMark) {
  Section& s = current();
  Kept k;
  k.concept_ = s.concept_;
  for (size_t i = fromMark; i < s.steps.size(); ++i) k.steps.push_back(s.steps[i]);
  kept_[name] = std::move(k);
}

void Derivation::include(Term name) {
  auto it = kept_.find(name);
  if (it == kept_.end()) return;
  Section& s = current();
  // Each step is copied, so the kept ones can be included again. A step that already names its
  // source keeps it, so the first concept is still shown after being passed on twice.
  for (Step st : it->second.steps) {
    if (st.from.empty()) st.from = it->second.concept_;
    s.steps.push_back(std::move(st));
  }
}

}  // namespace finiquito

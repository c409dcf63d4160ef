// Explanations: an employee's header settled in a sandbox with the
// derivation recorded, and the worksheet that shows it (text, JSON, HTML).
// Every phrase comes from the phrase table (procedure/derivation_terms.hpp).
#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>

#include "app/app.hpp"
#include "app/render.hpp"
#include "finiquito/text.hpp"
#include "procedure/derivation.hpp"

namespace finiquito::app {

namespace {
using Section = Derivation::Section;
using Kind = Derivation::SectionKind;

std::string text(Term t) {
  return std::string(termText(t));
}

// A number as a clerk reads it: whole numbers as they are, others with up to
// six decimals, both by the conversion rule.
std::string numberText(double v) {
  // NaN and infinity fail the isfinite test and take the six-decimal path below. 12.0 equals its
  // truncation and is written with no decimals.
  if (std::isfinite(v) && v == std::trunc(v)) return formatAmount(v, 0);
  // The zeros go first and the point after them, so 2.500000 becomes 2.5. A tiny value such as
  // 0.0000001 is not whole, so it arrives here too; formatted as 0.000000, it shrinks to "0." and
  // then to "0".
  std::string s = formatAmount(v, 6);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The display form of a figure, shared by the text and HTML worksheets. An unset date and a blank
// text become phrases, so the reader sees a word where a gap could be mistaken for a lost value.
std::string valueText(const Figure& f) {
  switch (f.kind) {
    case Figure::Kind::Money:
      return formatAmount(f.number, 2);
    case Figure::Kind::Whole:
      return formatAmount(f.number, 0);
    case Figure::Kind::Number:
      return numberText(f.number);
    case Figure::Kind::Date:
      return f.date.isSet() ? formatDate(f.date) : text(Term::NoDate);
    case Figure::Kind::Text:
      return isBlank(f.text) ? text(Term::Blank) : std::string(rtrim(f.text));
    case Figure::Kind::Flag:
      return text(f.number != 0 ? Term::Yes : Term::No);
    case Figure::Kind::Phrase:
      return text(f.word);
  }
  // Reached only when the kind holds none of the values listed above. A new kind needs its own
  // case here and in valueJson, or it shows as nothing here and as null there.
  return {};
}

// The machine form of the same figure. Numbers keep their full precision, where valueText cuts
// money to two decimals. An unset date is an empty string instead of a phrase, and a phrase is
// given by its key, not its wording.
nlohmann::json valueJson(const Figure& f) {
  switch (f.kind) {
    case Figure::Kind::Money:
    case Figure::Kind::Whole:
    case Figure::Kind::Number:
      return f.number;
    case Figure::Kind::Date:
      return f.date.isSet() ? f.date.iso() : std::string();
    case Figure::Kind::Text:
      return std::string(rtrim(f.text));
    case Figure::Kind::Flag:
      return f.number != 0;
    case Figure::Kind::Phrase:
      return std::string(termKey(f.word));
  }
  return nullptr;
}

nlohmann::json figureJson(const Figure& f) {
  nlohmann::json j{{"key", termKey(f.term)}, {"name", termText(f.term)}, {"value", valueJson(f)}};
  // The value of a phrase is its key, so the wording goes in a separate field. The other kinds
  // have no such field.
  if (f.kind == Figure::Kind::Phrase) j["text"] = termText(f.word);
  return j;
}

// A phrase figure holding Term::None says nothing and is left out of the inputs. Figures of the
// other kinds are shown even when zero, blank or unset, because that too explains a result.
bool shown(const Figure& f) {
  return !(f.kind == Figure::Kind::Phrase && f.word == Term::None);
}

// The level of a concept variable, as a clerk names it.
Term levelTerm(std::string_view level) {
  // No level at all and a level missing from the table are different answers: the first gives
  // LevelNone, the second LevelOther. The match is exact, including case, so "Ag" is found and
  // "AG" is not.
  if (level.empty()) return Term::LevelNone;
  static const std::pair<std::string_view, Term> kLevels[] = {
      {"NM", Term::LevelNM}, {"RS", Term::LevelRS}, {"CT", Term::LevelCT}, {"MT", Term::LevelMT},
      {"RL", Term::LevelRL}, {"HO", Term::LevelHO}, {"No", Term::LevelNo}, {"Ag", Term::LevelAg}};
  for (const auto& [code, term] : kLevels)
    if (level == code) return term;
  return Term::LevelOther;
}

Term policyTerm(std::string_view policy) {
  static const std::pair<std::string_view, Term> kPolicies[] = {
      {"LD001", Term::PolicyLD001}, {"LD002", Term::PolicyLD002}, {"LD003", Term::PolicyLD003},
      {"LD004", Term::PolicyLD004}, {"LD005", Term::PolicyLD005}, {"LD006", Term::PolicyLD006},
      {"LD007", Term::PolicyLD007}, {"LD008", Term::PolicyLD008}, {"LD009", Term::PolicyLD009},
      {"LD015", Term::PolicyLD015}, {"LD016", Term::PolicyLD016}, {"LD017", Term::PolicyLD017}};
  // Trailing blanks and case do not matter for a policy, unlike for a level: "ld001 " is looked up
  // as LD001. An empty or unlisted code falls through to PolicyUnknown.
  const std::string code = upper(rtrim(policy));
  for (const auto& [c, term] : kPolicies)
    if (code == c) return term;
  return Term::PolicyUnknown;
}

// This test splits a step list in two: the variables that were read, and the calculation that used
// them. The inputs of a variable step are read by position: index 1 is the name, 2 the level code
// and 3 the key within that level. Whoever records such a step must keep that order and supply at
// least the name.
bool isVariable(const Step& s) {
  return s.term == Term::ConceptVariable;
}

// The level and key of a concept variable step, as text.
std::string levelText(const Step& s) {
  // Level and key may be missing from the inputs. A short list then reads as an empty level and
  // ends as LevelNone, while a level without a key shows the blank phrase in the key's place.
  // Level RS with key RS1 ends in "(RS / RS1)".
  const std::string level = s.inputs.size() > 2 ? s.inputs[2].text : std::string();
  const std::string key =
      s.inputs.size() > 3 ? std::string(rtrim(s.inputs[3].text)) : std::string();
  if (level.empty()) return text(Term::LevelNone);
  return fmt::format("{} ({} / {})", text(levelTerm(level)), level,
                     key.empty() ? text(Term::Blank) : key);
}

nlohmann::json stepJson(const Step& s) {
  nlohmann::json j{{"key", termKey(s.term)}, {"name", termText(s.term)}};
  if (s.rule != Term::None) j["rule"] = {{"key", termKey(s.rule)}, {"text", termText(s.rule)}};
  // Set before the loop so that the field is an empty array, not absent, when the step has no
  // inputs or none that are shown.
  j["inputs"] = nlohmann::json::array();
  for (const Figure& f : s.inputs)
    if (shown(f)) j["inputs"].push_back(figureJson(f));
  // The result field is present in any case, as null for a step that found nothing, whereas rule,
  // level and from_concept are left out when they do not apply.
  j["result"] = s.hasResult ? figureJson(s.result) : nlohmann::json(nullptr);
  if (isVariable(s)) {
    const std::string level = s.inputs.size() > 2 ? s.inputs[2].text : std::string();
    j["level"] = {
        {"code", level},
        {"key", s.inputs.size() > 3 ? std::string(rtrim(s.inputs[3].text)) : std::string()},
        {"name", termText(levelTerm(level))}};
  }
  if (!s.from.empty()) j["from_concept"] = s.from;
  return j;
}

nlohmann::json stepsJson(const std::vector<Step>& steps) {
  nlohmann::json a = nlohmann::json::array();
  for (const Step& s : steps) a.push_back(stepJson(s));
  return a;
}

// The steps of one line: those before the section's first item, then the
// line's own item.
std::vector<Step> lineSteps(const Section& s, const Derivation::Line& l) {
  // The ranges are half-open. With commonEnd 3, itemBegin 5 and stepsEnd 8, the line gets steps 0
  // to 2 and 5 to 7; steps 3 and 4 belong to an earlier item and are skipped. The indexes must be
  // in ascending order and within the section, or steps would repeat or the iterators run past the
  // end.
  std::vector<Step> steps(s.steps.begin(),
                          s.steps.begin() + static_cast<std::ptrdiff_t>(l.commonEnd));
  steps.insert(steps.end(), s.steps.begin() + static_cast<std::ptrdiff_t>(l.itemBegin),
               s.steps.begin() + static_cast<std::ptrdiff_t>(l.stepsEnd));
  return steps;
}

std::string inputsText(const Step& s) {
  std::string t;
  for (const Figure& f : s.inputs) {
    // Skipped before the separator is added, so a hidden figure leaves no stray "; " behind.
    if (!shown(f)) continue;
    t += (t.empty() ? "" : "; ") + text(f.term) + " " + valueText(f);
  }
  return t;
}

// One step as lines of the worksheet: what it found, from what, by which rule.
void writeStep(std::ostream& out, const Step& s, int number, const std::string& indent) {
  std::string head = fmt::format("{}{}. {}", indent, number, text(s.term));
  if (s.hasResult) {
    // When the result carries the same term as the step, repeating the name would add nothing, so
    // the value follows a colon. Otherwise an arrow and the result's own name come first: "2. A:
    // 30" against "2. A → B 30".
    head += s.result.term == s.term ? ": " : fmt::format(" \u2192 {} ", text(s.result.term));
    head += valueText(s.result);
  }
  if (!s.from.empty()) head += fmt::format("  [{} {}]", text(Term::FromConcept), s.from);
  out << head << "\n";
  const std::string inputs = inputsText(s);
  if (!inputs.empty()) out << indent << "     " << inputs << "\n";
  if (s.rule != Term::None)
    out << indent << "     " << text(Term::Rule) << ": " << text(s.rule) << "\n";
}

void writeVariables(std::ostream& out, const std::vector<Step>& steps, const std::string& indent) {
  bool any = false;
  for (const Step& s : steps) {
    if (!isVariable(s)) continue;
    // The heading waits for the first variable, so a list without variables writes nothing at all.
    if (!any) out << indent << text(Term::ConceptVariables) << "\n";
    any = true;
    std::string name = s.inputs[1].text;
    if (!s.from.empty()) name += fmt::format(" [{}]", s.from);
    out << fmt::format("{}  {:<22} {:<20} {}\n", indent, name, valueText(s.result), levelText(s));
  }
}

void writeCalculation(std::ostream& out, const std::vector<Step>& steps,
                      const std::string& indent) {
  // Counts the calculation steps alone. Variables may lie between them in the list, yet the
  // numbers stay consecutive: variable, step, variable, step is numbered 1 and 2. Zero also means
  // that the heading has not been written yet.
  int n = 0;
  for (const Step& s : steps) {
    if (isVariable(s)) continue;
    if (n == 0) out << indent << text(Term::Calculation) << "\n";
    writeStep(out, s, ++n, indent + "  ");
  }
}

std::string policyText(const Section& s) {
  return fmt::format("{} {}: {}", text(Term::PolicyLabel), s.policy.empty() ? "-" : s.policy,
                     text(policyTerm(s.policy)));
}

// Returns the first section of the kind, or null when the run recorded none, which callers must
// test. It suits the eligibility, header and figures sections; concept sections can be many and
// are looped over instead. The pointer refers into the derivation and must not outlive it.
const Section* sectionOf(const Derivation& d, Kind k) {
  for (const Section& s : d.sections())
    if (s.kind == k) return &s;
  return nullptr;
}

struct Totals {
  double earnings = 0, deductions = 0;
};
// The sums come from the statements built on the settlement outcome, not from the recorded steps.
// Earnings and deductions stay apart, and callers subtract: 5,000,000 earned and 1,200,000
// deducted leave 3,800,000 to pay.
Totals totalsOf(const PayrollNames& names, const SettleOutcome& r) {
  Totals t;
  for (const Statement& s : buildStatements(names, r)) {
    t.earnings += s.earnings;
    t.deductions += s.deductions;
  }
  return t;
}

// Flattens the reasons of the refusals into one list, in their recorded order. It is empty when
// nothing was refused.
std::vector<std::string> refusalReasons(const SettleOutcome& r) {
  std::vector<std::string> reasons;
  for (const Refusal& f : r.refused)
    for (const std::string& t : f.reasons) reasons.push_back(t);
  return reasons;
}
}  // namespace

Explanation explain(const ExplainOptions& o, Runtime* ui) {
  Explanation e;
  // Created before the settlement because settle gets a plain pointer to it. The explanation owns
  // the object, so the record stays valid for the writers after the run.
  e.derivation = std::make_shared<Derivation>();
  SettleOptions s;
  s.database = o.database;
  s.employee = o.employee;
  s.date = o.date;
  // The worksheets state that nothing was written, and the JSON reports dry_run as a constant
  // true. Both statements rest on this line.
  s.dryRun = true;
  s.derivation = e.derivation.get();
  e.outcome = settle(s, ui);
  return e;
}

void writeExplanation(std::ostream& out, const std::string& database, const Explanation& e) {
  // Names are read when the worksheet is written, not during the settlement, and for this one
  // employee only. The derivation must be present and hold its header, since the employee code
  // comes from there.
  const PayrollNames names =
      readNames(database, {std::string(rtrim(e.derivation->header().Empleado))});
  const Derivation& d = *e.derivation;
  const LqeRecord& h = d.header();
  const std::string name = names.name(h.Empleado);
  out << fmt::format("{} \u2014 {} {}{}{}, {} {}\n", text(Term::WorksheetTitle),
                     text(Term::EmployeeLabel), rtrim(h.Empleado), name.empty() ? "" : "  ", name,
                     text(Term::HeaderDated),
                     h.F_Retiro.isSet() ? formatDate(h.F_Retiro) : text(Term::NoDate));
  out << text(Term::NothingWritten) << "\n\n";

  // Written before the refusal test, so that a refused header still shows the steps that led to
  // the refusal.
  if (const Section* s = sectionOf(d, Kind::Eligibility)) {
    out << text(Term::EligibilitySection) << "\n";
    writeCalculation(out, s->steps, "  ");
    out << "\n";
  }
  if (d.refused()) {
    out << text(Term::NotSettled) << ":\n";
    for (const std::string& r : refusalReasons(e.outcome)) out << "  " << r << "\n";
    // A refused header has its reasons in place of the rest: no lines, figures or totals follow.
    return;
  }
  if (const Section* s = sectionOf(d, Kind::Header)) {
    out << text(Term::HeaderSection) << "\n";
    writeCalculation(out, s->steps, "  ");
    out << "\n";
  }
  // Runs on across the concepts, so a concept with two lines takes two numbers and the next
  // concept continues from there.
  int lineNumber = 0;
  for (const Section& s : d.sections()) {
    if (s.kind != Kind::Concept) continue;
    for (const Derivation::Line& l : s.lines) {
      const bool deduction = names.deduction(std::string(rtrim(l.line.conceptCode)));
      out << fmt::format("{} {}  {}  {}  ({})   {} {}\n", text(Term::LineLabel), ++lineNumber,
                         rtrim(l.line.conceptCode), names.description(l.line.conceptCode),
                         text(deduction ? Term::DeductionKind : Term::Earning),
                         text(Term::AmountOfLine), formatAmount(l.line.amount, 0));
      out << "  " << policyText(s) << "\n";
      // Steps common to the section are repeated under each of its lines, so that a line can be
      // followed without looking back at the one before.
      const std::vector<Step> steps = lineSteps(s, l);
      writeVariables(out, steps, "  ");
      writeCalculation(out, steps, "  ");
      out << "\n";
    }
  }
  // A second pass puts the concepts that gave no line after the paid ones. With no line to select
  // by, their whole step list is shown, which explains why nothing was paid. The flag writes the
  // heading once and the closing blank line only if it was needed.
  bool anyUnpaid = false;
  for (const Section& s : d.sections()) {
    if (s.kind != Kind::Concept || !s.lines.empty()) continue;
    if (!anyUnpaid) out << text(Term::ConceptsWithoutLine) << "\n";
    anyUnpaid = true;
    out << fmt::format("  {}  {}  ({})\n", s.concept_, names.description(s.concept_),
                       policyText(s));
    writeVariables(out, s.steps, "    ");
    writeCalculation(out, s.steps, "    ");
  }
  if (anyUnpaid) out << "\n";
  if (!e.outcome.kept.empty()) {
    out << text(Term::KeptSection) << "\n";
    for (const WrittenLine& l : e.outcome.kept)
      out << fmt::format("  {:<4}  {:<40} {:>16}{}\n", rtrim(l.conceptCode),
                         names.description(l.conceptCode), formatAmount(l.amount, 0),
                         names.deduction(std::string(rtrim(l.conceptCode))) ? " -" : "");
    out << "\n";
  }
  if (const Section* s = sectionOf(d, Kind::Figures)) {
    out << text(Term::HeaderFiguresSection) << "\n";
    // Only the results are listed here; the inputs and rules of these steps are not shown.
    for (const Step& st : s->steps)
      out << fmt::format("  {:<40} {:>20}\n", text(st.result.term), valueText(st.result));
    // The net amount below is the difference of the unrounded sums, formatted afterwards.
    const Totals t = totalsOf(names, e.outcome);
    out << fmt::format("  {:<40} {:>20}\n", text(Term::EarningsTotal), formatAmount(t.earnings, 0));
    out << fmt::format("  {:<40} {:>20}\n", text(Term::DeductionsTotal),
                       formatAmount(t.deductions, 0));
    out << fmt::format("  {:<40} {:>20}\n", text(Term::TotalToPay),
                       formatAmount(t.earnings - t.deductions, 0));
  }
}

// A compact form that needs no database: it leaves out the employee's name, the descriptions, the
// eligibility steps, and the unpaid and kept lines. A missing header or figures section gives an
// empty array, so the fields can be read without testing for them.
std::string derivationJson(const Derivation& d) {
  nlohmann::json j;
  j["settled"] = !d.refused();
  const Section* hs = sectionOf(d, Kind::Header);
  j["header"] = {{"steps", hs ? stepsJson(hs->steps) : nlohmann::json::array()}};
  j["lines"] = nlohmann::json::array();
  for (const Section& s : d.sections()) {
    if (s.kind != Kind::Concept) continue;
    for (const Derivation::Line& l : s.lines)
      j["lines"].push_back({{"concept", std::string(rtrim(l.line.conceptCode))},
                            {"amount", l.line.amount},
                            {"position", s.position},
                            {"policy", s.policy},
                            {"policy_name", termText(policyTerm(s.policy))},
                            {"steps", stepsJson(lineSteps(s, l))}});
  }
  j["figures"] = nlohmann::json::array();
  if (const Section* s = sectionOf(d, Kind::Figures))
    for (const Step& st : s->steps) j["figures"].push_back(figureJson(st.result));
  // The indent of -1 puts everything on one line. The replace handler substitutes the Unicode
  // replacement character for bytes that are not valid UTF-8; the default handler would throw on
  // them and lose the whole record.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeExplanationJson(std::ostream& out, const std::string& database, const Explanation& e) {
  const PayrollNames names =
      readNames(database, {std::string(rtrim(e.derivation->header().Empleado))});
  const Derivation& d = *e.derivation;
  const LqeRecord& h = d.header();
  nlohmann::json j;
  j["employee"] = std::string(rtrim(h.Empleado));
  j["name"] = names.name(h.Empleado);
  j["date"] = h.F_Retiro.isSet() ? h.F_Retiro.iso() : "";
  j["reason"] = std::string(rtrim(h.MotRetiro));
  j["dry_run"] = true;
  j["settled"] = !d.refused();
  // There is no early end on refusal here, unlike in the text worksheet. The document keeps the
  // same fields either way, and the reader tells the cases apart by settled and reasons.
  nlohmann::json eligibility{{"settled", !d.refused()}, {"reasons", refusalReasons(e.outcome)}};
  const Section* el = sectionOf(d, Kind::Eligibility);
  eligibility["steps"] = el ? stepsJson(el->steps) : nlohmann::json::array();
  j["eligibility"] = eligibility;
  const Section* hs = sectionOf(d, Kind::Header);
  j["header"] = {{"steps", hs ? stepsJson(hs->steps) : nlohmann::json::array()}};
  j["lines"] = nlohmann::json::array();
  j["unpaid"] = nlohmann::json::array();
  for (const Section& s : d.sections()) {
    if (s.kind != Kind::Concept) continue;
    for (const Derivation::Line& l : s.lines) {
      // Starts from the common JSON form of a line and adds what only the derivation knows:
      // position, policy and steps.
      nlohmann::json line = lineJson(l.line, names);
      line["position"] = s.position;
      line["policy"] = s.policy;
      line["policy_name"] = termText(policyTerm(s.policy));
      line["steps"] = stepsJson(lineSteps(s, l));
      j["lines"].push_back(std::move(line));
    }
    // A concept section goes either to lines, once per line, or to unpaid, once, and never to
    // both.
    if (s.lines.empty())
      j["unpaid"].push_back({{"position", s.position},
                             {"concept", s.concept_},
                             {"description", names.description(s.concept_)},
                             {"policy", s.policy},
                             {"policy_name", termText(policyTerm(s.policy))},
                             {"steps", stepsJson(s.steps)}});
  }
  j["kept"] = nlohmann::json::array();
  for (const WrittenLine& l : e.outcome.kept) j["kept"].push_back(lineJson(l, names));
  j["figures"] = nlohmann::json::array();
  if (const Section* s = sectionOf(d, Kind::Figures))
    for (const Step& st : s->steps) j["figures"].push_back(figureJson(st.result));
  const Totals t = totalsOf(names, e.outcome);
  j["totals"] = {{"earnings", t.earnings},
                 {"deductions", t.deductions},
                 {"net_pay", t.earnings - t.deductions}};
  j["messages"] = nlohmann::json::array();
  // The messages of the run appear in this form alone; the text and HTML worksheets do not print
  // them.
  for (const Message& m : e.outcome.messages) j["messages"].push_back(messageJson(m));
  out << dumpJson(j) << "\n";
}

namespace {
// Added to the page for the classes that the worksheet uses. The break-inside rule keeps the block
// of one line together on a printed page where it fits.
const char* kWorksheetStyle = R"css(
  .line { break-inside: avoid-page; }
  .steps td:first-child { width: 6mm; color: #666; }
  .steps .result { font-weight: bold; white-space: nowrap; text-align: right; }
  .steps .inputs { color: #333; font-size: 8.5pt; }
  .steps .rule { color: #666; font-size: 8pt; font-style: italic; }
  .vars td { font-size: 8.5pt; }
  .amount { float: right; font-weight: bold; }
)css";

void htmlSteps(std::ostream& out, const std::vector<Step>& steps) {
  // Looks ahead for a variable, because the heading and the opening table tag must come before the
  // first row and an empty table is not wanted. The calculation table below is written in any
  // case.
  bool anyVariable = false;
  for (const Step& s : steps) anyVariable = anyVariable || isVariable(s);
  if (anyVariable) {
    out << fmt::format("<h3>{}</h3>\n<table class=\"vars\"><tbody>\n",
                       htmlEscape(text(Term::ConceptVariables)));
    for (const Step& s : steps)
      if (isVariable(s))
        out << fmt::format("<tr><td>{}</td><td>{}</td><td class=\"muted\">{}</td></tr>\n",
                           htmlEscape(s.inputs[1].text), htmlEscape(valueText(s.result)),
                           htmlEscape(levelText(s)));
    out << "</tbody></table>\n";
  }
  out << fmt::format("<h3>{}</h3>\n<table class=\"steps\"><tbody>\n",
                     htmlEscape(text(Term::Calculation)));
  int n = 0;
  for (const Step& s : steps) {
    if (isVariable(s)) continue;
    // From here on detail holds finished HTML and goes into the row as it is. Any text added to it
    // must therefore pass through htmlEscape first, and the tags must not.
    std::string detail = htmlEscape(text(s.term));
    if (!s.from.empty())
      detail += fmt::format(" <span class=\"muted\">[{} {}]</span>",
                            htmlEscape(text(Term::FromConcept)), htmlEscape(s.from));
    const std::string inputs = inputsText(s);
    if (!inputs.empty()) detail += "<div class=\"inputs\">" + htmlEscape(inputs) + "</div>";
    if (s.rule != Term::None)
      detail += "<div class=\"rule\">" + htmlEscape(text(s.rule)) + "</div>";
    // Stays empty for a step without a result, which leaves an empty cell and keeps the columns
    // aligned.
    std::string result;
    if (s.hasResult)
      result = (s.result.term == s.term ? std::string() : htmlEscape(text(s.result.term)) + " ") +
               htmlEscape(valueText(s.result));
    out << fmt::format("<tr><td>{}</td><td>{}</td><td class=\"result\">{}</td></tr>\n", ++n, detail,
                       result);
  }
  out << "</tbody></table>\n";
}
}  // namespace

void writeExplanationHtml(std::ostream& out, const std::string& database, const Explanation& e) {
  const PayrollNames names =
      readNames(database, {std::string(rtrim(e.derivation->header().Empleado))});
  const Derivation& d = *e.derivation;
  const LqeRecord& h = d.header();
  const std::string name = names.name(h.Empleado);
  // The sheet is collected in memory because htmlPage needs the complete body. The output stream
  // gets nothing until the end, so an exception on the way leaves no half-written page.
  std::ostringstream body;
  body << "<section class=\"sheet\">\n";
  body << fmt::format("<h1>{}</h1>\n<div class=\"sub\">{} {}{}{} &middot; {} {}</div>\n",
                      htmlEscape(text(Term::WorksheetTitle)), htmlEscape(text(Term::EmployeeLabel)),
                      htmlEscape(rtrim(h.Empleado)), name.empty() ? "" : " ", htmlEscape(name),
                      htmlEscape(text(Term::HeaderDated)),
                      h.F_Retiro.isSet() ? formatDate(h.F_Retiro) : "&ndash;");
  body << "<p class=\"muted\">" << htmlEscape(text(Term::NothingWritten)) << "</p>\n";
  if (const Section* s = sectionOf(d, Kind::Eligibility)) {
    body << "<h2>" << htmlEscape(text(Term::EligibilitySection)) << "</h2>\n";
    htmlSteps(body, s->steps);
  }
  // A branch instead of the early return of the text form: the foot and the closing tag after it
  // are needed for a refused header as well.
  if (d.refused()) {
    body << "<h2>" << htmlEscape(text(Term::NotSettled)) << "</h2>\n<ul>\n";
    for (const std::string& r : refusalReasons(e.outcome))
      body << "<li>" << htmlEscape(r) << "</li>\n";
    body << "</ul>\n";
  } else {
    if (const Section* s = sectionOf(d, Kind::Header)) {
      body << "<h2>" << htmlEscape(text(Term::HeaderSection)) << "</h2>\n";
      htmlSteps(body, s->steps);
    }
    int lineNumber = 0;
    for (const Section& s : d.sections()) {
      if (s.kind != Kind::Concept) continue;
      for (const Derivation::Line& l : s.lines) {
        const bool deduction = names.deduction(std::string(rtrim(l.line.conceptCode)));
        body << "<div class=\"line\">\n";
        body << fmt::format(
            "<h2>{} {} &middot; {} {} <span class=\"muted\">({})</span><span "
            "class=\"amount\">{}</span></h2>\n",
            htmlEscape(text(Term::LineLabel)), ++lineNumber, htmlEscape(rtrim(l.line.conceptCode)),
            htmlEscape(names.description(l.line.conceptCode)),
            htmlEscape(text(deduction ? Term::DeductionKind : Term::Earning)),
            formatAmount(l.line.amount, 0));
        body << "<div class=\"sub\">" << htmlEscape(policyText(s)) << "</div>\n";
        htmlSteps(body, lineSteps(s, l));
        body << "</div>\n";
      }
    }
    for (const Section& s : d.sections()) {
      // In this form the heading is repeated for each concept without a line and carries its code
      // and description.
      if (s.kind != Kind::Concept || !s.lines.empty()) continue;
      body << fmt::format("<h2 class=\"muted\">{} &middot; {} {}</h2>\n",
                          htmlEscape(text(Term::ConceptsWithoutLine)), htmlEscape(s.concept_),
                          htmlEscape(names.description(s.concept_)));
      body << "<div class=\"sub\">" << htmlEscape(policyText(s)) << "</div>\n";
      htmlSteps(body, s.steps);
    }
    if (!e.outcome.kept.empty()) {
      body << "<h2>" << htmlEscape(text(Term::KeptSection)) << "</h2>\n<table><tbody>\n";
      for (const WrittenLine& l : e.outcome.kept)
        body << fmt::format("<tr><td>{}</td><td>{}</td><td class=\"n\">{}</td></tr>\n",
                            htmlEscape(rtrim(l.conceptCode)),
                            htmlEscape(names.description(l.conceptCode)),
                            formatAmount(l.amount, 0));
      body << "</tbody></table>\n";
    }
    if (const Section* s = sectionOf(d, Kind::Figures)) {
      body << "<h2>" << htmlEscape(text(Term::HeaderFiguresSection)) << "</h2>\n<table><tbody>\n";
      for (const Step& st : s->steps)
        body << fmt::format("<tr><td>{}</td><td class=\"n\">{}</td></tr>\n",
                            htmlEscape(text(st.result.term)), htmlEscape(valueText(st.result)));
      // Computed as in the text and JSON forms, by the same function, so the three show the same
      // totals for one explanation.
      const Totals t = totalsOf(names, e.outcome);
      body << fmt::format("<tr><td>{}</td><td class=\"n\">{}</td></tr>\n",
                          htmlEscape(text(Term::EarningsTotal)), formatAmount(t.earnings, 0));
      body << fmt::format("<tr><td>{}</td><td class=\"n\">{}</td></tr>\n",
                          htmlEscape(text(Term::DeductionsTotal)), formatAmount(t.deductions, 0));
      body << fmt::format("<tr><td><b>{}</b></td><td class=\"n\"><b>{}</b></td></tr>\n",
                          htmlEscape(text(Term::TotalToPay)),
                          formatAmount(t.earnings - t.deductions, 0));
      body << "</tbody></table>\n";
    }
  }
  body << fmt::format("<div class=\"foot\">{} {} {}</div>\n", htmlEscape(text(Term::Printed)),
                      htmlEscape(printedNow()), htmlEscape(text(Term::ByFiniquito)));
  body << "</section>\n";
  out << htmlPage(text(Term::WorksheetTitle), kWorksheetStyle, body.str());
}

}  // namespace finiquito::app

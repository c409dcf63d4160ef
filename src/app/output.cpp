// Settlement outputs: the table shown on a terminal, JSON and CSV.
#include <nlohmann/json.hpp>
#include <fmt/format.h>

#include <ostream>

#include "app/app.hpp"

namespace finiquito::app {

namespace {
const char* iconName(Icon i) {
  switch (i) {
    case Icon::Information: return "information";
    case Icon::Question: return "question";
    case Icon::None: break;
  }
  return "none";
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string r = "\"";
  for (char c : s) {
    if (c == '"') r += "\"\"";
    else r.push_back(c);
  }
  return r + "\"";
}
}  // namespace

void writeTable(std::ostream& out, const std::string&, const SettleOutcome& r) {
  out << fmt::format("{:<20} {:<10} {:<4} {:>15} {:>15} {:>9} {:>10}  {}\n", "employee", "date",
                     "cpt", "base", "amount", "rate", "quantity", "note");
  for (const WrittenLine& l : r.lines)
    out << fmt::format("{:<20} {:<10} {:<4} {:>15.2f} {:>15.0f} {:>9.2f} {:>10.2f}  {}\n", l.employee,
                       l.date.iso(), l.conceptCode, l.base, l.amount, l.rate, l.quantity, l.note);
  out << fmt::format("{} header(s) settled, {} line(s) written\n", r.headers.size(), r.lines.size());
}

void writeJson(std::ostream& out, const SettleOutcome& r) {
  nlohmann::json j;
  j["messages"] = nlohmann::json::array();
  for (const Message& m : r.messages)
    j["messages"].push_back({{"text", m.text}, {"caption", m.caption}, {"icon", iconName(m.icon)}});
  j["lines"] = nlohmann::json::array();
  for (const WrittenLine& l : r.lines)
    j["lines"].push_back({{"employee", l.employee},
                          {"date", l.date.iso()},
                          {"concept", l.conceptCode},
                          {"base", l.base},
                          {"amount", l.amount},
                          {"rate", l.rate},
                          {"quantity", l.quantity},
                          {"note", l.note}});
  out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

void writeCsv(std::ostream& out, const std::string&, const SettleOutcome& r) {
  out << "employee,date,concept,base,amount,rate,quantity,note\n";
  for (const WrittenLine& l : r.lines)
    out << fmt::format("{},{},{},{:.2f},{:.0f},{:.2f},{:.2f},{}\n", csvField(l.employee), l.date.iso(),
                       csvField(l.conceptCode), l.base, l.amount, l.rate, l.quantity, csvField(l.note));
}

}  // namespace finiquito::app

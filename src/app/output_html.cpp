// Printable statements: one self-contained HTML page (no scripts, fonts or
// images from elsewhere) with one statement per settled employee, each
// starting on a new sheet when printed. The layout fits both A4 and letter:
// the page size is left to the printer and the content keeps within the
// narrower width of the two.
#include <fmt/format.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "app/app.hpp"
#include "app/render.hpp"
#include "finiquito/error.hpp"
#include "finiquito/text.hpp"

namespace finiquito::app {

namespace {
std::string esc(std::string_view s) {
  return htmlEscape(s);
}

std::string dateOr(DayNumber d) { return d.isSet() ? d.iso() : "&ndash;"; }

const char* kStyle = R"css(
  * { box-sizing: border-box; }
  body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 10pt; color: #111;
         margin: 0; background: #eee; }
  .sheet { background: #fff; width: 190mm; margin: 10mm auto; padding: 12mm 12mm 10mm; }
  h1 { font-size: 15pt; margin: 0 0 1mm; }
  .sub { color: #555; margin-bottom: 5mm; }
  table { border-collapse: collapse; width: 100%; }
  .facts td { padding: 1mm 2mm 1mm 0; vertical-align: top; }
  .facts td.k { color: #555; width: 33mm; }
  .lines { margin-top: 5mm; }
  .lines th { text-align: left; border-bottom: 1.5pt solid #111; padding: 1.5mm 2mm; font-size: 9pt; }
  .lines td { border-bottom: 0.5pt solid #bbb; padding: 1.5mm 2mm; }
  .lines .n { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
  .lines tr.ded td { color: #7a1d1d; }
  .lines tfoot td { border-bottom: none; font-weight: bold; }
  .lines tfoot tr.total td { border-top: 1.5pt solid #111; font-size: 11pt; }
  .note { color: #555; font-size: 8.5pt; }
  .hand { font-style: italic; }
  .mark { color: #555; font-size: 8.5pt; font-style: normal; }
  .summary td { padding: 1mm 2mm 1mm 0; }
  .summary td.n { text-align: right; font-variant-numeric: tabular-nums; }
  .sign { margin-top: 22mm; display: flex; gap: 20mm; }
  .sign div { flex: 1; border-top: 0.75pt solid #111; padding-top: 1.5mm; color: #555; }
  .foot { margin-top: 8mm; color: #777; font-size: 8pt; }
  @page { margin: 12mm; }
  @media print {
    body { background: #fff; }
    .sheet { width: auto; margin: 0; padding: 0; break-after: page; page-break-after: always; }
    .sheet:last-child { break-after: auto; page-break-after: auto; }
    tr { break-inside: avoid; page-break-inside: avoid; }
  }
)css";

void writeStatement(std::ostream& out, const Statement& s, const std::string& printed) {
  const LqeRecord& h = s.header;
  out << "<section class=\"sheet\">\n";
  out << "<h1>Final settlement statement</h1>\n";
  out << fmt::format("<div class=\"sub\">Employee {}{}{}</div>\n", esc(rtrim(h.Empleado)),
                     s.name.empty() ? "" : " &middot; ", esc(s.name));
  out << "<table class=\"facts\">\n";
  out << fmt::format(
      "<tr><td class=\"k\">Hired</td><td>{}</td><td class=\"k\">Terminated</td><td>{}</td></tr>\n",
      dateOr(h.F_Ingreso), dateOr(h.F_Retiro));
  out << fmt::format(
      "<tr><td class=\"k\">Termination reason</td><td>{}</td><td class=\"k\">Last payroll paid</td><td>{}</td></tr>\n",
      isBlank(h.MotRetiro) ? "&ndash;" : esc(rtrim(h.MotRetiro)), dateOr(h.Fecha_Ult_Pago));
  if (s.hasHeader) {
    out << fmt::format(
        "<tr><td class=\"k\">Days of service</td><td>{}</td><td class=\"k\">Monthly salary base</td><td>{}</td></tr>\n",
        formatAmount(h.DiasServicio, 0), formatAmount(h.SalarioBase, 2));
    out << fmt::format(
        "<tr><td class=\"k\">Severance</td><td>{} for {} days</td><td class=\"k\">Severance already paid</td><td>{}</td></tr>\n",
        formatAmount(h.ValorCes, 0), h.DiasCes, formatAmount(h.PagosCes, 0));
    out << fmt::format(
        "<tr><td class=\"k\">Net severance</td><td>{}</td><td class=\"k\">Interest on severance</td><td>{} ({}%)</td></tr>\n",
        formatAmount(h.CesNeto, 0), formatAmount(h.ValorInteres, 0), formatAmount(h.PorInteres, 2));
  }
  out << "</table>\n";
  out << "<table class=\"lines\">\n<thead><tr><th>Concept</th><th>Description</th><th class=\"n\">Base</th>"
         "<th class=\"n\">Quantity</th><th class=\"n\">Rate</th><th class=\"n\">Earnings</th>"
         "<th class=\"n\">Deductions</th></tr></thead>\n<tbody>\n";
  for (const StatementLine& sl : s.lines) {
    const WrittenLine& l = sl.line;
    std::string amount = formatAmount(l.amount, 0);
    std::string classes = std::string(sl.deduction ? "ded" : "") +
                          (sl.byHand ? (sl.deduction ? " hand" : "hand") : "");
    out << fmt::format(
        "<tr{}><td>{}</td><td>{}{}{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td><td "
        "class=\"n\">{}</td>"
        "<td class=\"n\">{}</td><td class=\"n\">{}</td></tr>\n",
        classes.empty() ? "" : " class=\"" + classes + "\"", esc(rtrim(l.conceptCode)),
        esc(sl.description),
        l.note.empty() ? "" : " <span class=\"note\">" + esc(l.note) + "</span>",
        sl.byHand ? " <span class=\"mark\">(entered by hand)</span>" : "", formatAmount(l.base, 2),
        formatAmount(l.quantity, 2), formatAmount(l.rate, 2), sl.deduction ? "" : amount,
        sl.deduction ? amount : "");
  }
  if (s.lines.empty()) out << "<tr><td colspan=\"7\">No settlement lines.</td></tr>\n";
  bool byHand = false;
  for (const StatementLine& sl : s.lines) byHand = byHand || sl.byHand;
  if (byHand)
    out << "<tr><td colspan=\"7\" class=\"note\">Lines in italics were entered by hand and are "
           "kept by the "
           "settlement.</td></tr>\n";
  out << "</tbody>\n<tfoot>\n";
  out << fmt::format("<tr><td colspan=\"5\">Totals</td><td class=\"n\">{}</td><td class=\"n\">{}</td></tr>\n",
                     formatAmount(s.earnings, 0), formatAmount(s.deductions, 0));
  out << fmt::format("<tr class=\"total\"><td colspan=\"5\">Total to pay</td><td class=\"n\" colspan=\"2\">{}</td></tr>\n",
                     formatAmount(s.earnings - s.deductions, 0));
  out << "</tfoot>\n</table>\n";
  out << "<div class=\"sign\"><div>For the employer</div><div>Received by the employee</div></div>\n";
  out << fmt::format("<div class=\"foot\">Printed {} by finiquito.</div>\n", esc(printed));
  out << "</section>\n";
}

void writeSummarySheet(std::ostream& out, const Summary& s, const std::string& printed) {
  out << "<section class=\"sheet summary-sheet\">\n<h1>Summary of the run</h1>\n";
  if (s.dryRun) out << "<div class=\"sub\">Dry run: nothing was written.</div>\n";
  out << "<table class=\"summary\">\n";
  auto row = [&](const char* k, const std::string& v) {
    out << fmt::format("<tr><td>{}</td><td class=\"n\">{}</td></tr>\n", k, esc(v));
  };
  row("Headers settled", std::to_string(s.settled));
  row("Headers refused", std::to_string(s.refused.size()));
  row(s.dryRun ? "Lines that would be written" : "Lines written", std::to_string(s.linesWritten));
  if (s.linesKept > 0) row("Lines entered by hand", std::to_string(s.linesKept));
  row("Earnings", formatAmount(s.earnings, 0));
  row("Deductions", formatAmount(s.deductions, 0));
  row("Net pay", formatAmount(s.earnings - s.deductions, 0));
  out << "</table>\n";
  if (!s.refused.empty()) {
    out << "<table class=\"lines\">\n<thead><tr><th>Employee</th><th>Terminated</th><th>Refused "
           "because</th></tr></thead>\n<tbody>\n";
    for (const Refusal& r : s.refused) {
      std::string why;
      for (const std::string& t : r.reasons) why += (why.empty() ? "" : "; ") + t;
      out << fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                         esc(rtrim(r.header.Empleado)), dateOr(r.header.F_Retiro), esc(why));
    }
    out << "</tbody>\n</table>\n";
  }
  out << fmt::format("<div class=\"foot\">Printed {} by finiquito.</div>\n", esc(printed));
  out << "</section>\n";
}
}  // namespace

void writeHtml(const std::string& file, const std::string& database, const SettleOutcome& r) {
  const std::vector<Statement> statements = buildStatements(database, r);
  const std::string printed = printedAt();

  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Final settlement statements</title>\n<style>"
      << kStyle << "</style>\n</head>\n<body>\n";
  for (const Statement& s : statements) writeStatement(out, s, printed);
  if (statements.empty() && !r.global)
    out << "<section class=\"sheet\"><h1>Final settlement statements</h1><p>No employee was settled.</p></section>\n";
  if (r.global) writeSummarySheet(out, summarize(statements, r), printed);
  out << "</body>\n</html>\n";
  writeFile(file, out.str());
}

}  // namespace finiquito::app

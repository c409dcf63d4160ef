// Printable statements: one self-contained HTML page (no scripts, fonts or
// images from elsewhere) with one statement per settled employee, each
// starting on a new sheet when printed. The layout fits both A4 and letter:
// the page size is left to the printer and the content keeps within the
// narrower width of the two.
#include <fmt/format.h>

#include <ctime>
#include <ostream>

#include "app/app.hpp"
#include "app/render.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"

namespace finiquito::app {

namespace {
// Turns the result of a settlement run into one HTML page written straight to a stream. writeHtml
// first gathers the statements, the company and the print time, then writes the page head with its
// style sheet, one section per statement and, for a global run, a summary section. The helpers
// share no state but the stream and append to it in document order, so what one step opens must be
// closed before the next section starts. Free text goes through esc once, as it is written, while
// dateOr and fact return finished HTML that must not be escaped again.
std::string esc(std::string_view s) {
  return htmlEscape(s);
}

// The result is HTML, not plain text: an unset date becomes an entity. Callers insert it as it is,
// since escaping it would show the letters of the entity instead of a dash.
std::string dateOr(DayNumber d) {
  return d.isSet() ? formatDate(d) : "&ndash;";
}

// The class names here are the ones the functions below write, so renaming one means changing both
// places. On screen a sheet is a fixed 190mm card; in print it takes the width of the page and
// forces a break after itself, except the last, which would otherwise eject an empty sheet. The
// running heading row is hidden on screen and shown only in print. The text is streamed with <<,
// not used as a fmt format string, which would need each brace doubled.
const char* kStyle = R"css(
  * { box-sizing: border-box; }
  body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 10pt; color: #111;
         margin: 0; background: #eee; }
  .sheet { background: #fff; width: 190mm; margin: 10mm auto; padding: 12mm 12mm 10mm; }
  .company { border-bottom: 0.75pt solid #111; padding-bottom: 2mm; margin-bottom: 4mm; }
  .company .name { font-size: 12pt; font-weight: bold; }
  .company div { color: #333; }
  h1 { font-size: 15pt; margin: 0 0 1mm; }
  .sub { color: #555; margin-bottom: 5mm; }
  .draft { color: #b00; font-weight: bold; letter-spacing: 0.05em; margin-bottom: 2mm; }
  .approved { color: #555; margin-bottom: 2mm; }
  table { border-collapse: collapse; width: 100%; }
  .facts td { padding: 1mm 2mm 1mm 0; vertical-align: top; }
  .facts td.k { color: #555; width: 33mm; }
  .lines { margin-top: 5mm; }
  .lines th { text-align: left; border-bottom: 1.5pt solid #111; padding: 1.5mm 2mm; font-size: 9pt; }
  .lines tr.running th { display: none; border-bottom: none; font-weight: normal; color: #555; font-size: 8pt; }
  .lines td { border-bottom: 0.5pt solid #bbb; padding: 1.5mm 2mm; }
  .n { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
  .lines tr.ded td { color: #7a1d1d; }
  .lines tbody.totals { break-inside: avoid; page-break-inside: avoid; }
  .lines tbody.totals td { border-bottom: none; font-weight: bold; }
  .lines tbody.totals tr.total td { border-top: 1.5pt solid #111; font-size: 11pt; }
  .words { margin: 3mm 0 0; font-style: italic; }
  .note { color: #555; font-size: 8.5pt; }
  .hand { font-style: italic; }
  .mark { color: #555; font-size: 8.5pt; font-style: normal; }
  .summary td { padding: 1mm 2mm 1mm 0; }
  .summary td.n { text-align: right; font-variant-numeric: tabular-nums; }
  .approval { margin-top: 18mm; display: flex; gap: 8mm; break-inside: avoid; page-break-inside: avoid; }
  .approval div.box { flex: 1; border-top: 0.75pt solid #111; padding-top: 1.5mm; }
  .approval .role { font-weight: bold; }
  .approval .field { color: #555; margin-top: 1.5mm; }
  .foot { margin-top: 8mm; color: #777; font-size: 8pt; }
  @page { margin: 12mm; }
  @media print {
    body { background: #fff; }
    .sheet { width: auto; margin: 0; padding: 0; break-after: page; page-break-after: always; }
    .sheet:last-child { break-after: auto; page-break-after: auto; }
    tr { break-inside: avoid; page-break-inside: avoid; }
    .lines thead { display: table-header-group; }
    .lines tr.running th { display: table-cell; }
  }
)css";

// Writes nothing at all for an empty company, so no bare ruled line is left at the top of the
// sheet. Each part that is missing is left out with its own div.
void writeCompany(std::ostream& out, const Company& c) {
  if (c.empty()) return;
  out << "<header class=\"company\">\n";
  if (!c.name.empty()) out << "<div class=\"name\">" << esc(c.name) << "</div>\n";
  if (!c.taxId.empty()) out << "<div>" << esc(trf("Tax id {}", c.taxId)) << "</div>\n";
  // Address and city share one line, and the dot stands between them only when both are there: a
  // city alone is printed without a leading dot. The dot is given as UTF-8 bytes, not as an
  // entity, because the joined text is escaped as a whole below.
  std::string place = c.address;
  if (!c.city.empty()) place += (place.empty() ? "" : " \xC2\xB7 ") + c.city;
  if (!place.empty()) out << "<div>" << esc(place) << "</div>\n";
  out << "</header>\n";
}

// `label` is an English text of the catalogue.
std::string fact(const char* label, const std::string& value) {
  // The label is translated and escaped here, but the value goes in untouched. That lets a caller
  // pass the dash entity, and it leaves the escaping of free text to the caller.
  return fmt::format("<td class=\"k\">{}</td><td>{}</td>", esc(tr(label)), value);
}

// Writes one complete section, from the company down to the foot. The print time is passed in so
// that all sheets of a run show the same one.
void writeStatement(std::ostream& out, const Statement& s, const Company& company,
                    const std::string& printed) {
  const LqeRecord& h = s.header;
  const std::string code(rtrim(h.Empleado));
  out << "<section class=\"sheet\">\n";
  writeCompany(out, company);
  out << "<h1>" << esc(tr("Final settlement statement")) << "</h1>\n";
  // An empty approval text leaves the banner out. Otherwise draft() picks the class, and with it
  // the bold red or the plain grey look.
  if (const std::string a = s.approvalText(); !a.empty())
    out << "<div class=\"" << (s.draft() ? "draft" : "approved") << "\">" << esc(a) << "</div>\n";
  out << "<div class=\"sub\">" << esc(trf("Employee {}", code))
      << (s.name.empty() ? "" : " &middot; ") << esc(s.name);
  if (!s.document.empty()) out << " &middot; " << esc(trf("Identity document {}", s.document));
  out << "</div>\n";
  out << "<table class=\"facts\">\n";
  out << "<tr>" << fact(N_("Hired"), dateOr(h.F_Ingreso))
      << fact(N_("Terminated"), dateOr(h.F_Retiro)) << "</tr>\n";
  // The dash is already HTML while the reason is free text, so only the second branch is escaped.
  out << "<tr>"
      << fact(N_("Termination reason"), isBlank(h.MotRetiro) ? "&ndash;" : esc(rtrim(h.MotRetiro)))
      << fact(N_("Last payroll paid"), dateOr(h.Fecha_Ult_Pago)) << "</tr>\n";
  // The two rows above appear on every statement. The figures below are read from the header
  // record too, but are shown only when the statement says it has one; without it the facts end
  // after four entries.
  if (s.hasHeader) {
    out << "<tr>" << fact(N_("Days of service"), formatAmount(h.DiasServicio, 0))
        << fact(N_("Monthly salary base"), formatAmount(h.SalarioBase, 2)) << "</tr>\n";
    // The sentence is escaped after the figures are put in, so the translated text and its values
    // are covered by a single call.
    out << "<tr>"
        << fact(N_("Severance"), esc(trf("{} for {} days", formatAmount(h.ValorCes, 0), h.DiasCes)))
        << fact(N_("Severance already paid"), formatAmount(h.PagosCes, 0)) << "</tr>\n";
    out << "<tr>" << fact(N_("Net severance"), formatAmount(h.CesNeto, 0))
        << fact(N_("Interest on severance"),
                fmt::format("{} ({}%)", formatAmount(h.ValorInteres, 0),
                            formatAmount(h.PorInteres, 2)))
        << "</tr>\n";
  }
  out << "</table>\n";
  // The first heading row names the employee on every printed page the
  // lines run over; the totals come once, after the last line (a table
  // foot would repeat them on every page).
  out << "<table class=\"lines\">\n<thead>\n";
  out << "<tr class=\"running\"><th colspan=\"7\">"
      << esc(trf("Final settlement statement of {} (employee {})", s.name.empty() ? code : s.name,
                 code))
      << "</th></tr>\n";
  // Seven columns, a number the rest of the table relies on: the full-width rows span 7, and the
  // totals rows add up to it as 5 + 1 + 1 and 5 + 2. Adding a column means changing all of them.
  out << fmt::format(
      "<tr><th>{}</th><th>{}</th><th class=\"n\">{}</th><th class=\"n\">{}</th><th "
      "class=\"n\">{}</th>"
      "<th class=\"n\">{}</th><th class=\"n\">{}</th></tr>\n</thead>\n<tbody>\n",
      esc(tr("Concept")), esc(tr("Description")), esc(tr("Base")), esc(tr("Quantity")),
      esc(tr("Rate")), esc(tr("Earnings")), esc(tr("Deductions")));
  // Set by the first line entered by hand and never cleared, so the explanation under the lines
  // appears once however many such lines there are.
  bool byHand = false;
  for (const StatementLine& sl : s.lines) {
    const WrittenLine& l = sl.line;
    // Formatted once and placed in one of the last two cells, depending on whether the line is a
    // deduction; the other cell stays empty.
    std::string amount = formatAmount(l.amount, 0);
    // A line entered by hand is marked: it is kept by the settlement, not written by it.
    const std::string classes = std::string(sl.deduction ? "ded" : "") +
                                (sl.deduction && sl.byHand ? " " : "") + (sl.byHand ? "hand" : "");
    byHand = byHand || sl.byHand;
    // The class attribute is left out when there is nothing to say. A deduction entered by hand
    // gets "ded hand", a plain earning entered by hand gets "hand", and an ordinary earning gets a
    // bare tr. The note and the mark carry their own leading space, so a description without them
    // has no trailing one.
    out << fmt::format(
        "<tr{}><td>{}</td><td>{}{}{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td><td "
        "class=\"n\">{}</td>"
        "<td class=\"n\">{}</td><td class=\"n\">{}</td></tr>\n",
        classes.empty() ? "" : " class=\"" + classes + "\"", esc(rtrim(l.conceptCode)),
        esc(sl.description),
        l.note.empty() ? "" : " <span class=\"note\">" + esc(l.note) + "</span>",
        sl.byHand ? " <span class=\"mark\">(" + esc(tr("entered by hand")) + ")</span>" : "",
        formatAmount(l.base, 2), formatAmount(l.quantity, 2), formatAmount(l.rate, 2),
        sl.deduction ? "" : amount, sl.deduction ? amount : "");
  }
  if (s.lines.empty())
    out << "<tr><td colspan=\"7\">" << esc(tr("No settlement lines.")) << "</td></tr>\n";
  if (byHand)
    out << "<tr><td colspan=\"7\" class=\"note\">"
        << esc(tr("Lines in italics were entered by hand and are kept by the settlement."))
        << "</td></tr>\n";
  // The totals get a table body of their own because the style sheet forbids a page break inside
  // it. In the body of the lines, the two rows could end up on different sheets.
  out << "</tbody>\n<tbody class=\"totals\">\n";
  out << fmt::format(
      "<tr><td colspan=\"5\">{}</td><td class=\"n\">{}</td><td class=\"n\">{}</td></tr>\n",
      esc(tr("Totals")), formatAmount(s.earnings, 0), formatAmount(s.deductions, 0));
  // The net amount is worked out here from the two sums: earnings of 1500 and deductions of 200
  // give 1300. Nothing holds it at zero, so deductions above the earnings show as a negative
  // total.
  out << fmt::format(
      "<tr class=\"total\"><td colspan=\"5\">{}</td><td class=\"n\" colspan=\"2\">{}</td></tr>\n",
      esc(tr("Total to pay")), formatAmount(s.earnings - s.deductions, 0));
  out << "</tbody>\n</table>\n";
  // May come back empty, and then the paragraph is left out.
  const std::string words = netInWords(s, company);
  if (!words.empty()) out << "<p class=\"words\">" << esc(words) << "</p>\n";
  // A line to write on by hand, used wherever the statement has no value to print.
  const std::string blank = "______________________";
  out << "<div class=\"approval\">\n";
  out << "<div class=\"box\"><div class=\"role\">" << esc(tr("Prepared by"))
      << "</div><div class=\"field\">" << esc(tr("Name")) << ": " << blank << "</div></div>\n";
  // With an approval the box shows who gave it and when. Without one it shows a blank for the name
  // and no date field.
  out << "<div class=\"box\"><div class=\"role\">" << esc(tr("Approved by"))
      << "</div><div class=\"field\">" << esc(tr("Name")) << ": "
      << (s.approval ? esc(s.approval->by) : blank) << "</div>";
  if (s.approval)
    out << "<div class=\"field\">" << esc(tr("Date")) << ": " << esc(s.approval->time) << "</div>";
  out << "</div>\n";
  // Name and document are filled in when known, but the date is always left blank, to be written
  // when the statement is received.
  out << "<div class=\"box\"><div class=\"role\">" << esc(tr("Received by"))
      << "</div><div class=\"field\">" << esc(tr("Name")) << ": "
      << (s.name.empty() ? blank : esc(s.name)) << "</div><div class=\"field\">"
      << esc(tr("Identity document")) << ": " << (s.document.empty() ? blank : esc(s.document))
      << "</div><div class=\"field\">" << esc(tr("Date")) << ": " << blank << "</div></div>\n";
  out << "</div>\n";
  out << "<div class=\"foot\">" << esc(trf("Printed {} by finiquito.", printed)) << "</div>\n";
  out << "</section>\n";
}

// The last sheet of a "Global" run: what the run did, in figures.
void writeSummarySheet(std::ostream& out, const Summary& s, const std::string& printed) {
  out << "<section class=\"sheet summary-sheet\">\n<h1>" << esc(tr("Summary of the run"))
      << "</h1>\n";
  if (s.dryRun)
    out << "<div class=\"sub\">" << esc(tr("Dry run: nothing was written.")) << "</div>\n";
  out << "<table class=\"summary\">\n";
  // Unlike fact, this escapes the value as well, so callers pass plain text and must not pass
  // entities.
  auto row = [&](const char* label, const std::string& value) {
    out << fmt::format("<tr><td>{}</td><td class=\"n\">{}</td></tr>\n", esc(tr(label)), esc(value));
  };
  row(N_("Headers settled"), std::to_string(s.settled));
  row(N_("Headers refused"), std::to_string(s.refused.size()));
  row(N_("Headers not settled for their data"), std::to_string(s.errors.size()));
  // A dry run changes only the label; the count is taken from the same field.
  row(s.dryRun ? N_("Lines that would be written") : N_("Lines written"),
      std::to_string(s.linesWritten));
  // Shown only when there are such lines, so most of the table keeps its fixed set of rows.
  if (s.linesKept > 0) row(N_("Lines entered by hand"), std::to_string(s.linesKept));
  row(N_("Earnings"), formatAmount(s.earnings, 0));
  row(N_("Deductions"), formatAmount(s.deductions, 0));
  row(N_("Net pay"), formatAmount(s.earnings - s.deductions, 0));
  out << "</table>\n";
  if (!s.refused.empty()) {
    out << fmt::format(
        "<table "
        "class=\"lines\">\n<thead><tr><th>{}</th><th>{}</th><th>{}</th></tr></thead>\n<tbody>\n",
        esc(tr("Employee")), esc(tr("Terminated")), esc(tr("Refused because")));
    for (const Refusal& r : s.refused) {
      std::string why;
      // Joins the reasons with "; " between them and none at the ends: "A" and "B" give "A; B".
      // The joined text is escaped afterwards in one go.
      for (const std::string& t : r.reasons) why += (why.empty() ? "" : "; ") + t;
      out << fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                         esc(rtrim(r.header.Empleado)), dateOr(r.header.F_Retiro), esc(why));
    }
    out << "</tbody>\n</table>\n";
  }
  // Employees whose data stopped the settlement are listed apart from the refused ones, one line
  // of text each; with no errors the table is left out.
  if (!s.errors.empty()) {
    out << fmt::format("<table class=\"lines\">\n<thead><tr><th>{}</th></tr></thead>\n<tbody>\n",
                       esc(tr("Not settled for their data")));
    for (const EmployeeError& e : s.errors)
      out << "<tr><td>" << esc(errorLine(e)) << "</td></tr>\n";
    out << "</tbody>\n</table>\n";
  }
  out << "<div class=\"foot\">" << esc(trf("Printed {} by finiquito.", printed)) << "</div>\n";
  out << "</section>\n";
}
}  // namespace

// The three reads come before the first write, so if one of them throws, nothing of the page has
// reached the stream.
void writeHtml(std::ostream& out, const std::string& database, const SettleOutcome& r) {
  const std::vector<Statement> statements = buildStatements(database, r);
  const Company company = readCompany(database);
  const std::string printed = printedNow();

  out << "<!DOCTYPE html>\n<html lang=\"" << languageCode(currentLanguage())
      << "\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
      << esc(tr("Final settlement statements")) << "</title>\n<style>" << kStyle
      << "</style>\n</head>\n<body>\n";
  for (const Statement& s : statements) writeStatement(out, s, company, printed);
  // A global run that settled nobody needs no such notice, since its summary sheet already gives
  // the counts. For other runs this keeps the page from being empty.
  if (statements.empty() && !r.global)
    out << "<section class=\"sheet\"><h1>" << esc(tr("Final settlement statements")) << "</h1><p>"
        << esc(tr("No employee was settled.")) << "</p></section>\n";
  // The summary is built from the same statements that were just written, together with the
  // outcome, and comes last in the body.
  if (r.global) writeSummarySheet(out, summarize(statements, r), printed);
  out << "</body>\n</html>\n";
}

}  // namespace finiquito::app

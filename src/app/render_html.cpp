// The pieces of the printable pages that every output shares.
#include <fmt/format.h>

#include "app/render.hpp"
#include "i18n/translate.hpp"

namespace finiquito::app {

// One pass over the input, so the ampersand of a replacement is not replaced again: R&D becomes
// R&amp;D. Text already escaped would be escaped twice, so call it once.
std::string htmlEscape(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      // Both kinds of quote are replaced, so the result also fits inside a quoted attribute.
      case '\'':
        r += "&#39;";
        break;
      default:
        // The bytes of a multi-byte UTF-8 character all land here and pass unchanged.
        r.push_back(c);
    }
  }
  return r;
}

namespace {
// On screen a sheet is a page-wide box; in print each starts a new page, except that the last one
// forces no break after it, which would add an empty page.
const char* kBaseStyle = R"css(
  * { box-sizing: border-box; }
  body { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 9.5pt; color: #111;
         margin: 0; background: #eee; }
  .sheet { background: #fff; width: 190mm; margin: 10mm auto; padding: 12mm 12mm 10mm; }
  h1 { font-size: 15pt; margin: 0 0 1mm; }
  h2 { font-size: 11.5pt; margin: 6mm 0 2mm; border-bottom: 1pt solid #111; padding-bottom: 1mm; }
  h3 { font-size: 10pt; margin: 4mm 0 1mm; }
  .sub { color: #555; margin-bottom: 4mm; }
  table { border-collapse: collapse; width: 100%; }
  th { text-align: left; border-bottom: 1pt solid #111; padding: 1mm 2mm; font-size: 8.5pt; }
  td { border-bottom: 0.5pt solid #ccc; padding: 1mm 2mm; vertical-align: top; }
  td.n, th.n { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }
  .muted { color: #666; }
  .foot { margin-top: 8mm; color: #777; font-size: 8pt; }
  @page { margin: 12mm; }
  @media print {
    body { background: #fff; }
    .sheet { width: auto; margin: 0; padding: 0; break-after: page; page-break-after: always; }
    .sheet:last-child { break-after: auto; page-break-after: auto; }
    tr { break-inside: avoid; page-break-inside: avoid; }
  }
)css";
}  // namespace

// Only the title is escaped here; extraStyle and body go in as they are, so the caller must have
// escaped the texts in them.
std::string htmlPage(std::string_view title, std::string_view extraStyle, std::string_view body) {
  std::string page =
      std::string("<!DOCTYPE html>\n<html lang=\"") + languageCode(currentLanguage()) +
      "\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  page += htmlEscape(title);
  page += "</title>\n<style>";
  page += kBaseStyle;
  // After the base style, so that a rule of equal weight in it wins.
  page += extraStyle;
  page += "</style>\n</head>\n<body>\n";
  page += body;
  page += "</body>\n</html>\n";
  return page;
}
}  // namespace finiquito::app

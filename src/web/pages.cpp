/*
 * Builds the HTML of the web pages from the embedded assets, in the current language. renderPage
 * and renderMessagePage pick a body and hand it to layout, which puts it into layout.html; fill
 * does the substitution at both levels. kPageTexts serves the other two functions: pageTextsJson
 * gives its translations as JSON, and untranslatedPageTexts lists the marked texts absent from it.
 * A text newly marked in a page or script therefore has to be added to that list too, while fill
 * itself translates whatever a page marks.
 */
#include "web/pages.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string_view>

#include "app/render.hpp"
#include "i18n/translate.hpp"
#include "web/assets.hpp"
#include "web/server.hpp"

namespace finiquito::web {

namespace {

// Every text the pages and their script show, as marked in them: {{t:TEXT}}
// in a page, t('TEXT') in the script. The English text is the key of its
// translation.
const char* const kPageTexts[] = {
    N_("Skip to the content"),
    N_("Main menu"),
    N_("Payroll"),
    N_("Headers"),
    N_("Global run"),
    N_("Liabilities"),
    N_("Import"),
    N_("Read-only"),
    N_("Messages"),
    N_("Close"),
    N_("Employee"),
    N_("Settlement headers"),
    N_("Termination date"),
    N_("Reason"),
    N_("Status"),
    N_("State"),
    N_("Show"),
    N_("Settlement"),
    N_("Preview (dry run)"),
    N_("Settle"),
    N_("The lines of the settlement, as the run works them out; open a line for its worksheet"),
    N_("Concept"),
    N_("Description"),
    N_("Base"),
    N_("Quantity"),
    N_("Rate"),
    N_("Amount"),
    N_("Worksheet"),
    N_("Stored settlement"),
    N_("This header has not been settled."),
    N_("Note"),
    N_("Approval and history"),
    N_("Approved by"),
    N_("Approve"),
    N_("Reason for reopening"),
    N_("Reopened by"),
    N_("Reopen"),
    N_("Verify"),
    N_("Action"),
    N_("When"),
    N_("Who"),
    N_("Total to pay"),
    N_("Statement"),
    N_("Open the statement"),
    N_("Statement as PDF"),
    N_("What if"),
    N_("Compare"),
    N_("Search by code or name"),
    N_("Search"),
    N_("Name"),
    N_("Would it be settled?"),
    N_("Pages"),
    N_("Previous page"),
    N_("Next page"),
    N_("Load a CSV file into a table: every row or none. The first row names the columns."),
    N_("Table"),
    N_("CSV file"),
    N_("Rows"),
    N_("Add the rows"),
    N_("Empty the table first"),
    N_("Replace the rows whose key is in the file, add the others"),
    N_("Delimiter"),
    N_("tab"),
    N_("Encoding"),
    N_("Dates"),
    N_("Numbers with a decimal comma (1.234,56)"),
    N_("What every employee would be owed if the contracts ended on a date. Nothing is written."),
    N_("As of"),
    N_("Termination reason (optional)"),
    N_("Work out"),
    N_("Totals"),
    N_("Download as CSV"),
    N_("By concept"),
    N_("Employees"),
    N_("By payroll type and class"),
    N_("Payroll type"),
    N_("Payroll class"),
    N_("Earnings"),
    N_("Deductions"),
    N_("Net"),
    N_("Not settled"),
    N_("Company"),
    N_("Counts"),
    N_("What check finds"),
    N_("Reading the payroll..."),
    N_("Kind"),
    N_("Row"),
    N_("What is wrong"),
    N_("What to do"),
    N_("A Global run settles every pending header. The employees are committed as they are "
       "settled: a cancelled run keeps the ones it settled."),
    N_("Dry run: work everything out, write nothing"),
    N_("Stop at the first employee whose data is bad"),
    N_("Start the Global run"),
    N_("Cancel the run"),
    N_("No run in progress."),
    N_("Summary"),
    N_("yes"),
    N_("no"),
    N_("pending"),
    N_("settled"),
    N_("closed"),
    N_("Question"),
    N_("Information"),
    N_("Tax identifier"),
    N_("Address"),
    N_("Database"),
    N_("Pending"),
    N_("Settled"),
    N_("Closed"),
    N_("Approved"),
    N_("No problems found."),
    N_("Notes"),
    N_("Problems"),
    N_("problem"),
    N_("note"),
    N_("being checked..."),
    N_("No header matches."),
    N_("{}–{} of {}"),
    N_("level"),
    N_("from"),
    N_("(entered by hand)"),
    N_("Identity document"),
    N_("Hire date"),
    N_("Contract type"),
    N_("Working out the settlement..."),
    N_("Worked out without writing anything."),
    N_("This header would not be settled"),
    N_("approved"),
    N_("reopened"),
    N_("Working..."),
    N_("Approved."),
    N_("Reopened."),
    N_("Verified: {} approval(s) follow from the data."),
    N_("Dry run: nothing was written."),
    N_("Settling..."),
    N_("lines written"),
    N_("This employee has no settlement header."),
    N_("Settling: {} of {} headers"),
    N_("{} per second"),
    N_("about {} left"),
    N_("stopping after the employee being settled"),
    N_("The run did not start."),
    N_("Stopped at your request after {} of {} headers"),
    N_("Done: {} of {} headers"),
    N_("Headers settled"),
    N_("Headers refused"),
    N_("Not settled for their data"),
    N_("Lines written"),
    N_("Lines entered by hand, kept"),
    N_("Dry run"),
    N_("yes: nothing was written"),
    N_("Starting..."),
    N_("Hired after the date"),
    N_("Loading..."),
    N_("Rows loaded"),
    N_("replacing a row of the same key"),
    N_("Nothing was loaded."),
};

// Links the name renderPage receives to a title. The title is kept as the English key and goes
// through tr only when a page is rendered, so it follows the language of that moment.
struct PageInfo {
  const char* name;
  const char* title;
};
const PageInfo kPages[] = {
    {"payroll", N_("Payroll")}, {"headers", N_("Settlement headers")}, {"employee", N_("Employee")},
    {"run", N_("Global run")},  {"liabilities", N_("Liabilities")},    {"import", N_("Import")},
};

// Comparing a string_view with a const char* compares the characters, not the pointers, so a text
// cut out of an asset can match. The match is exact: case, spaces and punctuation count.
bool known(std::string_view text) {
  return std::any_of(std::begin(kPageTexts), std::end(kPageTexts),
                     [&](const char* t) { return text == t; });
}

std::string asset(std::string_view name) {
  bool found = false;
  const std::string_view bytes = embeddedAsset(name, found);
  return std::string(bytes);
}

std::string escaped(std::string_view text) {
  // As a statement escapes its texts, and "{" too, so that no value put in
  // a page can form one of the page's placeholders.
  std::string r;
  // The brace is replaced after htmlEscape; the other way round, the "&" of "&#123;" would be
  // escaped again and the reader would see the code. A value "{{csrf}}" comes out as
  // "&#123;&#123;csrf}}", which a browser shows as typed and a later fill passes over.
  for (char c : app::htmlEscape(text)) {
    if (c == '{')
      r += "&#123;";
    else
      r.push_back(c);
  }
  return r;
}

// Replaces {{NAME}} by the value given and {{t:TEXT}} by its translation,
// each escaped for HTML.
std::string fill(std::string page, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  size_t at = 0;
  // Only page is searched and only out grows, so what is put in is not searched again within the
  // same call. A "{{" with no "}}" after it ends the loop and stays in the result as it is.
  while (true) {
    const size_t open = page.find("{{", at);
    if (open == std::string::npos) break;
    const size_t close = page.find("}}", open);
    if (close == std::string::npos) break;
    out.append(page, at, open - at);
    // In "a{{title}}b" open is 1 and close is 8, so the key is the 5 characters from position 3,
    // "title", and the search resumes at 10, on the "b".
    const std::string key = page.substr(open + 2, close - open - 2);
    if (key.rfind("t:", 0) == 0) {
      out += escaped(tr(key.c_str() + 2));
    } else {
      // A name without a value is replaced by nothing: its placeholder disappears from the page.
      auto it =
          std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == key; });
      // The body is markup of the pages themselves; every other value is text.
      if (it != values.end()) out += key == "body" ? it->second : escaped(it->second);
    }
    at = close + 2;
  }
  out.append(page, at, std::string::npos);
  return out;
}

// The body is filled first, with no values, so its {{t:TEXT}} markers are translated but a
// {{NAME}} in it vanishes; a body that needs values must be filled before it comes here. The title
// must arrive translated, since it is only escaped.
std::string layout(const std::string& page, const std::string& title, const std::string& body,
                   const std::string& csrf, bool readOnly) {
  return fill(asset("layout.html"), {{"lang", languageCode(currentLanguage())},
                                     {"csrf", csrf},
                                     {"read_only", readOnly ? "true" : "false"},
                                     {"title", title},
                                     {"page", page},
                                     {"body", fill(body, {})}});
}

}  // namespace

std::string renderPage(const std::string& name, const std::string& csrf, bool readOnly) {
  // A name that is not in kPages serves as its own title.
  const char* title = name.c_str();
  for (const PageInfo& p : kPages)
    if (name == p.name) title = tr(p.title);
  // The name also selects the asset: "run" reads page_run.html.
  return layout(name, title, asset("page_" + name + ".html"), csrf, readOnly);
}

// The status is both the title and a value of the body. No csrf value is passed, and the layout is
// told read-only whatever the mode of the other pages.
std::string renderMessagePage(int status, const std::string& text) {
  const std::string body =
      fill(asset("page_message.html"), {{"status", std::to_string(status)}, {"text", text}});
  // Already filled: its values are escaped, and it marks nothing more.
  return layout("message", std::to_string(status), body, "", true);
}

// Maps each English text to its translation in the current language, so the result changes with
// the language. The translations are plain text, not escaped for HTML as fill does.
std::string pageTextsJson() {
  nlohmann::json j = nlohmann::json::object();
  for (const char* t : kPageTexts) j[t] = tr(t);
  return j.dump();
}

// Checks the markers against kPageTexts, not against the translations themselves. Each result
// reads "asset: text", and a text marked twice is reported twice.
std::vector<std::string> untranslatedPageTexts() {
  std::vector<std::string> missing;
  // The lazy group ends a page text at the first "}}", and a text has to stand on one line because
  // "." does not match a line break. In the script, \b keeps a call such as format('x') from
  // counting as t('x'). A quote escaped inside a text is accepted, but the backslash stays in what
  // is compared.
  const std::regex pageText(R"(\{\{t:(.*?)\}\})"), scriptText(R"(\bt\('((?:[^'\\]|\\.)*)'\))");
  for (size_t i = 0; i < embeddedAssetCount(); ++i) {
    const std::string name(embeddedAssetName(i));
    const std::string text = asset(name);
    const std::regex& marker =
        name.size() > 3 && name.substr(name.size() - 3) == ".js" ? scriptText : pageText;
    // The iterator refers to text and to the regex without copying them, so both must be named
    // objects that outlive the loop.
    for (std::sregex_iterator m(text.begin(), text.end(), marker), end; m != end; ++m)
      if (!known((*m)[1].str())) missing.push_back(name + ": " + (*m)[1].str());
  }
  return missing;
}

}  // namespace finiquito::web

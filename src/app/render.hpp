// Pieces the outputs share: the JSON of a line and of a message, HTML
// escaping and a printable page.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace finiquito::app {

// A line as JSON: employee, date, concept, base, amount, rate, quantity,
// note, description, kind; a line entered by hand also its mark.
nlohmann::json lineJson(const WrittenLine& l, const PayrollNames& names);
// A message as JSON: text, caption, icon, and the employee when it concerns one.
nlohmann::json messageJson(const Message& m);
std::string dumpJson(const nlohmann::json& j);

std::string htmlEscape(std::string_view s);
// A self-contained printable page (no scripts, fonts or images from
// elsewhere) around `body`, in sheets of class "sheet".
std::string htmlPage(std::string_view title, std::string_view extraStyle, std::string_view body);

}  // namespace finiquito::app

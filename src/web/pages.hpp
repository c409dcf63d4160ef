// The pages of the workbench: the embedded files with their texts in the
// language of the server.
#pragma once

#include <string>
#include <vector>

namespace finiquito::web {

// The page `name` (payroll, headers, employee, run, liabilities, import) in
// its layout, with the CSRF token for the changes it asks for.
std::string renderPage(const std::string& name, const std::string& csrf, bool readOnly);
// A page that only says why a request was refused.
std::string renderMessagePage(int status, const std::string& text);
// Every text of the pages and their script, English -> the server's language.
std::string pageTextsJson();

}  // namespace finiquito::web

// The concept variables that each policy and each shared lookup uses: their
// names, the level the reader asks last, how the value is read, what a value
// not set means and what the variable means to a payroll office. The one
// table behind `finiquito check`, the documentation of the variables
// (docs/concept-variables.md) and the day numbers of the VARCPT import.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace finiquito {

// How the reader takes the value (the resolved text, at most 20 characters).
enum class VariableKind {
  Switch,    // its first character, compared exactly with the letters that act
  Marker,    // on when not blank, whatever it says
  Code,      // a code of `width` characters (longer values are cut)
  Number,    // a number with decimals; a text that is not a number reads 0
  Whole,     // a whole number (a fraction is dropped); not a number reads 0
  Byte,      // a whole number from 0 to 255 (only its low 8 bits are kept)
  Amount,    // rounded to a whole number of at most 7 digits (more stops the run)
  DayNumber  // a date, written as its day number
};

// What a code or number names elsewhere in the database.
enum class VariableRefers {
  Nothing,
  Group,           // a concept group of CAD
  TagTable,        // a range table of TAG searched with years of service
  TagTableMonths,  // a range table of TAG searched with months of service
  SystemVariable,  // a row of VRBSYS
};

struct VariableUse {
  const char* name;   // as the reader asks it, case and all: "Ldf:Dias_Sal_Pro"
  const char* level;  // the level the reader asks last: "No", "Ag", "RS", "MT" or "NM"
  VariableKind kind;
  int width = 0;             // Code: characters read
  const char* letters = "";  // Switch: the letters that act, separated by blanks
  VariableRefers refers = VariableRefers::Nothing;
  bool required = false;       // the policy settles wrongly without it
  const char* unit = "";       // of a number: "days", "hundredths of a day" ...
  const char* byDefault = "";  // what a value not set means
  const char* meaning = "";    // in a payroll office's words
};

// A policy, or a lookup shared by several policies, with the variables it uses.
struct VariableReader {
  const char* code;   // a policy code ("LD001") or the name of a shared lookup
  const char* title;  // what it is
  bool isPolicy;
  std::vector<const char*> lookups;  // the shared lookups a policy also uses
  std::vector<VariableUse> uses;
};

// Every reader: the lookups first, then the policies in code order.
const std::vector<VariableReader>& variableReaders();
const VariableReader* findVariableReader(std::string_view code);

// The variables a concept settled by `policy` uses: the policy's own, those
// of the lookups it calls and those that the dispatch reads for every
// concept. Empty for an unknown policy code (compared without case).
struct PolicyVariable {
  const VariableReader* reader;
  const VariableUse* use;
};
std::vector<PolicyVariable> policyVariables(std::string_view policy);

// A variable that some reader takes as a day number (Ldf:Fecha ...).
bool isDayNumberVariable(std::string_view name);

// The shared lookups, by their code in the table.
inline constexpr const char* kQueueReader = "queue";
inline constexpr const char* kSalaryReader = "salary";
inline constexpr const char* kReasonReader = "reason";

// The documentation of the variables as Markdown: a section per reader with
// a table of its variables.
std::string variableCatalogueMarkdown();

}  // namespace finiquito

// The library's exported procedures. Each works on the calling thread's data
// library (DataLibrary::open) and runtime (setRuntime).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace finiquito {

// Main entry: settles the header in the LQE buffer ("Particular") or every
// pending header ("Global"), as GLO.STRING says. Runs of the process are
// serialised. Throws Error when the run cannot go on; the employee being
// settled is then rolled back. Throws Error before settling anyone when table
// VSY, VLD or PCE holds no row.
void O_DEF();

// Policies.
void LD001();
void LD002();
void LD003();
void LD004();

// Shared lookups.
std::string VARCPTDEF(std::string_view cpt, std::string_view levelCode, std::string_view levelKey,
                      std::string_view variableName, uint8_t flag);
std::string HALLARSLRCPT(std::string_view cpt, int32_t windowLength, std::string_view mode,
                         int32_t changeLimit);
uint8_t CPTO_REL(std::string_view cpt, int32_t warn);
void BASELQD(std::string_view cpt, std::string_view groupCode);
uint8_t TABLAIMP(int32_t value, std::string_view tableCode);
double TOMARAPE(int32_t firstDay, double factor);
int32_t TOMARMTVRET();
int32_t VEAULTPAG();

}  // namespace finiquito

// The shared lookups the policies call. The exported ones are declared for
// embedders in finiquito/settlement.hpp as well, with the same signatures
// (src/run/dispatch.cpp sees both declarations, so they cannot drift apart).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace finiquito {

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

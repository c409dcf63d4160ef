// The files of the pages, embedded at build time (cmake/embed_assets.cmake).
#pragma once

#include <cstddef>
#include <string_view>

namespace finiquito::web {

std::string_view embeddedAsset(std::string_view name, bool& found);
size_t embeddedAssetCount();
std::string_view embeddedAssetName(size_t i);

}  // namespace finiquito::web

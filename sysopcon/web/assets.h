#pragma once
// The page's files, built into the program: the login, the console page, its script
// and style, the icons and xterm.js. No state.

#include <cstddef>
#include <string_view>

struct WebAsset {
  std::string_view path;  // as the browser asks for it, "/app.js"
  std::string_view type;  // its Content-Type
  const unsigned char* data;
  std::size_t size;
};

// The file at `path`, null when there is none.
const WebAsset* WebAssetFind(std::string_view path);

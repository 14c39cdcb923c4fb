# Turns the front end's build output into an asset table compiled into the host.
# Run as: cmake -DASSET_DIR=... -DOUT_DIR=... -P EmbedAssets.cmake
# Bytes go in through the assembler's .incbin, so compiling costs nothing per
# byte. Files are rewritten only when their text changes; the .S carries a hash
# of every asset so that changed bytes still rebuild its object.

set(asm "${OUT_DIR}/embedded_assets.S")
set(cpp "${OUT_DIR}/embedded_assets.cpp")

set(files)
if(EXISTS "${ASSET_DIR}/index.html")
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${ASSET_DIR}" "${ASSET_DIR}/*")
  list(SORT files)
endif()

function(content_type_of path out)
  string(REGEX MATCH "\\.[^./]+$" ext "${path}")
  string(TOLOWER "${ext}" ext)
  set(types
    ".html" "text/html; charset=utf-8" ".js" "text/javascript; charset=utf-8"
    ".mjs" "text/javascript; charset=utf-8" ".css" "text/css; charset=utf-8"
    ".json" "application/json" ".svg" "image/svg+xml" ".png" "image/png"
    ".jpg" "image/jpeg" ".jpeg" "image/jpeg" ".gif" "image/gif" ".webp" "image/webp"
    ".ico" "image/x-icon" ".woff" "font/woff" ".woff2" "font/woff2" ".ttf" "font/ttf"
    ".txt" "text/plain; charset=utf-8" ".webmanifest" "application/manifest+json"
    ".wasm" "application/wasm" ".mp3" "audio/mpeg" ".mp4" "video/mp4" ".webm" "video/webm"
    ".wav" "audio/wav" ".xml" "application/xml" ".map" "application/json")
  list(FIND types "${ext}" index)
  if(index EQUAL -1)
    set(${out} "application/octet-stream" PARENT_SCOPE)
  else()
    math(EXPR index "${index} + 1")
    list(GET types ${index} type)
    set(${out} "${type}" PARENT_SCOPE)
  endif()
endfunction()

set(asm_text "/* Generated from the front end's build output. Do not edit. */\n")
set(decls "")
set(rows "")
set(i 0)
foreach(rel IN LISTS files)
  set(abs "${ASSET_DIR}/${rel}")
  file(SHA256 "${abs}" hash)
  string(REPLACE "\\" "\\\\" asm_path "${abs}")
  string(REPLACE "\"" "\\\"" asm_path "${asm_path}")
  string(APPEND asm_text
    "/* ${hash} */\n"
    "  .section .rodata.norvane_asset_${i},\"a\"\n"
    "  .balign 16\n"
    "  .global norvane_asset_${i}_begin\n"
    "  .global norvane_asset_${i}_end\n"
    "norvane_asset_${i}_begin:\n"
    "  .incbin \"${asm_path}\"\n"
    "norvane_asset_${i}_end:\n")
  string(APPEND decls
    "extern \"C\" const unsigned char norvane_asset_${i}_begin[];\n"
    "extern \"C\" const unsigned char norvane_asset_${i}_end[];\n")
  content_type_of("${rel}" type)
  if(type MATCHES "^text/html")
    set(is_html true)
  else()
    set(is_html false)
  endif()
  string(REPLACE "\\" "\\\\" cpp_path "${rel}")
  string(REPLACE "\"" "\\\"" cpp_path "${cpp_path}")
  string(APPEND rows
    "    {\"${cpp_path}\", bytes(norvane_asset_${i}_begin, norvane_asset_${i}_end), \"${type}\", ${is_html}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND asm_text "  .section .note.GNU-stack,\"\",@progbits\n")

if(i EQUAL 0)
  set(table_body "  static const AssetTable table{};\n  return table;\n")
else()
  set(table_body
    "  static const EmbeddedAsset assets[] = {\n${rows}  };\n"
    "  static const AssetTable table{std::span<const EmbeddedAsset>(assets)};\n"
    "  return table;\n")
endif()

set(cpp_text "// Generated from the front end's build output. Do not edit.
#include \"platform/webview/asset_table.h\"

${decls}
namespace norvane::webview {
namespace {
[[maybe_unused]] std::string_view bytes(const unsigned char* begin, const unsigned char* end) {
  return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}
}  // namespace

const AssetTable& embedded_assets() {
${table_body}}

}  // namespace norvane::webview
")

foreach(pair "asm;asm_text" "cpp;cpp_text")
  list(GET pair 0 path_var)
  list(GET pair 1 text_var)
  set(path "${${path_var}}")
  set(text "${${text_var}}")
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endforeach()

/*
 * Builds the contents of new workspace files in memory.
 */
#include "workspace/layout.hpp"

namespace sonwick::workspace {

std::string sheet_template(std::string_view header) {
  // The mark lets Excel recognise the sheet as UTF-8.
  std::string text = "\xEF\xBB\xBF";
  text.append(header);
  text.append("\r\n");
  return text;
}

std::string readme_text() {
  std::string text;
  for (std::string_view line : kReadmeLines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

}  // namespace sonwick::workspace

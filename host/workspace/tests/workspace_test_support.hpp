/*
 * Helpers for scan tests that unwrap a scan result, prefix sheet text with a byte order mark and
 * find an entry by path.
 */
#pragma once

#include <gtest/gtest.h>

#include "commands/tests/temp_dir.hpp"
#include "workspace/scan.hpp"

namespace sonwick::workspace::testing {

using sonwick::testing::TempDir;

inline ImportWorkspaceScan expect_scan(Fallible<ImportWorkspaceScan> scanned) {
  if (auto* error = std::get_if<CommandError>(&scanned)) {
    // ADD_FAILURE marks the test failed without stopping it, so the caller continues with an empty
    // scan.
    ADD_FAILURE() << "scan failed: " << error->text;
    return {};
  }
  return std::get<0>(std::move(scanned));
}

inline std::string bom_sheet(std::string_view body) { return "\xEF\xBB\xBF" + std::string(body); }

inline const AudioFileEntry* entry_at(const ImportWorkspaceScan& scan, const std::string& path) {
  for (const auto& entry : scan.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

}  // namespace sonwick::workspace::testing

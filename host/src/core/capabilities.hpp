// Which window facilities a document may use. Only the app's own embedded
// documents, shown in the windows `main`, `desktop-lyrics` and
// `desktop-lyrics-settings`, hold a grant; every other request is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sonwick {

inline constexpr std::string_view kMainWindowLabel = "main";

// True for bridge names of the window facilities ("window:minimize",
// "event:emit", ...) as opposed to the commands of the command table.
bool is_window_facility(std::string_view name);

// True for the labels that hold the grant.
bool is_granted_window(std::string_view label);

// True for the operations of the capability set.
bool is_granted_operation(std::string_view name);

// True when a URL is one of the embedded documents.
bool is_embedded_document_url(std::string_view url);

// Checks one request from a document. `caller_url` is the address the
// calling web view shows, `caller_label` its window, `target_label` the
// window the operation acts on (the caller's own when not given). Answers
// the refusal text, or nullopt when the request is granted.
std::optional<std::string> check_window_request(std::string_view name, std::string_view caller_url,
                                                std::string_view caller_label, std::string_view target_label);

// The refusal for a command-table command invoked from a page that is not
// one of the embedded documents, or nullopt when the caller may invoke it.
std::optional<std::string> check_command_caller(std::string_view name, std::string_view caller_url);

}  // namespace sonwick

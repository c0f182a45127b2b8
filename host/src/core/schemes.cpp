#include "core/schemes.hpp"

#include "core/percent.hpp"

namespace sonwick {

std::optional<std::string> embedded_window_url(std::string_view requested) {
  if (requested.starts_with(kAppOrigin)) {
    const std::string_view rest = requested.substr(kAppOrigin.size());
    if (rest.empty() || rest.front() == '/') return std::string(requested);
    return std::nullopt;
  }
  // A relative address must not carry a scheme or an authority of its own.
  const auto delimiter = requested.find_first_of(":/?#");
  if (delimiter != std::string_view::npos && requested[delimiter] == ':') return std::nullopt;
  if (requested.starts_with("//") || requested.starts_with("\\")) return std::nullopt;
  std::string url(kAppOrigin);
  if (!requested.starts_with('/')) url.push_back('/');
  url.append(requested);
  return url;
}

}  // namespace sonwick

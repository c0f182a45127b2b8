// The URL schemes the host serves to its web views.
#pragma once

#include <string_view>

namespace sonwick {

// The embedded documents: sonwick://app/index.html, sonwick://app/assets/...
inline constexpr std::string_view kAppScheme = "sonwick";
inline constexpr std::string_view kAppOrigin = "sonwick://app";
inline constexpr std::string_view kAppIndexUrl = "sonwick://app/index.html";

// The Content-Security-Policy of every embedded document. Scripts come only
// from the app's own documents (the host's own scripts are injected as user
// scripts, outside the page's policy): no inline or remote script, no eval,
// no plug-ins. Connections, images and media may reach any http(s) origin,
// since the service's address is the user's to configure, plus the local
// file server; images and connections also blob: and data:, media blob:.
// Workers only from blob: addresses, which the page makes from its own
// bundled script (the tag reader's worker).
// Styles allow inline style attributes, which the components set.
inline constexpr std::string_view kDocumentPolicy =
    "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-src 'none'; worker-src blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "img-src 'self' blob: data: http: https:; media-src 'self' blob: http: https:; "
    "connect-src 'self' blob: data: http: https:";

}  // namespace sonwick

#include <optional>
#include <string>

namespace sonwick {

// The address a new window may open: a path of the embedded documents such
// as "/?view=desktop-lyrics" or "index.html", or a full address under
// kAppOrigin. Anything else (another scheme or host) answers nullopt.
std::optional<std::string> embedded_window_url(std::string_view requested);

}  // namespace sonwick

// Route sets of the service, one per area of the API.
#pragma once

#include "app.hpp"
#include "http.hpp"

namespace sonwick::service {

void add_auth_routes(Router& router, App& app);      // /api/auth/*, /api/health
void add_user_routes(Router& router, App& app);      // /api/user/*, /api/feedback
void add_space_routes(Router& router, App& app);     // /api/spaces/*, /api/stats
void add_catalog_routes(Router& router, App& app);   // songs, singers, albums, enums
void add_upload_routes(Router& router, App& app);    // /api/upload/precheck, /api/songs/upload, files
void add_library_routes(Router& router, App& app);   // favourites, playlists
void add_search_routes(Router& router, App& app);    // search, lyric search, reports

// Stores an uploaded image (part "file") as the cover or avatar column of a
// row of the space, counting it against the space's capacity.
Reply store_image(App& app, const Request& req, Id space_id, const Session& s, const std::string& table,
                  const std::string& column, Id id, const std::string& missing, const std::string& title,
                  const std::string& target_type);

inline void add_all_routes(Router& router, App& app) {
  // Bodies of routes that name no admission of their own are read only for
  // a valid token.
  router.set_default_guard([&app](const Request& r) { app.authenticate(r); });
  add_auth_routes(router, app);
  add_user_routes(router, app);
  add_space_routes(router, app);
  add_catalog_routes(router, app);
  add_upload_routes(router, app);
  add_library_routes(router, app);
  add_search_routes(router, app);
}

}  // namespace sonwick::service

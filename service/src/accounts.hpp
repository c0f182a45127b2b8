// Users, passwords and their first space.
#pragma once

#include "app.hpp"

namespace sonwick::service {

std::string hash_password(const std::string& password);  // libsodium pwhash string
bool verify_password(const std::string& hash, const std::string& password);
// Checks a guess of the password of the account with the phone (hash empty
// when there is none), counted against the throttle of the account, of the
// account from this address and of the address: 429 while one must wait,
// ApiError(status, wrong) for a wrong password.
void check_password(App& app, const std::string& phone, const std::string& address, const std::string& hash,
                    const std::string& password, int status, const std::string& wrong);

// Creates a space owned by the user; returns its id.
Id create_space(Connection& c, Id owner_id, const std::string& name, std::int64_t storage_limit, bool is_default);
// Creates the user and the first space (owner, default); returns the user id.
Id create_user(Connection& c, const Config& config, const std::string& phone, const std::string& nickname,
               const std::string& password_hash);
// The user's default space, else the first joined; 0 when none.
Id default_space_of(Connection& c, Id user_id);

}  // namespace sonwick::service

#include "seed.hpp"

namespace sonwick::service {

bool seed_demo(App&, const std::string&) { return false; }

}  // namespace sonwick::service

// GTK implementations of the native dialog and opener facilities.
#pragma once

#include <memory>

#include "core/command.hpp"

namespace sonwick::gtk {

std::unique_ptr<Dialogs> make_dialogs();
std::unique_ptr<Opener> make_opener();

}  // namespace sonwick::gtk

// Process entry of the desktop host.
#include "platform/gtk/gtk_app.hpp"

int main() { return sonwick::gtk::run(); }

// The window platform's options made from the application context: the
// stored interface files under the program's policy and permission list, the
// bridge script, and web storage kept under the program's identifier.
#pragma once

#include "platform/gtk_platform.h"

namespace context {

platform::GtkOptions gtk_options();

}  // namespace context

#pragma once
// What the caller typed before the door took the line over (the Enter after the board's
// one-key menu choice) is no answer to the door's first question.

#include "platform/line/line_backend.h"

namespace polldor::platform {

// Reads and throws away what is waiting on the line now (in the kernel's buffers of the
// socket, terminal or pipe), telnet commands answered on the way. Waits for nothing that has
// not arrived. Returns the count of data bytes thrown away.
std::size_t DiscardTypeAhead(LineBackend& line);

}  // namespace polldor::platform

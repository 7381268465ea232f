/*
 * Defines the shared status word, which starts out as kStatusOk.
 */
#include "comm/port_status.h"

namespace polldor::comm {

std::uint16_t PortStatus = 0;

}  // namespace polldor::comm

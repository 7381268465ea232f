/*
 * Converts between termios settings and the door's line parameters, and prepares a terminal for
 * raw input. The functions only edit or read the termios structure they are given; nothing is
 * applied to a device here. MakeRaw clears PARMRK, so MarkLineErrors has to come after it. Speeds
 * are converted through one table in both directions.
 */
#include "platform/line/tty_modes.h"

#include <cmath>

namespace polldor::platform {
namespace {

struct SpeedRow {
  speed_t code;
  std::int32_t baud;
};

constexpr SpeedRow kSpeeds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
};

}  // namespace

void MakeRaw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Without CREAD the receiver is off and no input arrives, whatever the other flags say.
  t.c_cflag |= CREAD;
  // One byte is enough for a read to return; with O_NONBLOCK an empty line gives EAGAIN, so
  // a read of 0 bytes always means a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void MarkLineErrors(termios& t) {
  t.c_iflag |= INPCK | PARMRK;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | IGNBRK | BRKINT | ISTRIP);
}

// Distance is the logarithm of the ratio: 14400 is 1.5 times 9600, but 19200 is only 1.33 times
// 14400, so B19200 wins although both are 4800 away.
speed_t NearestSpeed(std::int32_t baud) {
  // Also catches zero and negative values, which have no usable logarithm.
  if (baud <= kSpeeds[0].baud) return kSpeeds[0].code;
  const SpeedRow* best = &kSpeeds[0];
  double best_distance = 1e9;
  for (const SpeedRow& row : kSpeeds) {
    const double distance = std::fabs(std::log(static_cast<double>(baud) / row.baud));
    if (distance < best_distance) {
      best_distance = distance;
      best = &row;
    }
  }
  return best->code;
}

// A code outside the table, such as B0, gives 0, which ApplyLineControl takes as keeping the
// speed.
std::int32_t SpeedValue(speed_t speed) {
  for (const SpeedRow& row : kSpeeds) {
    if (row.code == speed) return row.baud;
  }
  return 0;
}

bool ApplyLineControl(termios& t, const LineControl& params) {
  tcflag_t size = 0;
  switch (params.dataBits) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    default:
      return false;
  }
  tcflag_t parity = 0;
  switch (params.parity) {
    case 0:
      parity = 0;
      break;  // none
    case 1:
      parity = PARENB | PARODD;
      break;  // odd
    case 2:
      parity = PARENB;
      break;  // even
    case 3:
      parity = PARENB | PARODD | CMSPAR;
      break;  // mark
    case 4:
      parity = PARENB | CMSPAR;
      break;  // space
    default:
      return false;
  }
  if (params.stopBits != 1 && params.stopBits != 2) return false;
  // The changes go into a copy, so a speed that is refused below leaves the caller's settings
  // whole.
  termios next = t;
  // The size is a field of several bits: the old value must be cleared before the new one is ORed
  // in.
  next.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  next.c_cflag |= size | parity | (params.stopBits == 2 ? CSTOPB : 0);
  if (params.baud > 0) {
    const speed_t speed = NearestSpeed(params.baud);
    if (cfsetispeed(&next, speed) != 0 || cfsetospeed(&next, speed) != 0) return false;
  }
  t = next;
  return true;
}

LineControl ReadLineControl(const termios& t) {
  LineControl p;
  p.baud = SpeedValue(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5:
      p.dataBits = 5;
      break;
    case CS6:
      p.dataBits = 6;
      break;
    case CS7:
      p.dataBits = 7;
      break;
    default:
      p.dataBits = 8;
      break;
  }
  // CMSPAR turns odd into mark and even into space, so it is tested before PARODD; without PARENB
  // neither counts.
  if ((t.c_cflag & PARENB) == 0) {
    p.parity = 0;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    p.parity = (t.c_cflag & PARODD) != 0 ? 3 : 4;
  } else {
    p.parity = (t.c_cflag & PARODD) != 0 ? 1 : 2;
  }
  p.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return p;
}

}  // namespace polldor::platform

#include "platform/line/telnet_codec.h"

#include <libtelnet.h>

#include <new>

namespace polldor::platform {
namespace {

// What we agree to when the client asks. We echo ourselves and suppress go-aheads; binary
// both ways keeps code-page-437 bytes above 7Fh intact. Everything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetCodec::TelnetCodec(TelnetRole role)
    : role_(role == TelnetRole::kNone ? TelnetRole::kFull : role) {
  telnet_ = telnet_init(kOptions, &TelnetCodec::OnEvent, 0, this);
  if (telnet_ == nullptr) throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec() {
  telnet_free(telnet_);
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto* codec = static_cast<TelnetCodec*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      codec->TakeData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (codec->wire_ != nullptr) codec->wire_->append(event->data.buffer, event->data.size);
      break;
    default:
      // Negotiation is answered by libtelnet itself from the option table; other commands
      // (AYT, IP, BREAK) and protocol warnings are not the door's business.
      break;
  }
}

void TelnetCodec::TakeData(const char* bytes, std::size_t size) {
  if (data_ == nullptr) return;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (after_cr_ && (c == '\n' || c == '\0')) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    data_->push_back(c);
  }
}

// libtelnet buffers a subnegotiation and, past its buffer's limit, goes back to data in the
// middle of it, so the rest of an oversized one would reach the door as typed keys. It never
// sees one: they are dropped here, byte by byte, without holding any of them.
void TelnetCodec::Filter(const std::uint8_t* bytes, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = bytes[i];
    switch (scan_) {
      case Scan::kData:
        if (b == TELNET_IAC) {
          scan_ = Scan::kIac;
        } else {
          out.push_back(static_cast<char>(b));
        }
        break;
      case Scan::kSbIac:
        if (b == TELNET_SE) {
          scan_ = Scan::kData;
          break;
        }
        if (b == TELNET_IAC) {  // a doubled FFh inside it
          scan_ = Scan::kSb;
          break;
        }
        // Any other command ends it unfinished and counts as a command of its own.
        [[fallthrough]];
      case Scan::kIac:
        if (b == TELNET_SB) {
          scan_ = Scan::kSbOption;
          break;
        }
        out.push_back(static_cast<char>(TELNET_IAC));
        out.push_back(static_cast<char>(b));
        scan_ = b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT
                    ? Scan::kOption
                    : Scan::kData;
        break;
      case Scan::kOption:
        out.push_back(static_cast<char>(b));
        scan_ = Scan::kData;
        break;
      case Scan::kSbOption:
        scan_ = Scan::kSb;
        break;
      case Scan::kSb:
        if (b == TELNET_IAC) scan_ = Scan::kSbIac;
        break;
    }
  }
}

void TelnetCodec::Receive(const std::uint8_t* bytes, std::size_t size, std::string& data,
                          std::string& reply) {
  filtered_.clear();
  Filter(bytes, size, filtered_);
  if (filtered_.empty()) return;
  data_ = &data;
  // A board that negotiated with the client before handing the line over keeps what it
  // agreed; the client's late replies to it are not answered from here.
  wire_ = role_ == TelnetRole::kFull ? &reply : nullptr;
  telnet_recv(telnet_, filtered_.data(), filtered_.size());
  data_ = nullptr;
  wire_ = nullptr;
}

bool TelnetCodec::InSubnegotiation() const {
  return scan_ == Scan::kSbOption || scan_ == Scan::kSb || scan_ == Scan::kSbIac;
}

void TelnetCodec::AbandonSubnegotiation() {
  if (InSubnegotiation()) scan_ = Scan::kData;
}

void TelnetCodec::Send(const std::uint8_t* bytes, std::size_t size, std::string& out) {
  if (role_ == TelnetRole::kFilter) {
    out.append(reinterpret_cast<const char*>(bytes), size);
    return;
  }
  wire_ = &out;
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes), size);
  wire_ = nullptr;
}

void TelnetCodec::RequestCharacterMode(std::string& out) {
  if (role_ != TelnetRole::kFull) return;
  wire_ = &out;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  wire_ = nullptr;
}

void TelnetCodec::RequestBinary(std::string& out) {
  if (role_ != TelnetRole::kFull) return;
  wire_ = &out;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  wire_ = nullptr;
}

}  // namespace polldor::platform

#include "platform/line/telnet_codec.h"

#include <libtelnet.h>

#include <new>
#include <string_view>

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

TelnetCodec::TelnetCodec() {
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
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      // libtelnet gives up a subnegotiation too long for its buffer and reads the rest as
      // data; the rest is still the subnegotiation, up to its IAC SE.
      // The message tells it: some builds leave the error code unset, not even a valid value.
      if (event->error.msg != nullptr &&
          std::string_view(event->error.msg).find("buffer size limit") != std::string_view::npos) {
        codec->in_long_subnegotiation_ = true;
      }
      break;
    case TELNET_EV_IAC:
      if (event->iac.cmd == TELNET_SE) codec->in_long_subnegotiation_ = false;
      break;
    default:
      // Negotiation is answered by libtelnet itself from the option table; other commands
      // (AYT, IP, BREAK, subnegotiations) and protocol warnings are not the door's business.
      break;
  }
}

void TelnetCodec::TakeData(const char* bytes, std::size_t size) {
  if (data_ == nullptr || in_long_subnegotiation_) return;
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

void TelnetCodec::Receive(const std::uint8_t* bytes, std::size_t size, std::string& data,
                          std::string& reply) {
  data_ = &data;
  wire_ = &reply;
  telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), size);
  data_ = nullptr;
  wire_ = nullptr;
}

void TelnetCodec::Send(const std::uint8_t* bytes, std::size_t size, std::string& out) {
  wire_ = &out;
  telnet_send(telnet_, reinterpret_cast<const char*>(bytes), size);
  wire_ = nullptr;
}

void TelnetCodec::RequestCharacterMode(std::string& out) {
  wire_ = &out;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  wire_ = nullptr;
}

void TelnetCodec::RequestBinary(std::string& out) {
  wire_ = &out;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  wire_ = nullptr;
}

}  // namespace polldor::platform

#pragma once
// The telnet protocol of one connection, through libtelnet. Received bytes are split into
// data for the door and answers to the client's commands; data to send gets its FFh bytes
// doubled. Not thread-safe: the line that owns it holds its lock around every call.

#include <cstddef>
#include <cstdint>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace polldor::platform {

// How much of the protocol the door speaks on a line.
enum class TelnetRole : std::uint8_t {
  kNone,    // bytes as they are both ways
  kFilter,  // commands taken out of what arrives; what goes out is left as it is
  kQuiet,   // the protocol both ways (FFh doubled), but no byte of the door's own: no answers
  kFull,    // answers the client and may ask it for character mode and binary
};

class TelnetCodec {
 public:
  // kNone is taken as kFull: a line without telnet has no codec.
  explicit TelnetCodec(TelnetRole role = TelnetRole::kFull);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Decodes received bytes: data for the door is appended to `data`, protocol answers (full
  // role only) to `reply`. A command split across calls is completed by the next one. CR NUL and CR
  // LF become a single CR, as the door expects the Enter key. Subnegotiations are dropped as they
  // arrive, whatever their length: the door acts on none of them.
  void Receive(const std::uint8_t* bytes, std::size_t size, std::string& data, std::string& reply);
  // Inside a subnegotiation that has not ended yet.
  bool InSubnegotiation() const;
  // Gives up an open subnegotiation: what arrives next is data again. For a client that
  // never ends one (a stray IAC SB), once it has gone quiet.
  void AbandonSubnegotiation();
  // Encodes data bytes for the wire (IAC doubled, but for the filter), appended to `out`.
  void Send(const std::uint8_t* bytes, std::size_t size, std::string& out);
  // Asks the client for character mode: the door echoes and no go-aheads are sent, so a
  // plain telnet client hands over every key at once. This and RequestBinary send nothing
  // but in the full role.
  void RequestCharacterMode(std::string& out);
  // Asks the client to send and take 8-bit data (binary mode both ways).
  void RequestBinary(std::string& out);

 private:
  // Where the filter in front of libtelnet stands in the received stream.
  enum class Scan : std::uint8_t {
    kData,
    kIac,       // an IAC, held back until the next byte shows whether SB begins
    kOption,    // the option byte of WILL, WONT, DO or DONT comes next
    kSbOption,  // the option byte of a subnegotiation comes next
    kSb,        // inside a subnegotiation
    kSbIac,     // an IAC inside a subnegotiation
  };

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void TakeData(const char* bytes, std::size_t size);
  // Copies what libtelnet is to see into `out`: everything but the subnegotiations.
  void Filter(const std::uint8_t* bytes, std::size_t size, std::string& out);

  TelnetRole role_;
  telnet_t* telnet_ = nullptr;
  std::string* data_ = nullptr;  // where decoded data goes during Receive
  std::string* wire_ = nullptr;  // where bytes for the peer go
  bool after_cr_ = false;        // the last data byte was a CR
  Scan scan_ = Scan::kData;
  std::string filtered_;  // scratch for Filter
};

}  // namespace polldor::platform

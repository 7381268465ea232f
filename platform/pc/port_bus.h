#pragma once
// The I/O port space: for every port address the device register that answers there, so an
// IN or OUT reaches its register with two table reads and one call, whatever is attached.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace polldor::platform::pc {

// One register of a device on the bus.
struct PortRegister {
  using ReadFn = std::uint8_t (*)(void* device, std::uint16_t offset);
  using WriteFn = void (*)(void* device, std::uint16_t offset, std::uint8_t value);

  void* device = nullptr;
  ReadFn read = nullptr;
  WriteFn write = nullptr;
  std::uint16_t offset = 0;  // the register's offset from its device's base
  // Cells kept up to date by the device, for registers the driver reads or rewrites once per
  // byte sent without changing them: a byte there is the register's value. `cell` answers a
  // read without a call, while reading changes nothing; `same` drops a write of the value it
  // holds. kCall (no byte) sends the access to the device.
  const std::uint16_t* cell = nullptr;
  const std::uint16_t* same = nullptr;
  static constexpr std::uint16_t kCall = 0x100;
};

class PortBus {
 public:
  static constexpr std::size_t kPortSpace = 0x10000;
  static constexpr std::size_t kMaxRegisters = 1024;

  // A register's two sides, apart so that an access loads one small entry.
  struct alignas(32) Reader {
    void* device;
    PortRegister::ReadFn read;
    const std::uint16_t* cell;
    std::uint16_t offset;
  };
  struct alignas(32) Writer {
    void* device;
    PortRegister::WriteFn write;
    const std::uint16_t* same;
    std::uint16_t offset;
  };
  // A port looked up once for a run of accesses to it; good while the table is unchanged.
  struct Port {
    const Reader* reader;
    const Writer* writer;
  };

  PortBus() { Clear(); }

  std::uint8_t In(std::uint16_t port) const { return In(Resolve(port)); }
  void Out(std::uint16_t port, std::uint8_t value) const { Out(Resolve(port), value); }
  Port Resolve(std::uint16_t port) const {
    const std::uint16_t index = Index(port);
    return Port{&readers_[index], &writers_[index]};
  }
  static std::uint8_t In(const Port& port) {
    const Reader& r = *port.reader;
    if (r.cell && *r.cell < PortRegister::kCall) return static_cast<std::uint8_t>(*r.cell);
    return r.read(r.device, r.offset);
  }
  static void Out(const Port& port, std::uint8_t value) {
    const Writer& w = *port.writer;
    if (w.same && *w.same == value) return;
    w.write(w.device, w.offset, value);
  }

  // Nothing attached: every port reads FFh and takes writes without effect.
  void Clear();
  // Puts `reg` at `port` unless a device answers there already (the first one keeps it);
  // false when the port was taken or the table is full.
  bool Map(std::uint16_t port, const PortRegister& reg);
  bool Mapped(std::uint16_t port) const { return Index(port) != 0; }

 private:
  // The map goes by pages of 256 ports, and only the few pages that hold a device are
  // stored: a door starts with a bus, and clears it whenever a device comes or goes, so
  // neither may cost a sweep of the whole port space.
  static constexpr std::size_t kPagePorts = 0x100;
  using Page = std::array<std::uint16_t, kPagePorts>;

  std::uint16_t Index(std::uint16_t port) const {
    return pages_[page_of_[port >> 8]][port & (kPagePorts - 1)];
  }

  // Entry 0 is the floating bus. Entries from used_ on are not read, and left unset.
  std::array<Reader, kMaxRegisters> readers_;
  std::array<Writer, kMaxRegisters> writers_;
  std::size_t used_ = 1;
  // For each page of ports its place in pages_; page 0 maps every port to entry 0.
  std::array<std::uint16_t, kPortSpace / kPagePorts> page_of_{};
  std::vector<Page> pages_;
};

}  // namespace polldor::platform::pc

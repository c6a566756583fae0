#pragma once
// The bytes of a shell link file whose link info names `target` as its
// local base path, for fixtures that hold shortcuts.
#include <cstdint>
#include <string>

namespace hearth::support_test {

inline std::string ShellLinkBytes(const std::string& target) {
  auto u32 = [](std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  std::string b;
  u32(b, 0x4C);
  b.append("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
  u32(b, 0x2);         // has link info
  u32(b, 0x20);        // attributes
  b.append(48, '\0');  // times, size, icon, show command, hot key, reserved
  std::string volume;
  u32(volume, 0x11);
  u32(volume, 3);
  u32(volume, 0);
  u32(volume, 0x10);
  volume += '\0';
  const uint32_t header = 0x1C;
  const uint32_t base_at = header + static_cast<uint32_t>(volume.size());
  const uint32_t suffix_at = base_at + static_cast<uint32_t>(target.size()) + 1;
  std::string info;
  u32(info, suffix_at + 1);
  u32(info, header);
  u32(info, 1);  // volume id and local base path
  u32(info, header);
  u32(info, base_at);
  u32(info, 0);
  u32(info, suffix_at);
  info += volume;
  info += target;
  info += '\0';
  info += '\0';  // empty suffix
  b += info;
  u32(b, 0);
  return b;
}

}  // namespace hearth::support_test

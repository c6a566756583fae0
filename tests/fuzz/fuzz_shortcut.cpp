// Shell-link and Internet-shortcut files. A link's target is read without a
// byte outside the file (ASan watches), is valid UTF-8 with "/" separators
// and no NUL; a shortcut's URL is one line of at most 65,535 bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_codec.h"
#include "support/shell_link.h"
#include "support/url_shortcut.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is one past the heap block.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string target = hearth::ShellLinkTarget(bytes);
  FUZZ_CHECK(target.find('\0') == std::string::npos);
  FUZZ_CHECK(target.find('\\') == std::string::npos);
  FUZZ_CHECK(hearth::IsValidUtf8(target));

  const std::string url = hearth::UrlFromShortcutText(bytes);
  FUZZ_CHECK(url.size() <= 65535);
  FUZZ_CHECK(url.find('\n') == std::string::npos && url.find('\x1a') == std::string::npos);
  if (!url.empty()) FUZZ_CHECK(std::string_view(bytes).find("URL=" + url) != std::string_view::npos);
  return 0;
}

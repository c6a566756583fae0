// Urlencoded form fields: every field a body adds is a piece between "&"s
// with its name before the first "=", and the fields come in body order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/oak_uri.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hearth::TOakHeaders fields;
  fields.Add("func", "keep");
  hearth::ParseFormFields(fields, text);
  FUZZ_CHECK(fields.Count() >= 1 && fields.NameAt(0) == "func" && fields.ValueAt(0) == "keep");
  size_t from = 0;
  for (int i = 1; i < fields.Count(); ++i) {
    const std::string& name = fields.NameAt(i);
    const std::string& value = fields.ValueAt(i);
    FUZZ_CHECK(name.find_first_of("&=") == std::string::npos);
    FUZZ_CHECK(value.find('&') == std::string::npos);
    const std::string piece = name + "=" + value;
    const size_t at = text.find(piece, from);
    FUZZ_CHECK(at != std::string_view::npos);
    from = at + piece.size();
  }
  for (int i = 1; i < fields.Count(); ++i) (void)hearth::UrlDecode(fields.ValueAt(i), true);
  return 0;
}

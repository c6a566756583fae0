#pragma once
// A server's settings as one table of keys: for each key the member of the
// server's settings record it sets, its kind (how its text reads and writes),
// its default and who writes it. Loading, saving and the configuration page
// all go through the table, so a key is spelled once and its default stands
// in one place. The table type is a template over the settings record, so
// each server keeps its own record and its own table.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "http/base64.h"
#include "platform/text_codec.h"
#include "support/savefile.h"
#include "support/text_utils.h"

namespace hearth {

// How a key's value is read from its line and written back.
enum class TSettingKind : uint8_t {
  kText,           // the value as it stands
  kPath,           // a file-system path: UTF-8, hand-written Shift_JIS read as such;
                   // ends with "/"; the default is below the base folder
  kPathAsWritten,  // kPath, but a value from the file is taken with or without
                   // its trailing "/"
  kInt32,          // a signed 32-bit number
  kUInt32,         // a 32-bit number held unsigned (written signed, as read)
  kLow8,           // a signed 8-bit number: a read number keeps its low 8 bits
  kWide32,         // a 64-bit member read and written as a signed 32-bit number
  kBool,           // "1" / "0"; on when the low 8 bits of the number are not zero
  kBase64Text,     // text stored in its base64 form
  kCustom,         // read and written by the key's own functions
};

// Who writes a key to the settings file.
enum class TSettingWriter : uint8_t {
  kServer,      // the server's save writes it
  kConfigPage,  // the server's save writes it, and the configuration page changes it
  kNobody,      // read when present, never written
};

// How the configuration page shows a key and reads it back.
enum class TSettingControl : uint8_t {
  kNone,       // not on the page
  kText,       // one line of text (a path key shows as the page's text)
  kNumber,     // a signed 32-bit number
  kCheckbox,   // on when sent as "true", off when left out
  kMegabytes,  // a byte count shown and sent in MB
  kTextArea,   // text of several lines
  kSelect,     // the position of the user HTML
};

// A key's place on the configuration page: its form field, label and
// control, its position among the page's fields, and whether an empty line
// of the form follows it.
struct TSettingForm {
  std::string_view Name;  // the form field, lower case
  std::string_view Label;
  TSettingControl Control = TSettingControl::kNone;
  uint8_t Place = 0;
  bool BreakAfter = false;
};

template <class TSettings>
struct TSettingKey {
  using Member = std::variant<std::monostate, std::string TSettings::*, int32_t TSettings::*,
                              uint32_t TSettings::*, int8_t TSettings::*, int64_t TSettings::*,
                              bool TSettings::*>;

  std::string_view Key;  // exact, case-sensitive
  TSettingKind Kind;
  Member Field;              // unused for kCustom
  std::string_view Default;  // the value a missing key takes, as the line would read
  TSettingWriter Writer;
  // kCustom only: reads the key (a missing key leaves the member as it is)
  // and writes it.
  void (*ReadCustom)(const TOakenSavefile& file, std::string_view key, TSettings& s) = nullptr;
  void (*WriteCustom)(TOakenSavefile& file, std::string_view key, const TSettings& s) = nullptr;
  // Only for a key the configuration page changes.
  TSettingForm Form{};
};

// `key` as the configuration page shows it.
template <class S>
constexpr TSettingKey<S> OnPage(TSettingKey<S> key, TSettingForm form) {
  key.Form = form;
  return key;
}

// Table entries, each kind with its member's type.
template <class S>
constexpr TSettingKey<S> TextKey(std::string_view key, std::string S::*m, std::string_view def,
                                 TSettingWriter w) {
  return {key, TSettingKind::kText, m, def, w};
}
template <class S>
constexpr TSettingKey<S> PathKey(std::string_view key, std::string S::*m,
                                 std::string_view below_base, TSettingWriter w) {
  return {key, TSettingKind::kPath, m, below_base, w};
}
template <class S>
constexpr TSettingKey<S> PathAsWrittenKey(std::string_view key, std::string S::*m,
                                          std::string_view below_base, TSettingWriter w) {
  return {key, TSettingKind::kPathAsWritten, m, below_base, w};
}
template <class S>
constexpr TSettingKey<S> Base64Key(std::string_view key, std::string S::*m, std::string_view def,
                                   TSettingWriter w) {
  return {key, TSettingKind::kBase64Text, m, def, w};
}
template <class S>
constexpr TSettingKey<S> Int32Key(std::string_view key, int32_t S::*m, std::string_view def,
                                  TSettingWriter w) {
  return {key, TSettingKind::kInt32, m, def, w};
}
template <class S>
constexpr TSettingKey<S> UInt32Key(std::string_view key, uint32_t S::*m, std::string_view def,
                                   TSettingWriter w) {
  return {key, TSettingKind::kUInt32, m, def, w};
}
template <class S>
constexpr TSettingKey<S> Low8Key(std::string_view key, int8_t S::*m, std::string_view def,
                                 TSettingWriter w) {
  return {key, TSettingKind::kLow8, m, def, w};
}
template <class S>
constexpr TSettingKey<S> Wide32Key(std::string_view key, int64_t S::*m, std::string_view def,
                                   TSettingWriter w) {
  return {key, TSettingKind::kWide32, m, def, w};
}
template <class S>
constexpr TSettingKey<S> BoolKey(std::string_view key, bool S::*m, std::string_view def,
                                 TSettingWriter w) {
  return {key, TSettingKind::kBool, m, def, w};
}

// A key read and written by functions of its own (a member of a type the
// kinds don't know, such as a password verifier).
template <class S>
constexpr TSettingKey<S> CustomKey(std::string_view key,
                                   void (*read)(const TOakenSavefile&, std::string_view, S&),
                                   void (*write)(TOakenSavefile&, std::string_view, const S&),
                                   TSettingWriter w) {
  return {key, TSettingKind::kCustom, std::monostate{}, "", w, read, write};
}

namespace setting_detail {

// Sets the member of one key from its text: the file's unescaped value when
// `present`, else the key's default. A number that does not read takes the
// default.
template <class S>
void SetFromText(const TSettingKey<S>& k, std::string_view text, bool present,
                 const std::string& base_dir, S& s) {
  switch (k.Kind) {
    case TSettingKind::kText:
      s.*std::get<std::string S::*>(k.Field) = std::string(text);
      break;
    case TSettingKind::kPath:
    case TSettingKind::kPathAsWritten: {
      std::string path = present ? SettingToPath(text) : base_dir + std::string(text);
      if (k.Kind == TSettingKind::kPath && (path.empty() || path.back() != '/')) path += '/';
      s.*std::get<std::string S::*>(k.Field) = std::move(path);
      break;
    }
    case TSettingKind::kBase64Text:
      s.*std::get<std::string S::*>(k.Field) = present ? Base64Decode(text) : std::string(text);
      break;
    case TSettingKind::kInt32:
    case TSettingKind::kUInt32:
    case TSettingKind::kLow8:
    case TSettingKind::kWide32:
    case TSettingKind::kBool: {
      int32_t number = ParseInt(k.Default, 0);
      if (present) number = TryParseInt(text).value_or(number);
      if (k.Kind == TSettingKind::kInt32) s.*std::get<int32_t S::*>(k.Field) = number;
      if (k.Kind == TSettingKind::kUInt32)
        s.*std::get<uint32_t S::*>(k.Field) = static_cast<uint32_t>(number);
      if (k.Kind == TSettingKind::kLow8)
        s.*std::get<int8_t S::*>(k.Field) =
            static_cast<int8_t>(static_cast<uint32_t>(number) & 0xFFu);
      if (k.Kind == TSettingKind::kWide32) s.*std::get<int64_t S::*>(k.Field) = number;
      if (k.Kind == TSettingKind::kBool)
        s.*std::get<bool S::*>(k.Field) = (static_cast<uint32_t>(number) & 0xFFu) != 0;
      break;
    }
    case TSettingKind::kCustom:
      break;
  }
}

}  // namespace setting_detail

// Every key of `table` takes its default (a kCustom key keeps its member).
// Path defaults are below `base_dir`; with `paths` false the paths are left
// as they are.
template <class S>
void ApplyDefaults(std::span<const TSettingKey<S>> table, const std::string& base_dir, S& s,
                   bool paths = true) {
  for (const TSettingKey<S>& k : table) {
    if (k.Kind == TSettingKind::kCustom) continue;
    if (!paths && (k.Kind == TSettingKind::kPath || k.Kind == TSettingKind::kPathAsWritten)) {
      continue;
    }
    setting_detail::SetFromText(k, k.Default, false, base_dir, s);
  }
}

// Every key of `table` from `file`, in table order; a missing key, or a
// number that does not read, takes its default.
template <class S>
void ReadKeys(std::span<const TSettingKey<S>> table, const TOakenSavefile& file,
              const std::string& base_dir, S& s) {
  for (const TSettingKey<S>& k : table) {
    if (k.Kind == TSettingKind::kCustom) {
      if (k.ReadCustom != nullptr) k.ReadCustom(file, k.Key, s);
      continue;
    }
    const bool present = file.IndexOfKey(k.Key) >= 0;
    const std::string text = present ? file.ReadString(k.Key, "") : std::string(k.Default);
    setting_detail::SetFromText(k, text, present, base_dir, s);
  }
}

// Every key of `table` that is written at all, into `file`, in table order:
// an existing line keeps its place, a missing key is appended.
template <class S>
void WriteKeys(std::span<const TSettingKey<S>> table, const S& s, TOakenSavefile& file) {
  for (const TSettingKey<S>& k : table) {
    if (k.Writer == TSettingWriter::kNobody) continue;
    switch (k.Kind) {
      case TSettingKind::kText:
      case TSettingKind::kPath:
      case TSettingKind::kPathAsWritten:
        file.WriteString(k.Key, s.*std::get<std::string S::*>(k.Field));
        break;
      case TSettingKind::kBase64Text:
        file.WriteString(k.Key, Base64Encode(s.*std::get<std::string S::*>(k.Field)));
        break;
      case TSettingKind::kInt32:
        file.WriteInteger(k.Key, s.*std::get<int32_t S::*>(k.Field));
        break;
      case TSettingKind::kUInt32:
        file.WriteInteger(k.Key, static_cast<int32_t>(s.*std::get<uint32_t S::*>(k.Field)));
        break;
      case TSettingKind::kLow8:
        file.WriteInteger(k.Key, s.*std::get<int8_t S::*>(k.Field));
        break;
      case TSettingKind::kWide32:
        file.WriteInteger(k.Key, static_cast<int32_t>(s.*std::get<int64_t S::*>(k.Field)));
        break;
      case TSettingKind::kBool:
        file.WriteBool(k.Key, s.*std::get<bool S::*>(k.Field));
        break;
      case TSettingKind::kCustom:
        if (k.WriteCustom != nullptr) k.WriteCustom(file, k.Key, s);
        break;
    }
  }
}

// The entry of `key`, or nullptr.
template <class S>
const TSettingKey<S>* FindSettingKey(std::span<const TSettingKey<S>> table, std::string_view key) {
  for (const TSettingKey<S>& k : table) {
    if (k.Key == key) return &k;
  }
  return nullptr;
}

}  // namespace hearth

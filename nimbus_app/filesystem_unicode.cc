// UTF-8 <-> UTF-16 conversion with the Windows code-page semantics (flags
// 0): each maximal malformed subpart of the input becomes one U+FFFD, as
// recommended by the Unicode standard, and unpaired surrogates become U+FFFD.
#include <climits>
#include <cstdint>

#include "nimbus_app/filesystem_internal.h"

namespace nimbus {
namespace filesystem_internal {
namespace {

// Emitted once for each malformed part of UTF-8 input and for each lone surrogate.
constexpr char32_t kReplacement = 0xFFFD;

// Collects output units: counts only while `destination` is null, else
// writes until `capacity` is exhausted and remembers the overflow.
template <typename Unit>
class UnitSink {
 public:
  // A null destination makes the sink only count, whatever the capacity.
  UnitSink(Unit* destination, int capacity)
      : destination_(destination), capacity_(capacity) {}

  void Put(Unit unit) {
    if (destination_ != nullptr) {
      // Once the sink is full, further units are dropped and count_ stops growing, but the flag
      // stays set for Finish to report.
      if (count_ >= capacity_) {
        overflow_ = true;
        return;
      }
      destination_[count_] = unit;
    }
    // Counts every unit in counting mode, and only stored units in writing mode.
    ++count_;
  }
  int count() const { return count_; }
  bool overflow() const { return overflow_; }

 private:
  Unit* const destination_;
  const int capacity_;
  int count_ = 0;
  bool overflow_ = false;
};

// Decodes UTF-8, calling `emit` with each code point (U+FFFD for malformed
// parts). Returns false if any replacement was made.
template <typename Emit>
bool DecodeUtf8(const unsigned char* s, size_t n, Emit emit) {
  bool well_formed = true;
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      emit(lead);
      ++i;
      continue;
    }
    int trail = 0;
    unsigned char low = 0x80, high = 0xBF;  // Range of the first trail byte.
    char32_t code_point = 0;
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF match no branch and become a single-byte
    // replacement below.
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      code_point = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // No overlong forms.
      if (lead == 0xED) high = 0x9F;  // No encoded surrogates.
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      code_point = lead & 0x07;
      if (lead == 0xF0) low = 0x90;   // No overlong forms.
      if (lead == 0xF4) high = 0x8F;  // Nothing above U+10FFFF.
    } else {
      emit(kReplacement);
      well_formed = false;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    // The first trail byte is checked against the narrowed range, later ones against 0x80 to 0xBF.
    for (int k = 0; k < trail; ++k, ++j) {
      const unsigned char lo = k == 0 ? low : 0x80;
      const unsigned char hi = k == 0 ? high : 0xBF;
      // On a bad or missing trail byte, j stays on it, so it is read again as the next lead.
      // Example E2 82 41: E2 82 becomes one U+FFFD, then 'A'.
      if (j >= n || s[j] < lo || s[j] > hi) {
        complete = false;
        break;
      }
      code_point = (code_point << 6) | (s[j] & 0x3F);
    }
    if (complete) {
      emit(code_point);
    } else {
      emit(kReplacement);
      well_formed = false;
    }
    i = j;
  }
  return well_formed;
}

// Example U+1F600: minus 0x10000 is 0xF600; high unit 0xD800 + 0x3D = 0xD83D, low unit 0xDC00 +
// 0x200 = 0xDE00.
template <typename Unit>
void PutUtf16(UnitSink<Unit>& sink, char32_t code_point) {
  if (code_point >= 0x10000) {
    code_point -= 0x10000;
    sink.Put(static_cast<Unit>(0xD800 + (code_point >> 10)));
    sink.Put(static_cast<Unit>(0xDC00 + (code_point & 0x3FF)));
  } else {
    sink.Put(static_cast<Unit>(code_point));
  }
}

// Code points come from DecodeUtf8 or from joined surrogate pairs, so none exceeds U+10FFFF and
// four bytes always suffice.
void PutUtf8(UnitSink<char>& sink, char32_t cp) {
  if (cp < 0x80) {
    sink.Put(static_cast<char>(cp));
  } else if (cp < 0x800) {
    sink.Put(static_cast<char>(0xC0 | (cp >> 6)));
    sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    sink.Put(static_cast<char>(0xE0 | (cp >> 12)));
    sink.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    sink.Put(static_cast<char>(0xF0 | (cp >> 18)));
    sink.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    sink.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The argument checks the Windows functions make.
bool ValidArguments(const void* source, int source_length,
                    const void* destination, int capacity,
                    unsigned* last_error) {
  // An empty source counts as invalid, so the callers in filesystem.cc handle empty input before
  // calling.
  if (source == nullptr || source_length <= 0 || capacity < 0 ||
      (capacity > 0 && destination == nullptr)) {
    if (last_error != nullptr) *last_error = kErrorInvalidParameter;
    return false;
  }
  return true;
}

// Ends a conversion: the count, or 0 with the error when it did not fit.
template <typename Unit>
int Finish(const UnitSink<Unit>& sink, unsigned* last_error) {
  // An overflow fails the whole call, even though the units that fit were already written.
  if (sink.overflow()) {
    if (last_error != nullptr) *last_error = kErrorInsufficientBuffer;
    return 0;
  }
  return sink.count();
}

ConversionFunctions& CurrentFunctions() {
  // Set up on first use; SetConversionFunctions writes it without a lock.
  static ConversionFunctions functions = {&Utf8ToUtf16, &Utf16ToUtf8};
  return functions;
}

}  // namespace

int Utf8ToUtf16(const char* source, int source_length, NativeChar* destination,
                int capacity, unsigned* last_error) {
  if (!ValidArguments(source, source_length, destination, capacity,
                      last_error)) {
    return 0;
  }
  // Capacity 0 selects counting mode even when a destination is given.
  UnitSink<NativeChar> sink(capacity == 0 ? nullptr : destination, capacity);
  DecodeUtf8(reinterpret_cast<const unsigned char*>(source),
             static_cast<size_t>(source_length),
             [&sink](char32_t code_point) { PutUtf16(sink, code_point); });
  return Finish(sink, last_error);
}

int Utf16ToUtf8(const NativeChar* source, int source_length, char* destination,
                int capacity, unsigned* last_error) {
  if (!ValidArguments(source, source_length, destination, capacity,
                      last_error)) {
    return 0;
  }
  UnitSink<char> sink(capacity == 0 ? nullptr : destination, capacity);
  for (int i = 0; i < source_length; ++i) {
    // Read through char16_t so that a wchar_t unit is taken as an unsigned 16-bit value.
    const char32_t unit = static_cast<char16_t>(source[i]);
    // A high surrogate joins the next unit only when that is a low surrogate. Example D83D DE00:
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < source_length) {
      const char32_t next = static_cast<char16_t>(source[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        PutUtf8(sink, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // A low surrogate on its own, or a high one not followed by a low, is written as U+FFFD.
    const bool lone_surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    PutUtf8(sink, lone_surrogate ? kReplacement : unit);
  }
  return Finish(sink, last_error);
}

// Decodes twice: a counting pass rejects malformed input and gives the exact size, then a second
// pass writes into a string of that size, so it cannot overflow.
bool Utf8ToUtf16Strict(const char* source, size_t source_length,
                       NativeString* out) {
  out->clear();
  // Keeps the unit count within an int, the sink's counter type.
  if (source_length > static_cast<size_t>(INT_MAX)) return false;
  UnitSink<NativeChar> counter(nullptr, 0);
  const bool well_formed =
      DecodeUtf8(reinterpret_cast<const unsigned char*>(source), source_length,
                 [&counter](char32_t code_point) {
                   PutUtf16(counter, code_point);
                 });
  if (!well_formed) return false;
  out->resize(static_cast<size_t>(counter.count()));
  UnitSink<NativeChar> sink(out->data(), counter.count());
  DecodeUtf8(reinterpret_cast<const unsigned char*>(source), source_length,
             [&sink](char32_t code_point) { PutUtf16(sink, code_point); });
  return true;
}

// Returns the old pair so that a test can put it back afterwards.
ConversionFunctions SetConversionFunctions(ConversionFunctions functions) {
  const ConversionFunctions previous = CurrentFunctions();
  CurrentFunctions() = functions;
  return previous;
}

ConversionFunctions GetConversionFunctions() { return CurrentFunctions(); }

}  // namespace filesystem_internal
}  // namespace nimbus

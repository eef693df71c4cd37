#include "os/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace tvo {

namespace {

struct Converter {
  iconv_t toUtf8 = reinterpret_cast<iconv_t>(-1);
  iconv_t fromUtf8 = reinterpret_cast<iconv_t>(-1);
  unsigned codePage = 0;
};

std::string IconvName(unsigned cp) {
  if (cp == 65001) return "UTF-8";
  if (cp == 936) return "GBK";  // CP936 as glibc names it
  return "CP" + std::to_string(cp);
}

// Both directions for code page cp; false, with nothing left open, when iconv lacks it.
bool OpenConverter(unsigned cp, Converter* out) {
  const std::string name = IconvName(cp);
  iconv_t to = iconv_open("UTF-8", name.c_str());
  if (to == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_t from = iconv_open(name.c_str(), "UTF-8");
  if (from == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(to);
    return false;
  }
  *out = {to, from, cp};
  return true;
}

void CloseConverter(Converter& c) {
  if (!c.codePage) return;
  iconv_close(c.toUtf8);
  iconv_close(c.fromUtf8);
  c = Converter{};
}

std::string DecodeLocked(const Converter& c, std::string_view oem) {
  std::string out;
  iconv(c.toUtf8, nullptr, nullptr, nullptr, nullptr);
  size_t i = 0;
  while (i < oem.size()) {
    if (static_cast<unsigned char>(oem[i]) < 0x80 && c.codePage != 65001) {
      out.push_back(oem[i++]);  // every OEM code page in use is ASCII below 0x80
      continue;
    }
    // Decode the longest prefix (up to 4 bytes) that forms one character.
    bool done = false;
    for (size_t len = 1; len <= 4 && i + len <= oem.size() && !done; ++len) {
      char inBuf[4];
      for (size_t k = 0; k < len; ++k) inBuf[k] = oem[i + k];
      char outBuf[16];
      char* in = inBuf;
      char* op = outBuf;
      size_t inLeft = len, outLeft = sizeof outBuf;
      iconv(c.toUtf8, nullptr, nullptr, nullptr, nullptr);
      size_t r = iconv(c.toUtf8, &in, &inLeft, &op, &outLeft);
      if (r != static_cast<size_t>(-1) && inLeft == 0) {
        out.append(outBuf, op - outBuf);
        i += len;
        done = true;
      } else if (errno != EINVAL) {
        break;  // an invalid sequence, not an incomplete one
      }
    }
    if (!done) {
      out.push_back('_');
      ++i;
    }
  }
  return out;
}

std::string EncodeLocked(const Converter& c, std::string_view utf8Char) {
  if (utf8Char.empty()) return {};
  std::string in(utf8Char);
  char outBuf[16];
  char* ip = in.data();
  char* op = outBuf;
  size_t inLeft = in.size(), outLeft = sizeof outBuf;
  iconv(c.fromUtf8, nullptr, nullptr, nullptr, nullptr);
  size_t r = iconv(c.fromUtf8, &ip, &inLeft, &op, &outLeft);
  if (r == static_cast<size_t>(-1) || inLeft != 0) return {};
  return std::string(outBuf, op - outBuf);
}

size_t Utf8SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 1;  // not a lead byte: counted alone
}

}  // namespace

// An iconv descriptor keeps shift state between calls, so each is used under the
// mutex: the second scan decodes names on its own thread.
struct CodePageSet::Converters {
  // Others than the configured one: a volume may have been written under another
  // code page. A bounded set, each opened once.
  static constexpr size_t kMaxOthers = 16;

  std::mutex mutex;
  Converter oem;
  Converter others[kMaxOthers];
  unsigned otherCodePages[kMaxOthers] = {};  // tried code pages; a Converter of 0 failed
  size_t otherCount = 0;

  ~Converters() {
    CloseConverter(oem);
    for (size_t i = 0; i < otherCount; ++i) CloseConverter(others[i]);
  }

  bool OpenOemLocked(unsigned cp) {
    Converter c;
    if (!OpenConverter(cp, &c)) return false;
    CloseConverter(oem);
    oem = c;
    return true;
  }

  const Converter& OemLocked() {
    if (!oem.codePage) OpenOemLocked(936);
    return oem;
  }

  const Converter* OtherLocked(unsigned cp) {
    for (size_t i = 0; i < otherCount; ++i)
      if (otherCodePages[i] == cp) return others[i].codePage ? &others[i] : nullptr;
    if (otherCount == kMaxOthers) return nullptr;
    Converter c;  // left with a code page of 0 when it cannot be opened: remembered as unknown
    OpenConverter(cp, &c);
    otherCodePages[otherCount] = cp;
    others[otherCount] = c;
    return others[otherCount++].codePage ? &others[otherCount - 1] : nullptr;
  }
};

CodePageSet::CodePageSet() : converters_(std::make_unique<Converters>()) {}
CodePageSet::~CodePageSet() = default;

bool CodePageSet::SetOemCodePage(unsigned codePage) {
  std::lock_guard lock(converters_->mutex);
  return converters_->OpenOemLocked(codePage);
}

unsigned CodePageSet::OemCodePage() const {
  std::lock_guard lock(converters_->mutex);
  return converters_->OemLocked().codePage;
}

std::string CodePageSet::OemToUtf8(std::string_view oem) const {
  std::lock_guard lock(converters_->mutex);
  return DecodeLocked(converters_->OemLocked(), oem);
}

std::string CodePageSet::Utf8ToOem(std::string_view utf8Char) const {
  std::lock_guard lock(converters_->mutex);
  return EncodeLocked(converters_->OemLocked(), utf8Char);
}

std::string CodePageSet::CodePageToUtf8(unsigned codePage, std::string_view bytes) const {
  std::lock_guard lock(converters_->mutex);
  const Converter* c = converters_->OtherLocked(codePage);
  return DecodeLocked(c ? *c : converters_->OemLocked(), bytes);
}

std::string CodePageSet::Utf8ToCodePage(unsigned codePage, std::string_view utf8Char) const {
  std::lock_guard lock(converters_->mutex);
  const Converter* c = converters_->OtherLocked(codePage);
  return c ? EncodeLocked(*c, utf8Char) : std::string();
}

void AppendCodePoint(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::string* out, const uint16_t* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out->push_back('_');
    } else {
      AppendCodePoint(out, u);
    }
  }
}

std::string Utf16ToUtf8(const uint16_t* units, size_t count) {
  std::string s;
  AppendUtf16(&s, units, count);
  return s;
}

size_t Utf8BoundedLength(std::string_view s, size_t cap) {
  if (cap == 0) return 0;
  size_t n = 0;
  while (n < s.size()) {
    size_t len = Utf8SequenceLength(static_cast<unsigned char>(s[n]));
    if (n + len > s.size() || n + len > cap - 1) break;
    n += len;
  }
  return n;
}

void CopyUtf8Bounded(char* dst, size_t cap, std::string_view s) {
  if (cap == 0) return;
  const size_t n = Utf8BoundedLength(s, cap);
  for (size_t i = 0; i < n; ++i) dst[i] = s[i];
  dst[n] = '\0';
}

}  // namespace tvo

/*
 * Keeps one block of bytes in which Len counts the bytes in use, Capacity the bytes allocated and
 * Pointer the next byte to read or write. Every typed write and read goes through the helpers
 * below: writes get their room from roomAtPointer, and reads get their bytes from takeAtPointer,
 * so both check lengths and advance Pointer the same way. Multi-byte values are always
 * little-endian, whatever the host's byte order. Loading, Compress and SetLen(0) restart Pointer
 * at 0, so a caller writes, rewinds with PointerSet and then reads.
 */
#include "library/JX_Buf.h"

#include <bit>
#include <cstring>
#include <limits>

#include "library/JX_Mem.h"
#include "platform/rtl/SysUtils.h"
#include "platform/zumf/Zumf.h"

namespace {

// Len and Pointer are int32_t, so no end offset may pass the largest int32_t value; roomAt checks
// against this limit.
constexpr int64_t kMaxLen = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinCompressLen = 8;
constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;

bool isLineBreak(uint32_t unit) { return unit == 0 || unit == kCR || unit == kLF; }

// Room for n bytes plus the slack, never less than n and never past the
// largest length a buffer can have.
int32_t capacityFor(int64_t n, int32_t growStep) {
  // GrowStep is slack past the asked-for end, so that a run of small writes seldom reallocates:
  // with n = 300 and GrowStep 256 the block gets 556 bytes. A GrowStep of zero or less gives
  // exactly n.
  const int64_t wanted = n + (growStep > 0 ? growStep : 0);
  return static_cast<int32_t>(wanted > kMaxLen ? kMaxLen : wanted);
}

// Least significant byte first: v = 0x01020304 with 4 bytes stores 04 03 02 01.
void storeLE(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t loadLE(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

[[noreturn]] void raiseAddLen(int64_t k) {
  RaiseException("TBufJX.TestAddLenBuf. addlen=" + IntToStr(k));
}

[[noreturn]] void raiseGetLen(int64_t k) { RaiseException("TBufJX.TestGet. len=" + IntToStr(k)); }

// Makes the bytes [start, start + k) writable, growing Len and the block as
// needed; the buffer is unchanged when the block cannot grow.
uint8_t* roomAt(TBufJX& b, int64_t start, int64_t k) {
  // start + k is computed in 64 bits, so a large k cannot wrap around before it is compared with
  // kMaxLen.
  const int64_t end = start + k;
  if (end > kMaxLen) raiseAddLen(k);
  if (end > b.Capacity) {
    const int32_t capacity = capacityFor(end, b.GrowStep);
    b.Buf = ReAllocRJX(b.Buf, capacity);
    b.Capacity = capacity;
  }
  // A write inside the data overwrites bytes and leaves Len as it is; only a write past the end
  // makes Len longer.
  if (end > b.Len) b.Len = static_cast<int32_t>(end);
  return static_cast<uint8_t*>(b.Buf) + start;
}

uint8_t* roomAtPointer(TBufJX& b, int64_t k) {
  // A zero-length request raises as well, which is why AddAnsiStr returns early for an empty
  // string.
  if (k < 1) raiseAddLen(k);
  uint8_t* p = roomAt(b, b.Pointer, k);
  b.Pointer += static_cast<int32_t>(k);
  return p;
}

void addValue(TBufJX& b, uint32_t v, int bytes) { storeLE(roomAtPointer(b, bytes), v, bytes); }

const uint8_t* bytesAt(const TBufJX& b, int64_t offset) {
  return static_cast<const uint8_t*>(b.Buf) + offset;
}

const uint8_t* takeAtPointer(TBufJX& b, int64_t k) {
  // Fails before Pointer moves, so a read that raises leaves the position as it was.
  if (k < 1 || b.Pointer + k > b.Len) raiseGetLen(k);
  const uint8_t* p = bytesAt(b, b.Pointer);
  b.Pointer += static_cast<int32_t>(k);
  return p;
}

uint32_t getValue(TBufJX& b, int bytes) { return loadLE(takeAtPointer(b, bytes), bytes); }

// The units of the wide string at Pointer, its zero consumed. A string must at
// least have room for its terminator: reading one at the very end would move
// Pointer past Len.
WideString takeWideStr(TBufJX& b) {
  if (static_cast<int64_t>(b.Len) - b.Pointer < 2) raiseGetLen(2);
  const int64_t n = b.WideStrLen();
  // The length counts the units before the zero, and the take asks for those units plus 2 bytes
  // for the zero. With 4 bytes left holding two nonzero units, n is 2, the take asks for 6 bytes
  // and raises "len=6".
  const uint8_t* p = takeAtPointer(b, 2 * n + 2);
  WideString s(static_cast<size_t>(n), u'\0');
  for (int64_t i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char16_t>(loadLE(p + 2 * i, 2));
  return s;
}

}  // namespace

TBufJX::~TBufJX() { Clear(); }

void TBufJX::Clear() {
  FreeJX(Buf);
  Buf = nullptr;
  Len = 0;
  Capacity = 0;
  Pointer = 0;
}

void TBufJX::SetLen(int32_t n) {
  // Zero or a negative length frees the whole block and resets Pointer as well, not just Len.
  if (n <= 0) {
    Clear();
    return;
  }
  if (n > Capacity) {
    const int32_t capacity = capacityFor(n, GrowStep);
    Buf = ReAllocRJX(Buf, capacity);
    Capacity = capacity;
  }
  Len = n;
  // Pointer is clamped so that it never sits past the shortened data.
  if (Pointer > Len) Pointer = Len;
}

bool TBufJX::PointerEnd() const { return Pointer >= Len; }

void TBufJX::PointerSet(int32_t n) {
  // n equal to Len is allowed: it puts Pointer at the end, ready for appending.
  if (n < 0 || n > Len) RaiseException("TBufJX.PointerSet. zn=" + IntToStr(n));
  Pointer = n;
}

// ---- Writes -------------------------------------------------------------------

void TBufJX::AddByte(uint8_t b) { addValue(*this, b, 1); }
void TBufJX::AddChar(char c) { addValue(*this, static_cast<uint8_t>(c), 1); }
void TBufJX::AddWord(uint16_t w) { addValue(*this, w, 2); }
void TBufJX::AddWideChar(char16_t c) { addValue(*this, c, 2); }
void TBufJX::AddInteger(int32_t i) { addValue(*this, static_cast<uint32_t>(i), 4); }
void TBufJX::AddDWORD(uint32_t d) { addValue(*this, d, 4); }
void TBufJX::AddSingle(float f) { addValue(*this, std::bit_cast<uint32_t>(f), 4); }

void TBufJX::AddWideStr(const WideString& s) {
  uint8_t* p = roomAtPointer(*this, 2 * static_cast<int64_t>(s.size()) + 2);
  for (char16_t unit : s) {
    storeLE(p, unit, 2);
    p += 2;
  }
  storeLE(p, 0, 2);
}

void TBufJX::AddAnsiStr(const AnsiString& s) {
  if (s.empty()) return;
  std::memcpy(roomAtPointer(*this, static_cast<int64_t>(s.size())), s.data(), s.size());
}

void TBufJX::SetDWORDSme(int32_t sme, uint32_t d) {
  constexpr int32_t k = 4;
  // sme equal to Len appends 4 bytes and extends Len; Pointer does not move, which lets a caller
  // patch a length field it reserved earlier.
  if (sme < 0 || sme > Len)
    RaiseException("TBufJX.TestAddLenBuf. sme=" + IntToStr(sme) + " addlen=" + IntToStr(k));
  storeLE(roomAt(*this, sme, k), d, k);
}

// ---- Reads --------------------------------------------------------------------

uint8_t TBufJX::GetByte() { return static_cast<uint8_t>(getValue(*this, 1)); }
uint16_t TBufJX::GetWord() { return static_cast<uint16_t>(getValue(*this, 2)); }
int32_t TBufJX::GetInteger() { return static_cast<int32_t>(getValue(*this, 4)); }
uint32_t TBufJX::GetDWORD() { return getValue(*this, 4); }
float TBufJX::GetSingle() { return std::bit_cast<float>(getValue(*this, 4)); }

WideString TBufJX::GetWideStr() { return takeWideStr(*this); }

void TBufJX::GetWideStrBuf(char16_t* dst) {
  const WideString s = takeWideStr(*this);
  std::memcpy(dst, s.data(), s.size() * sizeof(char16_t));
  dst[s.size()] = u'\0';
}

uint32_t TBufJX::GetDWORDSme(int32_t sme) {
  constexpr int32_t k = 4;
  // Reads at a fixed offset without moving Pointer.
  if (sme < 0 || static_cast<int64_t>(sme) + k > Len)
    RaiseException("TBufJX.TestGet. sme=" + IntToStr(sme) + " len=" + IntToStr(k));
  return loadLE(bytesAt(*this, sme), k);
}

// ---- Lines and string lengths ---------------------------------------------------

int32_t TBufJX::LineLen() const { return LineLenSme(Pointer); }

int32_t TBufJX::LineLenSme(int32_t sme) const {
  // The scan stops at a zero, CR or LF byte, or at Len; a negative start gives an empty line.
  if (sme < 0) return 0;
  int32_t n = 0;
  while (sme + n < Len && !isLineBreak(*bytesAt(*this, sme + n))) ++n;
  return n;
}

int32_t TBufJX::LineLenW() const { return LineLenWSme(Pointer); }

int32_t TBufJX::LineLenWSme(int32_t sme) const {
  if (sme < 0) return 0;
  int32_t n = 0;
  // Only whole 16-bit units are examined, so a trailing odd byte ends the scan and is never
  // counted.
  while (sme + 2 * static_cast<int64_t>(n) + 2 <= Len &&
         !isLineBreak(loadLE(bytesAt(*this, sme + 2 * static_cast<int64_t>(n)), 2)))
    ++n;
  return n;
}

int32_t TBufJX::WideStrLen() const { return WideStrLenSme(Pointer); }

int32_t TBufJX::WideStrLenSme(int32_t sme) const {
  if (sme < 0) return 0;
  int32_t n = 0;
  while (sme + 2 * static_cast<int64_t>(n) + 2 <= Len &&
         loadLE(bytesAt(*this, sme + 2 * static_cast<int64_t>(n)), 2) != 0)
    ++n;
  return n;
}

// One break of up to two bytes (CR LF, LF CR, LF LF, ...) follows a line.
AnsiString TBufJX::GetLine() {
  const int32_t n = LineLen();
  AnsiString line(reinterpret_cast<const char*>(bytesAt(*this, Pointer)), static_cast<size_t>(n));
  Pointer += n;
  // Up to two break bytes are consumed, whatever their mix: for "ab\r\n\r\ncd" the first call
  // returns "ab" and stops before the second CR LF.
  for (int i = 0; i < 2; ++i)
    if (Pointer < Len && isLineBreak(*bytesAt(*this, Pointer))) ++Pointer;
  return line;
}

void TBufJX::GetLineBuf(char* dst) {
  const AnsiString line = GetLine();
  std::memcpy(dst, line.data(), line.size());
  dst[line.size()] = '\0';
}

WideString TBufJX::GetLineW() {
  const int32_t n = LineLenW();
  WideString line(static_cast<size_t>(n), u'\0');
  for (int32_t i = 0; i < n; ++i)
    line[static_cast<size_t>(i)] = static_cast<char16_t>(loadLE(bytesAt(*this, Pointer + 2 * i), 2));
  Pointer += 2 * n;
  for (int i = 0; i < 2; ++i)
    if (static_cast<int64_t>(Pointer) + 2 <= Len && isLineBreak(loadLE(bytesAt(*this, Pointer), 2)))
      Pointer += 2;
  return line;
}

void TBufJX::GetLineWBuf(char16_t* dst) {
  const WideString line = GetLineW();
  std::memcpy(dst, line.data(), line.size() * sizeof(char16_t));
  dst[line.size()] = u'\0';
}

// ---- Files and compression ------------------------------------------------------

void TBufJX::LoadFromFile(TFileJX& file) {
  // Any earlier content goes first. GetSize opens and closes the file again inside this open; the
  // open count keeps the handle alive across that call.
  Clear();
  file.Open();
  try {
    const uint32_t size = file.GetSize();
    const uint32_t position = file.GetPointer();
    // Only the bytes from the file's current position onward are read.
    const uint32_t n = size > position ? size - position : 0;
    if (n > static_cast<uint32_t>(kMaxLen)) RaiseException("ReAllocRJX. size=" + UIntToStr(n));
    SetLen(static_cast<int32_t>(n));
    file.Read(Buf, n);
  } catch (...) {
    file.Close();
    Clear();
    throw;
  }
  file.Close();
  Pointer = 0;
}

void TBufJX::LoadFromFile(const AnsiString& name) {
  TFileJX file;
  file.Init(name);
  LoadFromFile(file);
}

// Writes all Len bytes at the file's own position, whatever Pointer is.
void TBufJX::SaveToFile(TFileJX& file) { file.Write(Buf, static_cast<uint32_t>(Len)); }

void TBufJX::SaveToFile(const AnsiString& name) {
  TFileJX file;
  file.Init(name);
  // If Write raises, the destructor of file removes the temporary file, and the old file stays
  // whole.
  file.CreateReplacement();
  file.Write(Buf, static_cast<uint32_t>(Len));
  file.CommitReplacement();
}

bool TBufJX::Compress() {
  // Buffers shorter than 8 bytes are not compressed.
  if (Len < kMinCompressLen) return false;
  void* packed = AllocJX(Len);
  const int32_t packedLen = ZUMF_ZLib_Compress(packed, Buf, Len, 0);
  // A result that is empty, failed or longer than the input is dropped. The buffer then stays
  // unchanged and the call returns false.
  if (packedLen <= 0 || packedLen > Len) {
    FreeJX(packed);
    return false;
  }
  FreeJX(Buf);
  Buf = packed;
  Len = packedLen;
  // Capacity matches the compressed length exactly, so the next write past the end reallocates.
  Capacity = packedLen;
  Pointer = 0;
  return true;
}

#pragma once
// A growable byte buffer with one read/write position: typed little-endian
// writes and reads, UTF-16 strings with a 16-bit zero, text lines, whole-file
// load and save, and compression.
#include <cstdint>

#include "library/JX_File.h"
#include "platform/codepage/CodePage.h"

class TBufJX {
public:
  int32_t Len = 0;
  int32_t Capacity = 0;
  int32_t Pointer = 0;
  void* Buf = nullptr;
  int32_t GrowStep = 256;

  TBufJX() = default;
  ~TBufJX();
  TBufJX(const TBufJX&) = delete;
  TBufJX& operator=(const TBufJX&) = delete;

  void Clear();
  void SetLen(int32_t n);
  bool PointerEnd() const;
  // Raises "TBufJX.PointerSet. zn=<n>".
  void PointerSet(int32_t n);

  // Writes at Pointer; room errors raise "TBufJX.TestAddLenBuf. addlen=<k>".
  void AddByte(uint8_t b);
  void AddChar(char c);
  void AddWord(uint16_t w);
  void AddWideChar(char16_t c);
  void AddInteger(int32_t i);
  void AddDWORD(uint32_t d);
  void AddSingle(float f);
  void AddWideStr(const WideString& s);
  void AddAnsiStr(const AnsiString& s);
  // Raises "TBufJX.TestAddLenBuf. sme=<sme> addlen=<k>".
  void SetDWORDSme(int32_t sme, uint32_t d);

  // Reads at Pointer; a short buffer raises "TBufJX.TestGet. len=<k>".
  uint8_t GetByte();
  uint16_t GetWord();
  int32_t GetInteger();
  uint32_t GetDWORD();
  float GetSingle();
  // With fewer than 2 bytes left raises "TBufJX.TestGet. len=2".
  WideString GetWideStr();
  // dst receives the units and the zero terminator.
  void GetWideStrBuf(char16_t* dst);
  // Raises "TBufJX.TestGet. sme=<sme> len=<k>".
  uint32_t GetDWORDSme(int32_t sme);

  int32_t LineLen() const;
  int32_t LineLenSme(int32_t sme) const;
  int32_t LineLenW() const;
  int32_t LineLenWSme(int32_t sme) const;
  AnsiString GetLine();
  void GetLineBuf(char* dst);
  WideString GetLineW();
  void GetLineWBuf(char16_t* dst);
  int32_t WideStrLen() const;
  int32_t WideStrLenSme(int32_t sme) const;

  void LoadFromFile(TFileJX& file);
  void LoadFromFile(const AnsiString& name);
  void SaveToFile(TFileJX& file);
  // Writes a temporary file beside name and renames it over name, so a failed
  // save leaves the old file whole.
  void SaveToFile(const AnsiString& name);
  bool Compress();
};

#pragma once
// The parameter-block tree (ordered named parameters and named sub-blocks) and
// its line-oriented text format. Every failed lookup raises Exception with the
// messages named below; nothing here catches.
#include <cstdint>

#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"

class TBlockParJX;

class TBlockParElJX {
public:
  TBlockParElJX* Prev = nullptr;
  TBlockParElJX* Next = nullptr;
  TBlockParJX* Owner = nullptr;
  int32_t Kind = 0;  // 0 comment or blank line, 1 parameter, 2 block
  WideString Name;
  WideString Value;
  WideString Comment;
  TBlockParJX* Sub = nullptr;  // owned

  TBlockParElJX() = default;
  ~TBlockParElJX();  // does not unlink
  TBlockParElJX(const TBlockParElJX&) = delete;
  TBlockParElJX& operator=(const TBlockParElJX&) = delete;

  void Clear();
  void MakeBlock();
};

class TBlockParJX {
public:
  TBlockParElJX* First = nullptr;
  TBlockParElJX* Last = nullptr;

  TBlockParJX() = default;
  ~TBlockParJX();
  TBlockParJX(const TBlockParJX&) = delete;
  TBlockParJX& operator=(const TBlockParJX&) = delete;

  void Clear();
  TBlockParElJX* El_Add();
  void El_Delete(TBlockParElJX* el);

  TBlockParElJX* Par_Add(const WideString& name, const WideString& value);
  // Not found: "TBlockParJX.Block_Get. name=<name>".
  WideString Par_Get(const WideString& name);
  void Par_Set(const WideString& name, const WideString& value);
  void Par_Delete(const WideString& name);
  int32_t Par_Count() const;
  int32_t Par_Count(const WideString& name) const;
  // Not found: "TBlockParJX.Par_GetName. no=<no less the count>".
  WideString Par_GetName(int32_t no);
  // Not found: "TBlockParJX.Block_SetName. oldname=<oldname>".
  void Par_SetName(const WideString& oldName, const WideString& newName);

  TBlockParJX* Block_Add(const WideString& name);
  TBlockParJX* Block_Get(const WideString& name);
  TBlockParJX* Block_GetNE(const WideString& name);
  int32_t Block_Count() const;
  int32_t Block_Count(const WideString& name) const;
  // Not found: "TBlockParJX.Block_Get. no=<no less the count>".
  TBlockParJX* Block_Get(int32_t no);
  WideString Block_GetName(int32_t no);
  void Block_SetName(int32_t no, const WideString& name);
  void Block_Delete(int32_t no);

  void SaveToBufA(TBufJX& buf, int32_t level);
  void SaveToBufW(TBufJX& buf, int32_t level);
  void SaveToBuf(TBufJX& buf, bool ansi);
  // The file is replaced only after the whole text was written.
  void SaveToFile(const AnsiString& fileName, bool ansi);

  void LoadFromBuf_r(TBufJX& buf, const WideString& firstLine, bool keepComments, bool ansi);
  void LoadFromBuf(TBufJX& buf, bool keepComments);
  void LoadFromFile(const AnsiString& fileName, bool keepComments);
};

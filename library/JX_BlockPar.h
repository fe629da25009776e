#pragma once
// The parameter-block tree (ordered named parameters and named sub-blocks) and
// its line-oriented text format. Every failed lookup raises Exception with the
// messages named below; nothing here catches. Names compare exactly, unit by
// unit; a lookup takes the first element of the kind asked for, and numbers
// count only the elements of that kind (0-based). A number-based message
// carries the number asked for less the count of elements of that kind.
#include <cstdint>

#include "library/JX_Buf.h"
#include "platform/codepage/CodePage.h"

class TBlockParJX;

// One element, owned by the block that lists it; a kind-2 element owns its Sub.
class TBlockParElJX {
public:
  TBlockParElJX* Prev = nullptr;
  TBlockParElJX* Next = nullptr;
  TBlockParJX* Owner = nullptr;
  // What an element is: a comment or blank line, a parameter, a block.
  static constexpr int32_t KindComment = 0;
  static constexpr int32_t KindParam = 1;
  static constexpr int32_t KindBlock = 2;

  int32_t Kind = KindComment;
  WideString Name;
  WideString Value;
  WideString Comment;  // the "//" comment with the white space before it
  TBlockParJX* Sub = nullptr;  // owned

  TBlockParElJX() = default;
  ~TBlockParElJX();  // does not unlink
  TBlockParElJX(const TBlockParElJX&) = delete;
  TBlockParElJX& operator=(const TBlockParElJX&) = delete;

  // Frees the sub-block; kind 0 with empty texts.
  void Clear();
  // A new empty Sub (the old one freed), kind 2, empty Value; Name and Comment stay.
  void MakeBlock();
};

// A block owns its elements and, through them, the whole subtree. Sub-blocks
// handed out by Block_Add, Block_Get and Block_GetNE belong to the tree.
class TBlockParJX {
public:
  TBlockParElJX* First = nullptr;
  TBlockParElJX* Last = nullptr;

  TBlockParJX() = default;
  ~TBlockParJX();
  TBlockParJX(const TBlockParJX&) = delete;
  TBlockParJX& operator=(const TBlockParJX&) = delete;

  void Clear();
  // A new kind-0 element appended at the end.
  TBlockParElJX* El_Add();
  // Unlinks el, an element of this block, and frees it.
  void El_Delete(TBlockParElJX* el);

  // Appends a parameter, whatever parameters of that name there are already.
  TBlockParElJX* Par_Add(const WideString& name, const WideString& value);
  // Par_Get, Par_Set and Par_Delete act on the first parameter of that name; not
  // found: "TBlockParJX.Block_Get. name=<name>". Par_Set never adds one.
  WideString Par_Get(const WideString& name);
  void Par_Set(const WideString& name, const WideString& value);
  void Par_Delete(const WideString& name);
  int32_t Par_Count() const;
  int32_t Par_Count(const WideString& name) const;
  // Not found: "TBlockParJX.Par_GetName. no=<no less the count>".
  WideString Par_GetName(int32_t no);
  // Not found: "TBlockParJX.Block_SetName. oldname=<oldname>".
  void Par_SetName(const WideString& oldName, const WideString& newName);

  // Appends a block of that name and returns its new empty sub-block.
  TBlockParJX* Block_Add(const WideString& name);
  // Not found: "TBlockParJX.Block_Get. name=<name>".
  TBlockParJX* Block_Get(const WideString& name);
  // nullptr when not found.
  TBlockParJX* Block_GetNE(const WideString& name);
  int32_t Block_Count() const;
  int32_t Block_Count(const WideString& name) const;
  // Not found: "TBlockParJX.Block_Get. no=<no less the count>".
  TBlockParJX* Block_Get(int32_t no);
  // Not found: "TBlockParJX.Block_GetName. no=<no less the count>".
  WideString Block_GetName(int32_t no);
  // Not found: "TBlockParJX.Block_SetName. no=<no less the count>".
  void Block_SetName(int32_t no, const WideString& name);
  // Frees block number no with its subtree; not found: "TBlockParJX.Block_Get. no=<...>".
  void Block_Delete(int32_t no);

  // Append the tree as text at Pointer, CR LF after each line, 4 blanks per
  // level: 8-bit in the code page (each text up to its first zero) or UTF-16
  // without a byte-order mark.
  void SaveToBufA(TBufJX& buf, int32_t level);
  void SaveToBufW(TBufJX& buf, int32_t level);
  // ansi: SaveToBufA at level 0; otherwise U+FEFF, then SaveToBufW at level 0.
  void SaveToBuf(TBufJX& buf, bool ansi);
  // The file is replaced only after the whole text was written; raises the
  // file-handle messages.
  void SaveToFile(const AnsiString& fileName, bool ansi);

  // Appends the lines from the buffer's Pointer up to this block's closing line
  // or the end of the data. A block line with an empty name raises
  // "TBlockParJX.LoadFromBuf_r. tstr=<line>"; nesting deeper than
  // kMaxBlockDepth blocks raises "TBlockParJX.LoadFromBuf_r. depth=<depth>"
  // and includes deeper than kMaxIncludeDepth files (a file that includes
  // itself among them) raise "TBlockParJX.LoadFromFile. depth=<depth>
  // FileName=<path>". What was appended before an error stays.
  void LoadFromBuf_r(TBufJX& buf, const WideString& firstLine, bool keepComments, bool ansi);
  // Fewer than 3 bytes left: nothing. Bytes FF FE: UTF-16, else 8-bit text.
  void LoadFromBuf(TBufJX& buf, bool keepComments);
  // Appends the parsed file; raises the file-handle messages.
  void LoadFromFile(const AnsiString& fileName, bool keepComments);

  static constexpr int32_t kMaxBlockDepth = 256;
  static constexpr int32_t kMaxIncludeDepth = 16;
};

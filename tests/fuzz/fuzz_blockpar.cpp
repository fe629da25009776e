// Feeds arbitrary bytes to the parameter-block reader, with and without
// comments, and writes whatever tree it built back in both encodings. A failed
// load is an expected outcome (Exception), and so is a refused save: text read
// from a UTF-16 file that the 8-bit code set cannot hold (a lone surrogate) is
// refused, never written changed. The UTF-16 save refuses nothing. Anything
// else is a fault.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr size_t kMaxInput = static_cast<size_t>(std::numeric_limits<int32_t>::max());
constexpr char kRefusedText[] = "TBlockParJX.SaveToBufA. text=";

void loadAndSave(const uint8_t* data, size_t size, bool keepComments) {
  TBufJX in;
  if (size > 0) {
    in.SetLen(static_cast<int32_t>(size));
    std::memcpy(in.Buf, data, size);
  }
  TBlockParJX tree;
  try {
    tree.LoadFromBuf(in, keepComments);
  } catch (const Exception&) {
    // What was read before the failure stays in the tree and is written below.
  }
  TBufJX outA;
  try {
    tree.SaveToBufA(outA, 0);
  } catch (const Exception& e) {
    if (std::strncmp(e.what(), kRefusedText, sizeof kRefusedText - 1) != 0) std::abort();
  }
  TBufJX outW;
  tree.SaveToBufW(outW, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlocale(LC_CTYPE, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  loadAndSave(data, size, false);
  loadAndSave(data, size, true);
  return 0;
}

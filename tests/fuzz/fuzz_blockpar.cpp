// Feeds arbitrary bytes to the parameter-block reader, with and without
// comments, and writes whatever tree it built back in both encodings. A failed
// load is an expected outcome (Exception); anything else is a fault.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "library/JX_BlockPar.h"
#include "library/JX_Buf.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr size_t kMaxInput = static_cast<size_t>(std::numeric_limits<int32_t>::max());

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
  tree.SaveToBufA(outA, 0);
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

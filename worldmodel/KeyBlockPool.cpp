#include "worldmodel/KeyBlockPool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "library/JX_Str.h"
#include "worldmodel/QDKey.h"
#include "worldmodel/RawRecord.h"
#include "worldmodel/WorldUnit.h"

namespace {

constexpr int32_t SampleStep = 20;  // ms between samples
constexpr int32_t HeaderBytes = 16;
constexpr int32_t EntryBytes = 8;
constexpr int32_t RunHeaderBytes = 8;
constexpr int32_t SampleBytes = 4;
constexpr int32_t LengthOffset = 12;
constexpr int32_t SingleRunStart = HeaderBytes + EntryBytes;  // 24
constexpr int64_t MaxLength = std::numeric_limits<int32_t>::max();

// The pool's blocks by the hash of their bytes. It follows the pool it was
// built for: a pool grown or replaced behind its back is indexed again.
struct PoolIndex {
  const TBufJX* pool = nullptr;
  int32_t indexedLength = 0;
  std::unordered_multimap<size_t, int32_t> offsets;
} Index;

std::unique_ptr<TBufJX> OwnedPool;

std::string_view BytesAt(const TBufJX& buf, int32_t offset, int32_t length) {
  return {static_cast<const char*>(buf.Buf) + offset, static_cast<size_t>(length)};
}

// Indexes the blocks from indexedLength on, walking them by their lengths.
void IndexPool(TBufJX& pool) {
  if (Index.pool != &pool || pool.Len < Index.indexedLength) {
    Index.offsets.clear();
    Index.pool = &pool;
    Index.indexedLength = 0;
  }
  int32_t p = Index.indexedLength;
  while (static_cast<int64_t>(p) + HeaderBytes <= pool.Len) {
    const int32_t length = static_cast<int32_t>(pool.GetDWORDSme(p + LengthOffset));
    if (length < HeaderBytes || static_cast<int64_t>(p) + length > pool.Len) break;
    Index.offsets.emplace(std::hash<std::string_view>{}(BytesAt(pool, p, length)), p);
    p += length;
  }
  Index.indexedLength = p;
}

int32_t GroupNumber(const TKeyGroup& group) {
  const WideString name = TrimJX(group.Name);
  return !name.empty() && IsIntJX(name) ? DigitsToIntJX(name) : 0;
}

int64_t CheckedSampleCount(const TKeyQD& track, const char* routine) {
  const int64_t n = KeySampleCount(track);
  if (n > KeySamplesMax) RawRefuse(routine, "samples", n);
  return n;
}

// The block's first four fields, its length still 0.
void WriteHeader(TBufJX& scratch, int32_t groups, int32_t unitType) {
  scratch.SetDWORDSme(0, 0);
  scratch.SetDWORDSme(4, static_cast<uint32_t>(groups));
  scratch.SetDWORDSme(8, static_cast<uint32_t>(unitType));
  scratch.SetDWORDSme(LengthOffset, 0);
}

// Restores a list's current group however the sampling ends.
class CurrentGroupKeeper {
public:
  explicit CurrentGroupKeeper(TKeyGroupList& list) : mList(list), mGroup(list.CurrentGroup) {}
  ~CurrentGroupKeeper() { mList.CurrentGroup = mGroup; }
  CurrentGroupKeeper(const CurrentGroupKeeper&) = delete;
  CurrentGroupKeeper& operator=(const CurrentGroupKeeper&) = delete;

private:
  TKeyGroupList& mList;
  int32_t mGroup;
};

}  // namespace

TBufJX* KeyBlockPool = nullptr;

void KeyBlockPoolCreate() {
  OwnedPool = std::make_unique<TBufJX>();
  KeyBlockPool = OwnedPool.get();
  Index = PoolIndex{};
}

void KeyBlockPoolFree() {
  OwnedPool.reset();
  KeyBlockPool = nullptr;
  Index = PoolIndex{};
}

int64_t KeySampleCount(const TKeyQD& track) {
  const int64_t window = track.Groups && track.Groups->Unit ? track.Groups->Unit->TimeLength : 0;
  return std::max<int64_t>(1, std::max<int64_t>(window, track.Total) / SampleStep);
}

void KeySampleRun(TKeyQD& track, TBufJX& buf) {
  const int64_t n = CheckedSampleCount(track, "KeySampleRun");
  buf.AddInteger(0);
  buf.AddInteger(static_cast<int32_t>(n));
  track.ForgetEvaluation();
  for (int64_t i = 0; i < n; ++i) {
    int32_t key, next;
    float fraction;
    track.FindKey(static_cast<float>(SampleStep * i), key, next, fraction);
    track.Interpolate(track, key, next, fraction);
    buf.AddInteger(static_cast<int32_t>(track.GetCurrent()));
  }
}

void KeyBuildBlock(TKeyQD& track, TBufJX& scratch) {
  TKeyGroupList& list = *track.Groups;
  const int32_t groups = list.Count();
  const int32_t unitType = list.Unit ? list.Unit->UnitType : 0;
  const int64_t n = CheckedSampleCount(track, "KeyBuildBlock");
  const int64_t run = RunHeaderBytes + SampleBytes * n;
  const int64_t length = unitType != 0 ? HeaderBytes + groups * (EntryBytes + run) : SingleRunStart + run;
  if (length > MaxLength) RawRefuse("KeyBuildBlock", "length", length);

  if (unitType != 0) {
    scratch.SetLen(HeaderBytes + EntryBytes * groups);
    WriteHeader(scratch, groups, unitType);
    scratch.Pointer = scratch.Len;
    CurrentGroupKeeper keeper(list);
    for (int32_t i = 0; i < groups; ++i) {
      list.CurrentGroup = i;
      scratch.SetDWORDSme(HeaderBytes + EntryBytes * i, static_cast<uint32_t>(scratch.Pointer));
      scratch.SetDWORDSme(HeaderBytes + EntryBytes * i + 4, static_cast<uint32_t>(GroupNumber(*list.Groups[i])));
      KeySampleRun(track, scratch);
    }
  } else {
    scratch.SetLen(SingleRunStart);
    WriteHeader(scratch, groups, 0);
    scratch.Pointer = SingleRunStart;
    scratch.SetDWORDSme(HeaderBytes, SingleRunStart);
    scratch.SetDWORDSme(HeaderBytes + 4, 0);
    KeySampleRun(track, scratch);
  }
  scratch.SetDWORDSme(LengthOffset, static_cast<uint32_t>(scratch.Len));
}

// The pool is searched through its hash index instead of walking it from the
// start for every track; a block is found at the same offset either way,
// since both compare whole blocks and take the first equal one.
int32_t KeyBlockPoolAdd(TKeyQD& track, TBufJX& scratch) {
  if (!KeyBlockPool) KeyBlockPoolCreate();
  TBufJX& pool = *KeyBlockPool;
  KeyBuildBlock(track, scratch);
  const int32_t length = scratch.Len;
  IndexPool(pool);
  const std::string_view block = BytesAt(scratch, 0, length);
  const size_t hash = std::hash<std::string_view>{}(block);
  int32_t found = -1;
  auto [first, last] = Index.offsets.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const int32_t offset = it->second;
    if (static_cast<int64_t>(offset) + length <= pool.Len && BytesAt(pool, offset, length) == block &&
        (found < 0 || offset < found))
      found = offset;
  }
  if (found >= 0) return found;
  const int32_t offset = pool.Len;
  if (static_cast<int64_t>(offset) + length > MaxLength)
    RawRefuse("KeyBlockPoolAdd", "length", static_cast<int64_t>(offset) + length);
  pool.SetLen(offset + length);
  std::memcpy(static_cast<char*>(pool.Buf) + offset, scratch.Buf, static_cast<size_t>(length));
  Index.offsets.emplace(hash, offset);
  Index.indexedLength = pool.Len;
  return offset;
}

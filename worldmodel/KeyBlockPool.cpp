#include "worldmodel/KeyBlockPool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "library/JX_Str.h"
#include "worldmodel/AllCores.h"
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
// A large world's pool holds tens of MB of blocks of a few hundred bytes each:
// it grows in large steps, not once per block.
constexpr int32_t PoolGrowStep = 0x80000;

// The pool's blocks by the hash of their bytes. It follows the pool it was
// built for: a pool grown or replaced behind its back is indexed again.
struct PoolIndex {
  const TBufJX* pool = nullptr;
  int32_t indexedLength = 0;
  std::unordered_multimap<size_t, int32_t> offsets;
} Index;

std::unique_ptr<TBufJX> OwnedPool;

// A block made ahead: its bytes in the arena of the thread that made it.
struct MadeBlock {
  size_t arena = 0;
  size_t offset = 0;
  int32_t length = 0;
  size_t hash = 0;
};

// The blocks made ahead, in the order their tracks were given; the sections
// ask for them in that order, so the next one to take is found in one look.
struct MadeAhead {
  std::vector<std::vector<char>> arenas;
  std::vector<std::pair<const TKeyQD*, MadeBlock>> inOrder;
  size_t next = 0;
} Made;

void ForgetMadeAhead() { Made = MadeAhead{}; }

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

// One run of n samples at buf's position. It writes the track's Current and
// nothing else of the world (the track's Interpolate must keep to that, as
// KeyColorInterpolate does), so tracks of different lists are sampled at once.
void AppendRun(TKeyQD& track, TBufJX& buf, int64_t n) {
  buf.AddInteger(0);
  buf.AddInteger(static_cast<int32_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    int32_t key, next;
    float fraction;
    track.FindKey(static_cast<float>(SampleStep * i), key, next, fraction);
    track.Interpolate(track, key, next, fraction);
    buf.AddInteger(static_cast<int32_t>(track.GetCurrent()));
  }
}

// KeyBuildBlock but for the track's ForgetEvaluation: it writes the track's
// Current and, while it samples an exit unit's groups, its list's CurrentGroup.
void BuildBlock(TKeyQD& track, TBufJX& scratch) {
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
      AppendRun(track, scratch, n);
    }
  } else {
    scratch.SetLen(SingleRunStart);
    WriteHeader(scratch, groups, 0);
    scratch.Pointer = SingleRunStart;
    scratch.SetDWORDSme(HeaderBytes, SingleRunStart);
    scratch.SetDWORDSme(HeaderBytes + 4, 0);
    AppendRun(track, scratch, n);
  }
  scratch.SetDWORDSme(LengthOffset, static_cast<uint32_t>(scratch.Len));
}

template <class T>
void AppendBytes(std::string& to, const T& value) {
  to.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Everything a colour track's block is sampled from: the unit's type,
// offset and window, the list's group count, the track's durations, and the
// value rows sampled (the current group's, or every group's with its
// number for an exit unit). Two tracks with equal inputs get the same block
// and end with the same Current, its last sample. False for a track whose
// samples would depend on more: one not of colours, one without a unit, a
// sampled row the track lacks (its Current would stay what it was).
bool SamplingInputs(const TKeyQD& track, std::string& inputs) {
  if (track.Interpolate != KeyColorInterpolate || track.ValueSize != SampleBytes || !track.Groups ||
      !track.Groups->Unit)
    return false;
  const TKeyGroupList& list = *track.Groups;
  const TqdWorldUnit& unit = *list.Unit;
  const int32_t groups = list.Count();
  const bool everyGroup = unit.UnitType != 0;
  const int32_t firstRow = everyGroup ? 0 : list.CurrentGroup;
  const int32_t endRow = everyGroup ? groups : list.CurrentGroup + 1;
  if (firstRow < 0 || endRow > track.Rows() || firstRow >= endRow) return false;
  const size_t rowBytes = static_cast<size_t>(track.KeyCount) * SampleBytes;
  if (track.Values.size() < static_cast<size_t>(endRow) * rowBytes) return false;

  inputs.clear();
  for (int32_t field : {unit.UnitType, unit.TimeOffset, unit.TimeLength, groups, track.KeyCount, track.Total})
    AppendBytes(inputs, field);
  for (int32_t row = firstRow; row < endRow; ++row)
    if (everyGroup) AppendBytes(inputs, GroupNumber(*list.Groups[row]));
  inputs.append(reinterpret_cast<const char*>(track.Durations.data()), track.Durations.size() * sizeof(int32_t));
  inputs.append(reinterpret_cast<const char*>(track.Value(firstRow, 0)), static_cast<size_t>(endRow - firstRow) * rowBytes);
  return true;
}

}  // namespace

TBufJX* KeyBlockPool = nullptr;

void KeyBlockPoolCreate() {
  OwnedPool = std::make_unique<TBufJX>();
  OwnedPool->GrowStep = PoolGrowStep;
  KeyBlockPool = OwnedPool.get();
  Index = PoolIndex{};
  ForgetMadeAhead();
}

void KeyBlockPoolFree() {
  OwnedPool.reset();
  KeyBlockPool = nullptr;
  Index = PoolIndex{};
  ForgetMadeAhead();
}

// The tracks' sampling inputs, each kind once: a track whose inputs an
// earlier one had is not sampled again but takes that one's block.
class FirstWithInputs {
public:
  static constexpr size_t None = static_cast<size_t>(-1);

  // The index of the first track given with these inputs, or None when they
  // are new; then they are remembered for track index i.
  size_t Find(std::string_view inputs, size_t hash, size_t i) {
    auto [first, last] = mByHash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      const Kept& kept = mKept[it->second];
      if (std::string_view(mArena).substr(kept.offset, kept.length) == inputs) return kept.track;
    }
    mByHash.emplace(hash, mKept.size());
    mKept.push_back({i, mArena.size(), inputs.size()});
    mArena += inputs;
    return None;
  }

private:
  struct Kept {
    size_t track, offset, length;
  };
  std::string mArena;
  std::vector<Kept> mKept;
  std::unordered_multimap<size_t, size_t> mByHash;
};

// The sampling inputs of a run of tracks, side by side.
struct InputsChunk {
  struct Entry {
    size_t offset = 0, length = 0, hash = 0;
    bool known = false;  // SamplingInputs held
  };
  std::string bytes;
  std::vector<Entry> entries;
};

// Every track's sampling inputs and their hashes, on every core: reading them
// is a walk through memory spread over the whole world.
std::vector<InputsChunk> CollectInputs(const std::vector<TKeyQD*>& tracks) {
  std::vector<InputsChunk> chunks((tracks.size() + KeyPrebuildChunkTracks - 1) / KeyPrebuildChunkTracks);
  OnAllCores(chunks.size(), [&](size_t, size_t c) {
    InputsChunk& chunk = chunks[c];
    const size_t end = std::min(tracks.size(), (c + 1) * KeyPrebuildChunkTracks);
    std::string inputs;
    for (size_t i = c * KeyPrebuildChunkTracks; i < end; ++i) {
      InputsChunk::Entry& entry = chunk.entries.emplace_back();
      if (!SamplingInputs(*tracks[i], inputs)) continue;
      entry = {chunk.bytes.size(), inputs.size(), std::hash<std::string>{}(inputs), true};
      chunk.bytes += inputs;
    }
  });
  return chunks;
}

void KeyBlockPoolPrebuild(const std::vector<TKeyQD*>& tracks) {
  ForgetMadeAhead();
  // Every track is sampled or takes the last sample of its source's block,
  // so each is evaluated again at the next tick. Forgetting an evaluation
  // changes the track's list and a count all tracks share: it is done here,
  // before the threads start, and they write only what each one owns.
  for (TKeyQD* track : tracks) track->ForgetEvaluation();
  std::vector<size_t> sourceOf(tracks.size(), FirstWithInputs::None);
  FirstWithInputs firstWithInputs;
  std::unordered_map<const TKeyGroupList*, size_t> listIndex;
  std::vector<std::vector<size_t>> byList;  // the indexes of the tracks to sample, by list
  const std::vector<InputsChunk> inputs = CollectInputs(tracks);
  for (size_t i = 0; i < tracks.size(); ++i) {
    const InputsChunk& chunk = inputs[i / KeyPrebuildChunkTracks];
    const InputsChunk::Entry& entry = chunk.entries[i % KeyPrebuildChunkTracks];
    if (entry.known &&
        (sourceOf[i] = firstWithInputs.Find(std::string_view(chunk.bytes).substr(entry.offset, entry.length),
                                            entry.hash, i)) != FirstWithInputs::None)
      continue;
    TKeyQD* track = tracks[i];
    auto [it, isNew] = listIndex.try_emplace(track->Groups, byList.size());
    if (isNew) byList.emplace_back();
    byList[it->second].push_back(i);
  }

  // A world's tracks repeat (a unit placed many times, a designer's few
  // colours): each thread keeps one copy of each block it made.
  struct Worker {
    TBufJX scratch;
    std::vector<char> arena;
    std::unordered_multimap<size_t, size_t> arenaOffsets;  // by the block's hash
    std::vector<std::pair<size_t, MadeBlock>> made;        // by track index

    size_t Keep(std::string_view block, size_t hash) {
      auto [first, last] = arenaOffsets.equal_range(hash);
      for (auto it = first; it != last; ++it)
        if (it->second + block.size() <= arena.size() &&
            std::string_view(arena.data() + it->second, block.size()) == block)
          return it->second;
      const size_t offset = arena.size();
      arena.insert(arena.end(), block.begin(), block.end());
      arenaOffsets.emplace(hash, offset);
      return offset;
    }
  };
  const size_t workers = AllCoresWorkers(byList.size());
  std::vector<Worker> state(workers);
  OnAllCores(byList.size(), [&](size_t worker, size_t list) {
    Worker& w = state[worker];
    for (size_t i : byList[list]) {
      BuildBlock(*tracks[i], w.scratch);
      const std::string_view block = BytesAt(w.scratch, 0, w.scratch.Len);
      const size_t hash = std::hash<std::string_view>{}(block);
      w.made.emplace_back(i, MadeBlock{worker, w.Keep(block, hash), w.scratch.Len, hash});
    }
  });

  Made.inOrder.resize(tracks.size());
  for (Worker& w : state) {
    for (const auto& [i, block] : w.made) Made.inOrder[i] = {tracks[i], block};
    Made.arenas.push_back(std::move(w.arena));
  }
  // The sources come first, so their blocks are there; a copy ends with the
  // Current its own sampling would leave, the last sample. Each copy writes
  // only its own track's Current, so they run on every core.
  OnAllCores(inputs.size(), [&](size_t, size_t c) {
    const size_t end = std::min(tracks.size(), (c + 1) * KeyPrebuildChunkTracks);
    for (size_t i = c * KeyPrebuildChunkTracks; i < end; ++i) {
      if (sourceOf[i] == FirstWithInputs::None) continue;
      const MadeBlock& block = Made.inOrder[sourceOf[i]].second;
      Made.inOrder[i] = {tracks[i], block};
      std::memcpy(tracks[i]->Current, Made.arenas[block.arena].data() + block.offset + block.length - SampleBytes,
                  SampleBytes);
    }
  });
}

int64_t KeySampleCount(const TKeyQD& track) {
  const int64_t window = track.Groups && track.Groups->Unit ? track.Groups->Unit->TimeLength : 0;
  return std::max<int64_t>(1, std::max<int64_t>(window, track.Total) / SampleStep);
}

void KeySampleRun(TKeyQD& track, TBufJX& buf) {
  const int64_t n = CheckedSampleCount(track, "KeySampleRun");
  track.ForgetEvaluation();
  AppendRun(track, buf, n);
}

void KeyBuildBlock(TKeyQD& track, TBufJX& scratch) {
  track.ForgetEvaluation();
  BuildBlock(track, scratch);
}

// The pool is searched through its hash index instead of walking it from the
// start for every track; a block is found at the same offset either way,
// since both compare whole blocks and take the first equal one.
int32_t KeyBlockPoolAdd(TKeyQD& track, TBufJX& scratch) {
  if (!KeyBlockPool) KeyBlockPoolCreate();
  TBufJX& pool = *KeyBlockPool;
  std::string_view block;
  size_t hash;
  std::vector<std::vector<char>> taken;
  if (Made.next < Made.inOrder.size() && Made.inOrder[Made.next].first == &track) {
    const MadeBlock& m = Made.inOrder[Made.next++].second;
    block = {Made.arenas[m.arena].data() + m.offset, static_cast<size_t>(m.length)};
    hash = m.hash;
    // The last block made ahead is taken: the blocks go when this one is in the pool.
    if (Made.next == Made.inOrder.size()) {
      taken.swap(Made.arenas);
      decltype(Made.inOrder)().swap(Made.inOrder);
      Made.next = 0;
    }
  } else {
    KeyBuildBlock(track, scratch);
    block = BytesAt(scratch, 0, scratch.Len);
    hash = std::hash<std::string_view>{}(block);
  }
  const auto length = static_cast<int32_t>(block.size());
  IndexPool(pool);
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
  std::memcpy(static_cast<char*>(pool.Buf) + offset, block.data(), static_cast<size_t>(length));
  Index.offsets.emplace(hash, offset);
  Index.indexedLength = pool.Len;
  return offset;
}

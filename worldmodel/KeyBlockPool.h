#pragma once
// The key-block pool of the map export. The game gets every colour track as a
// key block: for each key group it may switch to, a run of the track's colour
// sampled every 20 ms of animation time. Identical blocks are stored once, in
// the pool that the map file carries after its header; line and triangle
// records name a track by its block's byte offset in the pool.
//
// KeyBlock: int32 0, group count, unit type, byte length; per entry (int32
// offset of its run in the block, int32 group number); then the runs. A unit
// of type 0 has one entry, (24, 0), sampling its current group; an exit unit
// one entry per group, numbered by the group's name. KeyRun: int32 0, the
// sample count n, then n ARGB colours at 0, 20 ... 20 (n - 1) ms.
// GUI thread only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/JX_Buf.h"

class TKeyQD;

// The pool during an export, nullptr otherwise. It holds nothing but blocks
// KeyBlockPoolAdd appended.
extern TBufJX* KeyBlockPool;

// The most samples a run may have: 2^24, about 93 hours of animation.
constexpr int32_t KeySamplesMax = 1 << 24;

// KeyBlockPoolPrebuild reads the tracks' sampling inputs, and gives repeated
// tracks their blocks, in runs of this many tracks, a run to a thread.
constexpr size_t KeyPrebuildChunkTracks = 4096;

// A new empty pool (the old one freed), without blocks made ahead.
void KeyBlockPoolCreate();
// Frees the pool and the blocks made ahead; KeyBlockPool := nullptr.
void KeyBlockPoolFree();
// Makes the blocks of tracks ahead of their KeyBlockPoolAdd, on every core:
// sampling is most of a large world's export. A colour track sampled from
// the same inputs as an earlier one (unit type, offset and window, groups,
// durations, sampled values) takes its block without sampling. Each track
// ends with the Current its own KeyBuildBlock leaves; a list's tracks are
// sampled by one thread, since an exit unit's are sampled group by group.
// The threads write only the tracks' Current and the current group of the
// list each samples; each track's ForgetEvaluation, which changes its list
// and a count every track shares, runs on the calling thread before them.
// The tracks' Interpolate must write only Current, as KeyColorInterpolate does.
// KeyBlockPoolAdd, asked for the tracks in this order, takes each one's
// block from here, once (a track asked out of turn is sampled again);
// another call, KeyBlockPoolCreate and KeyBlockPoolFree forget the blocks.
// Raises KeyBuildBlock's messages.
void KeyBlockPoolPrebuild(const std::vector<TKeyQD*>& tracks);

// The number of samples of the track's runs: max(1, max(TimeLength, Total) div 20).
int64_t KeySampleCount(const TKeyQD& track);
// Appends one run of the track in its list's current group at buf's position.
// Raises "KeySampleRun. samples=<n>" beyond KeySamplesMax.
void KeySampleRun(TKeyQD& track, TBufJX& buf);
// scratch := exactly the track's block; the list's current group is the same
// afterwards. Raises "KeyBuildBlock. samples=<n>" beyond KeySamplesMax and
// "KeyBuildBlock. length=<bytes>" for a block too long for its 32-bit length.
void KeyBuildBlock(TKeyQD& track, TBufJX& scratch);
// Builds the track's block in scratch (or takes the one made ahead, leaving
// scratch as it was) and returns its offset in the pool
// (created when there is none), appending it when no identical block is
// there. Raises KeyBuildBlock's messages, and "KeyBlockPoolAdd. length=<n>"
// when the pool would outgrow its 32-bit length; the pool is then unchanged.
int32_t KeyBlockPoolAdd(TKeyQD& track, TBufJX& scratch);

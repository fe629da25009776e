/*
 * Keeps one extra reference on each texture record that is in use yet has no texture, taken in
 * HoldFailed and given back through TexRelease. A move hands the pointers over and leaves the
 * source empty.
 */
#include "scene/KeptTextures.h"

#include <utility>

#include "scene/qd_Tex.h"

TKeptTextures::TKeptTextures(TKeptTextures&& other) noexcept : mHeld(std::exchange(other.mHeld, {})) {}

TKeptTextures& TKeptTextures::operator=(TKeptTextures&& other) noexcept {
  if (this != &other) {
    Release();
    mHeld = std::exchange(other.mHeld, {});
  }
  return *this;
}

TKeptTextures::~TKeptTextures() { Release(); }

void TKeptTextures::HoldFailed() {
  Release();
  for (TqdTex* tex = TexFirst; tex; tex = tex->Next)
    if (!tex->Tex && tex->RefCount > 0) {
      ++tex->RefCount;
      mHeld.push_back(tex);
    }
}

void TKeptTextures::Release() {
  for (TqdTex* tex : mHeld) TexRelease(tex);
  mHeld.clear();
}

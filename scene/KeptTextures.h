#pragma once
// One reference on each texture record in use whose file could not be read.
// While they are held, clearing the document does not forget those failures:
// a document given back finds its textures failed already, so they are
// neither read nor reported again (they were reported when that document was
// first drawn). Records that no one holds stay in the list anyway and are not
// taken. Released when destroyed. GUI thread only.
#include <vector>

class TqdTex;

class TKeptTextures {
public:
  TKeptTextures() = default;  // holds nothing
  TKeptTextures(TKeptTextures&& other) noexcept;
  TKeptTextures& operator=(TKeptTextures&& other) noexcept;
  ~TKeptTextures();

  // Holds the failed records in use now, after letting go of those held.
  void HoldFailed();
  // Lets go of every record held; one left without a holder is deleted.
  void Release();

private:
  std::vector<TqdTex*> mHeld;
};

// QDWorld's 3D object: vertices in plain memory, batches drawn from their own
// 32-bit indices, the two draw passes by key and the texture stage that is
// unbound only while a texture is bound.
#include "worldmodel/qd_Obj3D.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/qd_Tex.h"
#include "tests/scene/RecordingDevice.h"
#include "tests/worldmodel/WorldTestSupport.h"

namespace {

using recording::RecordingDevice;
using Calls = std::vector<std::string>;

const WideString Texture = Utf8ToWide(SARVENS_TEST_DATA "/qd_Tex/no_alpha_3x2.png");
constexpr TColorARGB Blue = 0xFF0000FFu;

class WorldObj3DTest : public testing::Test {
protected:
  void SetUp() override {
    ResetWorldGlobals();
    Dev = &device;
  }
  void TearDown() override {
    ClearWholeModel();
    Dev = nullptr;
  }
  // The calls that set textures and draw, from the device's log.
  Calls TextureAndDrawCalls() {
    Calls kept;
    for (const std::string& call : device.TakeCalls())
      if (call.rfind("SetTexture(", 0) == 0 || call.rfind("Draw", 0) == 0 || call.rfind("SetTextureStageState", 0) == 0)
        kept.push_back(call);
    return kept;
  }
  RecordingDevice device;
};

TEST_F(WorldObj3DTest, CreateVertexBufferResizesAndKeepsTheFirstVertices) {
  TqdObj3D* object = Obj3DAdd();
  object->CreateVertexBuffer(2);
  Obj3DVertex(Blue, *object->Vertex(0), 1, 2, 3, 0, 0);
  Obj3DVertex(Blue, *object->Vertex(1), 4, 5, 6, 0, 0);
  object->CreateVertexBuffer(5);
  ASSERT_EQ(object->VertexCount, 5);
  EXPECT_EQ(object->Vertex(1)->x, 4);
  EXPECT_EQ(object->Vertex(1)->z, 6);
  object->CreateVertexBuffer(1);
  EXPECT_EQ(object->VertexCount, 1);
  EXPECT_EQ(object->Vertex(0)->y, 2);
  object->CreateVertexBuffer(0);
  EXPECT_EQ(object->VertexCount, 0);
  EXPECT_EQ(object->Vertices, nullptr);
}

TEST_F(WorldObj3DTest, SetPosMovesOnlyToANewPlace) {
  TqdObj3D* object = Obj3DAdd();
  object->SetPos({5, 5, 5});  // no vertices: nothing, not even Position
  EXPECT_EQ(object->Position.x, 0);
  object->BuildSphere(3, Blue, 3);
  const float poleY = object->Vertex(21)->y;
  object->SetPos({100, 200, 0});
  EXPECT_EQ(object->Vertex(21)->x, 100);
  EXPECT_EQ(object->Vertex(21)->y, 200 + poleY);
  object->Vertex(21)->x = 7;  // a move to the same place writes nothing
  object->LockDepth = 3;
  object->SetPos({100, 200, 0});
  EXPECT_EQ(object->Vertex(21)->x, 7);
  EXPECT_EQ(object->LockDepth, 3);
  object->SetPos({101, 200, 0});
  EXPECT_EQ(object->Vertex(21)->x, 8);
  EXPECT_EQ(object->LockDepth, 3);
}

TEST_F(WorldObj3DTest, LockCountsAndUnlockStopsBelowZero) {
  TqdObj3D* object = Obj3DAdd();
  object->Lock();
  object->Lock();
  EXPECT_EQ(object->LockDepth, 2);
  object->Unlock();
  object->Unlock();
  object->Unlock();
  EXPECT_EQ(object->LockDepth, -1);
  object->Unlock();
  EXPECT_EQ(object->LockDepth, -1);
}

// The marker shapes: a sphere of 3 rings is 3 x 7 + 2 vertices and 36
// triangles, its north pole vertex 21 at (0, r, 0); a tube of n sides 2n
// vertices and 2n triangles, nothing for fewer than 3 sides.
TEST_F(WorldObj3DTest, BuildersMakeTheSharedShapes) {
  TqdObj3D* sphere = Obj3DAdd();
  sphere->BuildSphere(3, Blue, 3);
  ASSERT_EQ(sphere->VertexCount, 23);
  ASSERT_EQ(sphere->FirstBatch, sphere->LastBatch);
  EXPECT_EQ(sphere->FirstBatch->IndexCount, 108);
  EXPECT_EQ(sphere->FirstBatch->PrimCount, 36);
  EXPECT_EQ(sphere->Vertex(21)->y, 3);
  EXPECT_EQ(sphere->Vertex(22)->y, -3);
  for (int32_t i = 0; i < 23; ++i) EXPECT_EQ(sphere->Vertex(i)->diffuse, Blue);
  sphere->BuildSphere(4, Blue, 4);  // replaces everything
  EXPECT_EQ(sphere->VertexCount, 38);
  EXPECT_EQ(sphere->FirstBatch->PrimCount, 64);

  TqdObj3D* tube = Obj3DAdd();
  tube->BuildTube({0, 0, 0}, {0, 0, 10}, 1, 2, Blue, Blue, 2);
  EXPECT_EQ(tube->VertexCount, 0);
  tube->BuildTube({0, 0, 0}, {0, 0, 10}, 1, 2, Blue, Blue, 4);
  EXPECT_EQ(tube->VertexCount, 8);
  EXPECT_EQ(tube->FirstBatch->PrimCount, 8);
  EXPECT_EQ(tube->FirstBatch->Indices[19], 0);  // the last pair wraps to vertices 0 and 4
  EXPECT_EQ(tube->FirstBatch->Indices[22], 4);
}

// Each batch draws from its own 32-bit indices and the object's vertex
// memory; a texture is set with its stage states, and unbound once by the
// first untextured batch after it, in this object, the next or the next frame.
TEST_F(WorldObj3DTest, DrawSetsATextureAndUnbindsItOnce) {
  TqdObj3D* first = Obj3DAdd();
  first->CreateVertexBuffer(3);
  TObj3DBatch* textured = first->AddTriangle(0, 1, 2, Texture);
  first->AddLine(0, 1);
  first->AddLine(1, 2);
  TqdObj3D* second = Obj3DAdd();
  second->CreateVertexBuffer(2);
  second->AddLine(0, 1);
  device.TakeCalls();

  Obj3DDrawKey(0);
  const std::string up = "DrawIndexedPrimitiveUP(";
  EXPECT_EQ(TextureAndDrawCalls(),
            (Calls{"SetTexture(0,TEX1)", "SetTextureStageState(0,1,2)", "SetTextureStageState(0,2,2)",
                   "SetTextureStageState(0,4,4)", "SetTextureStageState(0,5,2)", "SetTextureStageState(0,6,0)",
                   up + "4,0,3,1,102,28)", "SetTexture(0,null)", up + "2,0,3,1,102,28)", up + "2,0,3,1,102,28)",
                   up + "2,0,2,1,102,28)"}));
  EXPECT_EQ(device.lastIndexData, second->FirstBatch->Indices);
  EXPECT_EQ(device.lastVertexData, second->Vertices);
  EXPECT_FALSE(TextureBound);

  first->BatchDelete(textured);
  Obj3DDrawKey(0);  // the next frame: nothing is bound, nothing is unbound
  EXPECT_EQ(TextureAndDrawCalls(), (Calls{up + "2,0,3,1,102,28)", up + "2,0,3,1,102,28)", up + "2,0,2,1,102,28)"}));
}

TEST_F(WorldObj3DTest, DrawKeyDrawsTheVisibleObjectsOfOnePass) {
  TqdObj3D* ground = Obj3DAdd();
  ground->AddLine(0, 0);
  TqdObj3D* overlay = Obj3DAdd();
  overlay->Key = 1;
  overlay->DepthTest = false;
  overlay->AddLine(0, 0);
  overlay->AddLine(0, 0);
  TqdObj3D* hidden = Obj3DAdd();
  hidden->Key = 1;
  hidden->Visible = false;
  hidden->AddLine(0, 0);
  device.TakeCalls();

  Obj3DDrawKey(1);
  const Calls calls = device.TakeCalls();
  EXPECT_EQ(calls, (Calls{"SetVertexShader(0x144)", "SetRenderState(7,0)", "SetRenderState(14,0)",
                          "DrawIndexedPrimitiveUP(2,0,0,1,102,28)", "DrawIndexedPrimitiveUP(2,0,0,1,102,28)"}));
  Obj3DDrawKey(5);
  EXPECT_TRUE(device.TakeCalls().empty());
  Obj3DDrawKey(0);
  EXPECT_EQ(device.TakeCalls().front(), "SetVertexShader(0x144)");
}

TEST_F(WorldObj3DTest, DrawPassesMakesTheCallsOfBothPassesInTurn) {
  const struct {
    int32_t key;
    bool visible, depthTest;
    int32_t lines;
  } objects[] = {{1, true, false, 1}, {0, true, true, 2}, {2, true, true, 1}, {1, false, false, 1},
                 {0, false, true, 1}, {1, true, true, 3},  {0, true, false, 1}, {1, true, false, 2}};
  for (const auto& o : objects) {
    TqdObj3D* object = Obj3DAdd();
    object->Key = o.key;
    object->Visible = o.visible;
    object->DepthTest = o.depthTest;
    object->CreateVertexBuffer(o.lines + 1);
    for (int32_t i = 0; i < o.lines; ++i) object->AddLine(i, i + 1);
  }
  device.TakeCalls();
  Obj3DDrawKey(0);
  Obj3DDrawKey(1);
  const Calls passes = device.TakeCalls();
  ASSERT_EQ(passes.size(), 5u * 3 + 9);  // five objects drawn: three states each, and nine lines
  Obj3DDrawPasses();
  EXPECT_EQ(device.TakeCalls(), passes);
}

TEST_F(WorldObj3DTest, AFailedVertexFormatRaisesDraw) {
  Obj3DAdd()->AddLine(0, 1);
  device.fail.insert("SetVertexShader");
  EXPECT_EQ(MessageOf([] { Obj3DDrawKey(0); }), "TqdObj3D Draw");
  device.fail.clear();
  device.fail.insert("DrawIndexedPrimitiveUP");  // the draw's own result is ignored
  EXPECT_EQ(MessageOf([] { Obj3DDrawKey(0); }), "(nothing raised)");
}

TEST_F(WorldObj3DTest, ClearAllEmptiesTheGlobalList) {
  Obj3DClearAll();
  EXPECT_EQ(Obj3DFirst, nullptr);
  TqdObj3D* a = Obj3DAdd();
  Obj3DAdd();
  Obj3DAdd()->AddTriangle(0, 1, 2, Texture);
  EXPECT_EQ(TexFirst->RefCount, 1);
  Obj3DDelete(a);
  EXPECT_EQ(ListOf(Obj3DFirst).size(), 2u);
  Obj3DClearAll();
  EXPECT_EQ(Obj3DFirst, nullptr);
  EXPECT_EQ(Obj3DLast, nullptr);
  EXPECT_EQ(TexFirst, nullptr);  // the last reference released the texture's record
}

}  // namespace

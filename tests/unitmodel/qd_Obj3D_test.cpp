// The 3D object over a recording device: buffers, batches, the lazy index
// buffer, the marker shapes, the draw call sequence and the global list.
#include "unitmodel/qd_Obj3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "scene/qd_Tex.h"
#include "tests/scene/RecordingDevice.h"
#include "unitmodel/UnitGlobals.h"

namespace {

using recording::FakeIndexBuffer;
using recording::FakeVertexBuffer;
using recording::RecordingDevice;
using Calls = std::vector<std::string>;

const std::string DataDir = SARVENS_TEST_DATA "/qd_Tex/";
const WideString TextureA = Utf8ToWide(DataDir + "no_alpha_3x2.png");
const WideString TextureB = Utf8ToWide(DataDir + "one_alpha_3x2.png");
constexpr TColorARGB Red = 0xFFFF0000u;
// The alpha byte 0x80 is part of every colour comparison, so a colour that lost or changed its
// alpha would fail.
constexpr TColorARGB Blue = 0x800000FFu;

// Reinterprets the fake buffer's raw bytes as vertices. The integer division drops any trailing
// partial vertex, and the result is a copy taken at call time.
std::vector<TObj3DVertex> VerticesOf(const FakeVertexBuffer& buffer) {
  std::vector<TObj3DVertex> vertices(buffer.bytes.size() / sizeof(TObj3DVertex));
  std::memcpy(vertices.data(), buffer.bytes.data(), vertices.size() * sizeof(TObj3DVertex));
  return vertices;
}

// Reads the bytes as little-endian 16-bit pairs and ignores an odd trailing byte. For example,
// bytes 01 00 FF FF give {1, 65535}.
std::vector<int> IndicesOf(const FakeIndexBuffer& buffer) {
  std::vector<int> indices;
  for (size_t i = 0; i + 1 < buffer.bytes.size(); i += 2)
    indices.push_back(buffer.bytes[i] | buffer.bytes[i + 1] << 8);
  return indices;
}

// Copies the batch's own index array, independent of any device index buffer.
std::vector<int> BatchIndices(const TObj3DBatch* batch) {
  return std::vector<int>(batch->Indices, batch->Indices + batch->IndexCount);
}

int BatchCount(const TqdObj3D& object) {
  int count = 0;
  for (const TObj3DBatch* b = object.FirstBatch; b; b = b->Next) ++count;
  return count;
}

void ExpectPosition(float x, float y, float z, const TObj3DVertex& v, float tolerance = 1e-5f) {
  EXPECT_NEAR(x, v.x, tolerance);
  EXPECT_NEAR(y, v.y, tolerance);
  EXPECT_NEAR(z, v.z, tolerance);
}

// Returns what() of an Exception. When nothing is raised it returns a fixed text, so a comparison
// with an expected message fails visibly. Exceptions of other types propagate.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// The calls of Draw for the object's buffers up to the batches.
Calls DrawPrologue(const std::string& vb, const std::string& ib, int depth) {
  const std::string d = std::to_string(depth);
  return {"SetStreamSource(0," + vb + ",28)", "SetIndices(" + ib + ",0)", "SetVertexShader(0x144)",
          "SetRenderState(7," + d + ")", "SetRenderState(14," + d + ")"};
}

Calls Concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// These stage states follow SetTexture only when the texture is not null. Untextured batches get
// just SetTexture(0,null).
const Calls TexturedStages = {"SetTextureStageState(0,1,2)", "SetTextureStageState(0,2,2)",
                              "SetTextureStageState(0,4,4)", "SetTextureStageState(0,5,2)",
                              "SetTextureStageState(0,6,0)"};

class Obj3DTest : public testing::Test {
protected:
  // Dev is the global device the object code calls, so pointing it at the recorder captures every
  // call.
  void SetUp() override { Dev = &device; }
  void TearDown() override {
    while (Obj3DLast) Obj3DDelete(Obj3DLast);
    while (TexLast) TexDelete(TexLast);
    // The global lists are emptied first, while the recorder whose buffers they hold is still
    // alive.
    Dev = nullptr;
  }

  // An object of n vertices with one triangle and one line.
  void MakeTriangleAndLine(TqdObj3D& object, int n = 3) {
    // A triangle plus a line gives 3 + 2 = 5 indices, which is 10 bytes. This matches
    // CreateIndexBuffer(10,...) in DrawFailures.
    object.CreateVertexBuffer(n);
    object.AddTriangle(0, 1, 2, u"");
    object.AddLine(2, 0);
  }

  RecordingDevice device;
};

TEST_F(Obj3DTest, CreatedEmpty) {
  TqdObj3D object;
  EXPECT_EQ(nullptr, object.VertexBuffer);
  EXPECT_EQ(0, object.VertexCount);
  EXPECT_EQ(nullptr, object.LockedData);
  EXPECT_EQ(0, object.LockDepth);
  EXPECT_EQ(nullptr, object.FirstBatch);
  EXPECT_EQ(nullptr, object.IndexBuffer);
  EXPECT_FALSE(object.IndicesDirty);
  EXPECT_EQ(0.0f, object.Position.x + object.Position.y + object.Position.z);
  EXPECT_TRUE(object.Visible);
  EXPECT_TRUE(object.DepthTest);
  // With no vertex buffer and no batches, Draw makes no device call at all.
  object.Draw();  // nothing to draw, nothing raised
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(Obj3DTest, VertexBufferIsCreatedOnce) {
  TqdObj3D object;
  object.CreateVertexBuffer(10);
  // 280 bytes is 10 vertices of 28 bytes each.
  EXPECT_EQ(Calls{"CreateVertexBuffer(280,0,0x144,0)"}, device.TakeCalls());
  EXPECT_EQ(10, object.VertexCount);
  object.CreateVertexBuffer(4);  // the buffer stays, the count follows
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(4, object.VertexCount);
  EXPECT_EQ(device.vertexBuffers[0].get(), object.VertexBuffer);

  object.VertexBufFree();
  EXPECT_EQ(Calls{"VB1.Release"}, device.TakeCalls());
  EXPECT_EQ(nullptr, object.VertexBuffer);
  EXPECT_EQ(0, object.VertexCount);
}

TEST_F(Obj3DTest, VertexBufferFailures) {
  TqdObj3D object;
  // Each name in fail makes the recorder report failure for that call.
  device.fail = {"CreateVertexBuffer"};
  EXPECT_EQ("TqdObj3D.CreateVertexBuffer", MessageOf([&] { object.CreateVertexBuffer(3); }));
  EXPECT_EQ(nullptr, object.VertexBuffer);
  EXPECT_EQ(0, object.VertexCount);

  Dev = nullptr;  // no device: the same failure, not a crash
  EXPECT_EQ("TqdObj3D.CreateVertexBuffer", MessageOf([&] { object.CreateVertexBuffer(3); }));
  Dev = &device;

  // The buffer is created, but its Lock fails. The object is left unlocked, with depth 0 and no
  // data pointer.
  device.fail = {"VB.Lock"};
  object.CreateVertexBuffer(3);
  EXPECT_EQ("TqdObj3D.Lock", MessageOf([&] { object.Lock(); }));
  EXPECT_EQ(0, object.LockDepth);
  EXPECT_EQ(nullptr, object.LockedData);
}

TEST_F(Obj3DTest, LockNests) {
  TqdObj3D object;
  object.CreateVertexBuffer(5);
  device.TakeCalls();
  // Only the outermost Lock reaches the buffer, locking 5 × 28 = 140 bytes from offset 0. Likewise
  // only the last Unlock reaches it, as the logged calls show.
  object.Lock();
  object.Lock();
  EXPECT_EQ(2, object.LockDepth);
  FakeVertexBuffer& buffer = *device.vertexBuffers[0];
  EXPECT_EQ(buffer.bytes.data(), object.LockedData);
  // Vertex(3) sits at byte offset 3 × 28 = 84 inside the locked bytes.
  EXPECT_EQ(reinterpret_cast<TObj3DVertex*>(buffer.bytes.data() + 3 * 28), object.Vertex(3));
  object.Unlock();
  EXPECT_TRUE(buffer.log.locked);
  object.Unlock();
  EXPECT_EQ((Calls{"VB1.Lock(0,140,0)", "VB1.Unlock"}), device.TakeCalls());
  EXPECT_EQ(0, object.LockDepth);
  EXPECT_EQ(nullptr, object.LockedData);
  object.Unlock();  // unpaired: ignored
  EXPECT_EQ(0, object.LockDepth);
  EXPECT_TRUE(device.calls.empty());

  // Freeing the buffer while it is locked also resets the lock depth and the data pointer.
  object.Lock();
  object.VertexBufFree();
  EXPECT_EQ(0, object.LockDepth);
  EXPECT_EQ(nullptr, object.LockedData);
}

TEST_F(Obj3DTest, Batches) {
  TqdObj3D object;
  TObj3DBatch* empty = object.BatchAdd();
  EXPECT_FALSE(object.IndicesDirty);  // an empty batch changes no index
  EXPECT_EQ(0, empty->IndexCount);
  EXPECT_EQ(nullptr, empty->Indices);
  EXPECT_EQ(0, empty->PrimType);
  EXPECT_EQ(0, empty->PrimCount);
  EXPECT_EQ(nullptr, empty->Texture);
  EXPECT_EQ(nullptr, empty->Next);
  EXPECT_EQ(nullptr, empty->Prev);

  // Triangle batches carry PrimType 4 and line batches 2. These are the same numbers that open
  // their DrawIndexedPrimitive calls.
  TObj3DBatch* triangle = object.AddTriangle(4, 5, 6, u"");
  EXPECT_TRUE(object.IndicesDirty);
  EXPECT_EQ((std::vector<int>{4, 5, 6}), BatchIndices(triangle));
  EXPECT_EQ(4, triangle->PrimType);
  EXPECT_EQ(1, triangle->PrimCount);
  EXPECT_EQ(nullptr, triangle->Texture);

  TObj3DBatch* line = object.AddLine(7, 8);
  EXPECT_EQ((std::vector<int>{7, 8}), BatchIndices(line));
  EXPECT_EQ(2, line->PrimType);
  EXPECT_EQ(1, line->PrimCount);

  EXPECT_EQ(empty, object.FirstBatch);
  EXPECT_EQ(line, object.LastBatch);
  EXPECT_EQ(triangle, empty->Next);
  EXPECT_EQ(triangle, line->Prev);

  // IndicesDirty is cleared by hand so that the delete is seen to set it again.
  object.IndicesDirty = false;
  object.BatchDelete(triangle);
  EXPECT_TRUE(object.IndicesDirty);
  EXPECT_EQ(line, empty->Next);
  EXPECT_EQ(empty, line->Prev);
  object.BatchClear();
  EXPECT_EQ(nullptr, object.FirstBatch);
  EXPECT_EQ(nullptr, object.LastBatch);
}

TEST_F(Obj3DTest, DrawCallSequence) {
  TqdObj3D object;
  MakeTriangleAndLine(object);
  object.AddTriangle(2, 1, 0, TextureA);
  device.TakeCalls();
  object.DepthTest = false;
  object.Draw();
  // The three batches hold 3 + 2 + 3 = 8 indices, so the index buffer takes 16 bytes. The batches
  // start at 0, 3 and 5. In each DrawIndexedPrimitive the third argument is the vertex count 3,
  // the fourth the batch's IndexStart and the last its PrimCount.
  const Calls expected = Concat(
      Concat({"CreateIndexBuffer(16,8,101,1)", "IB1.Lock(0,16,0)", "IB1.Unlock"},
             DrawPrologue("VB1", "IB1", 0)),
      Concat(Concat({"SetTexture(0,null)", "DrawIndexedPrimitive(4,0,3,0,1)", "SetTexture(0,null)",
                     "DrawIndexedPrimitive(2,0,3,3,1)", "SetTexture(0,TEX1)"},
                    TexturedStages),
             {"DrawIndexedPrimitive(4,0,3,5,1)"}));
  EXPECT_EQ(expected, device.TakeCalls());
  // The index buffer holds the batches' indices concatenated in list order.
  EXPECT_EQ((std::vector<int>{0, 1, 2, 2, 0, 2, 1, 0}), IndicesOf(*device.indexBuffers[0]));
  EXPECT_EQ(0, object.FirstBatch->IndexStart);
  EXPECT_EQ(3, object.FirstBatch->Next->IndexStart);
  EXPECT_EQ(5, object.LastBatch->IndexStart);
  EXPECT_FALSE(object.IndicesDirty);

  object.DepthTest = true;
  // No batch changed, so Draw reuses the index buffer. Only the depth value in the prologue
  // differs.
  object.Draw();  // the index buffer is kept
  EXPECT_EQ(DrawPrologue("VB1", "IB1", 1), Calls(device.calls.begin(), device.calls.begin() + 5));
  EXPECT_EQ(1u, device.indexBuffers.size());
}

TEST_F(Obj3DTest, IndexBufferIsBuiltLazily) {
  TqdObj3D object;
  MakeTriangleAndLine(object);
  EXPECT_EQ(0u, device.indexBuffers.size());  // nothing before the first Draw
  object.Draw();
  ASSERT_EQ(1u, device.indexBuffers.size());

  // Vertex writes keep the index buffer.
  object.SetColor(Red);
  object.SetPos({1, 2, 3});
  object.Lock();
  object.Vertex(0)->x = 5;
  object.Unlock();
  object.Draw();
  EXPECT_EQ(1u, device.indexBuffers.size());
  EXPECT_FALSE(device.indexBuffers[0]->log.released());

  // A batch change rebuilds it at the next Draw.
  object.AddLine(1, 2);
  EXPECT_EQ(1u, device.indexBuffers.size());
  object.Draw();
  ASSERT_EQ(2u, device.indexBuffers.size());
  EXPECT_TRUE(device.indexBuffers[0]->log.released());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 2, 0, 1, 2}), IndicesOf(*device.indexBuffers[1]));

  // Deleting the triangle leaves the line {2, 0} and the line {1, 2}.
  object.BatchDelete(object.FirstBatch);
  object.Draw();
  ASSERT_EQ(3u, device.indexBuffers.size());
  EXPECT_EQ((std::vector<int>{2, 0, 1, 2}), IndicesOf(*device.indexBuffers[2]));
}

TEST_F(Obj3DTest, IndicesAreWrittenAsTheirLow16Bits) {
  TqdObj3D object;
  object.CreateVertexBuffer(3);
  // 65537 and 131074 are written as 1 and 2: only the low 16 bits of each index reach the buffer.
  object.AddTriangle(65536 + 1, 65535, 2 * 65536 + 2, u"");
  object.CreateIndexBuffer();
  EXPECT_EQ((std::vector<int>{1, 65535, 2}), IndicesOf(*device.indexBuffers[0]));
}

TEST_F(Obj3DTest, BatchesWithoutIndicesDrawNothing) {
  TqdObj3D object;
  object.CreateVertexBuffer(3);
  object.AddLine(0, 1);
  object.Draw();
  // After BatchClear, Draw releases the index buffer, draws nothing and leaves IndicesDirty true.
  object.BatchClear();
  device.TakeCalls();
  object.Draw();
  EXPECT_EQ(Calls{"IB1.Release"}, device.TakeCalls());
  EXPECT_EQ(nullptr, object.IndexBuffer);
  EXPECT_TRUE(object.IndicesDirty);

  // A batch of zero indices still yields no index buffer and no device call.
  object.BatchAdd();  // a batch of no index: still nothing
  object.Draw();
  EXPECT_TRUE(device.TakeCalls().empty());

  object.AddLine(1, 2);
  object.Draw();
  const Calls calls = device.TakeCalls();
  ASSERT_FALSE(calls.empty());
  // A single line's 2 indices make a 4-byte index buffer.
  EXPECT_EQ("CreateIndexBuffer(4,8,101,1)", calls.front());
}

TEST_F(Obj3DTest, DrawFailures) {
  struct Case {
    const char* failing;
    std::string message;
    std::string lastCall;
  };
  const Case cases[] = {
      {"CreateIndexBuffer", "TqdObj3D CreateIndexBuffer", "CreateIndexBuffer(10,8,101,1)"},
      {"IB.Lock", "TqdObj3D Index.Look", "IB1.Lock(0,10,0)"},
      {"SetStreamSource", "TqdObj3D Draw", "SetStreamSource(0,VB1,28)"},
      {"SetIndices", "TqdObj3D Draw", "SetIndices(IB1,0)"},
      {"SetVertexShader", "TqdObj3D Draw", "SetVertexShader(0x144)"},
      // The first failing batch stops the loop.
      {"DrawIndexedPrimitive", "TqdObj3D Draw", "DrawIndexedPrimitive(4,0,3,0,1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    RecordingDevice failing;
    // Each case uses its own recorder, so LiveResources at the end counts only this object's
    // buffers.
    Dev = &failing;
    {
      TqdObj3D object;
      MakeTriangleAndLine(object);
      failing.TakeCalls();
      failing.fail = {c.failing};
      EXPECT_EQ(c.message, MessageOf([&] { object.Draw(); }));
      ASSERT_FALSE(failing.calls.empty());
      // The failing call is the last one recorded: Draw stops there and makes no further call.
      EXPECT_EQ(c.lastCall, failing.calls.back());

      // The next Draw tries again and succeeds.
      failing.fail.clear();
      failing.TakeCalls();
      // After any of these failures, the next Draw without failures reaches the line batch at
      // IndexStart 3 and leaves the indices clean.
      object.Draw();
      EXPECT_FALSE(object.IndicesDirty);
      EXPECT_EQ("DrawIndexedPrimitive(2,0,3,3,1)", failing.calls.back());
    }
    // Destroying the object releases everything it made, even after a failed Draw.
    EXPECT_EQ(0, failing.LiveResources());
  }
}

TEST_F(Obj3DTest, StateAndTextureResultsAreIgnored) {
  TqdObj3D object;
  MakeTriangleAndLine(object);
  object.AddTriangle(0, 1, 2, TextureA);
  // Failed render-state and texture calls do not stop Draw; it still reaches the textured batch at
  // IndexStart 5.
  device.fail = {"SetRenderState", "SetTexture", "SetTextureStageState"};
  device.TakeCalls();
  object.Draw();
  const Calls calls = device.TakeCalls();
  EXPECT_EQ("DrawIndexedPrimitive(4,0,3,5,1)", calls.back());
}

TEST_F(Obj3DTest, SphereOfFourRings) {
  TqdObj3D object;
  object.AddLine(0, 1);  // replaced with everything else
  object.CreateVertexBuffer(2);
  device.TakeCalls();
  // Four rings of 9 vertices (8 sides plus a repeated seam vertex) and two poles give 38 vertices,
  // which is 38 × 28 = 1064 bytes. The old buffer is released and the earlier line batch replaced.
  // There are 3 bands × 8 quads × 2 = 48 triangles plus 8 per cap, 64 in all, so 192 indices.
  object.BuildSphere(4, Blue, 4.0f);
  EXPECT_EQ((Calls{"VB1.Release", "CreateVertexBuffer(1064,0,0x144,0)", "VB2.Lock(0,1064,0)",
                   "VB2.Unlock"}),
            device.TakeCalls());
  EXPECT_EQ(38, object.VertexCount);
  EXPECT_TRUE(object.IndicesDirty);
  ASSERT_EQ(1, BatchCount(object));
  const TObj3DBatch* batch = object.FirstBatch;
  EXPECT_EQ(192, batch->IndexCount);
  EXPECT_EQ(64, batch->PrimCount);
  EXPECT_EQ(4, batch->PrimType);

  const std::vector<TObj3DVertex> v = VerticesOf(*device.vertexBuffers[1]);
  ASSERT_EQ(38u, v.size());
  for (const TObj3DVertex& vertex : v) {
    EXPECT_EQ(Blue, vertex.diffuse);
    EXPECT_EQ(1.0f, vertex.rhw);
  }
  // A point at 45 degrees on a radius-4 sphere has two coordinates of 4 · sqrt(0.5) ≈ 2.83. Rings
  // lie at 45, 90, 135 and 180 degrees, so the fourth ring collapses onto the south pole.
  const float r45 = 4.0f * std::sqrt(0.5f);
  struct Expected {
    int index;
    float x, y, z, tu, tv;
  };
  const Expected expected[] = {
      {0, 0, r45, r45, 1.0f, (1 - std::sqrt(0.5f)) / 2},  // ring 0 at 45 degrees, theta 0
      {2, r45, r45, 0, 0.75f, (1 - std::sqrt(0.5f)) / 2},  // theta 90 degrees
      {8, 0, r45, r45, 0.0f, (1 - std::sqrt(0.5f)) / 2},  // the seam repeats theta 0
      {9, 0, 0, 4, 1.0f, 0.5f},                           // ring 1 on the equator
      {13, 0, 0, -4, 0.5f, 0.5f},
      {36, 0, 4, 0, 0.5f, 0.0f},   // north pole
      {37, 0, -4, 0, 0.5f, 1.0f},  // south pole
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.index);
    ExpectPosition(e.x, e.y, e.z, v[e.index]);
    EXPECT_NEAR(e.tu, v[e.index].tu, 1e-6f);
    EXPECT_NEAR(e.tv, v[e.index].tv, 1e-6f);
  }
  for (int j = 0; j <= 8; ++j) {
    SCOPED_TRACE(j);
    ExpectPosition(0, -4, 0, v[27 + j]);  // the last ring lies on the south pole
  }

  const std::vector<int> indices = BatchIndices(batch);
  // The first quad joins ring 0 (indices 0 to 8) with ring 1 (9 to 17) as triangles (0, 9, 1) and
  // (1, 9, 10).
  EXPECT_EQ((std::vector<int>{0, 9, 1, 1, 9, 10}), std::vector<int>(indices.begin(), indices.begin() + 6));
  EXPECT_EQ((std::vector<int>{25, 34, 26, 26, 34, 35}),  // the last quad, ring 2 to ring 3
            std::vector<int>(indices.begin() + 138, indices.begin() + 144));
  // Index 144 is 48 triangles × 3, where the south cap begins. It fans from pole 37 over ring 3 at
  // 27 to 35. The north cap at 168 = 144 + 8 × 3 fans from pole 36 over ring 0.
  EXPECT_EQ((std::vector<int>{37, 27, 28}), std::vector<int>(indices.begin() + 144, indices.begin() + 147));
  EXPECT_EQ((std::vector<int>{36, 0, 1}), std::vector<int>(indices.begin() + 168, indices.begin() + 171));
  EXPECT_EQ((std::vector<int>{36, 7, 8}), std::vector<int>(indices.end() - 3, indices.end()));

  object.Draw();
  // Draw writes the batch indices unchanged and draws all 64 triangles over 38 vertices in one
  // call.
  EXPECT_EQ(indices, IndicesOf(*device.indexBuffers[0]));
  EXPECT_EQ("DrawIndexedPrimitive(4,0,38,0,64)", device.calls.back());
}

TEST_F(Obj3DTest, TubeAlongZ) {
  TqdObj3D object;
  // With 2 sides the call does nothing: no buffer and no batch.
  object.BuildTube({0, 0, 0}, {0, 0, 10}, 1, 2, Red, Blue, 2);  // fewer than 3 sides
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(nullptr, object.FirstBatch);

  // Four sides give two rings of 4 vertices, which is 8 × 28 = 224 bytes. Each side i pairs ring
  // positions i and i + 1 as two triangles, and the last side wraps from 3 back to 0.
  object.BuildTube({0, 0, 0}, {0, 0, 10}, 1, 2, Red, Blue, 4);
  EXPECT_EQ((Calls{"CreateVertexBuffer(224,0,0x144,0)", "VB1.Lock(0,224,0)", "VB1.Unlock"}),
            device.TakeCalls());
  EXPECT_EQ(8, object.VertexCount);
  EXPECT_TRUE(object.IndicesDirty);
  ASSERT_EQ(1, BatchCount(object));
  EXPECT_EQ(8, object.FirstBatch->PrimCount);
  EXPECT_EQ(4, object.FirstBatch->PrimType);
  EXPECT_EQ((std::vector<int>{0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 6, 5, 2, 3, 6, 3, 7, 6, 3, 0, 7, 0, 4, 7}),
            BatchIndices(object.FirstBatch));

  const std::vector<TObj3DVertex> v = VerticesOf(*device.vertexBuffers[0]);
  struct Expected {
    float x, y, z, tu, tv;
    TColorARGB color;
  };
  // The first vertex is where the rotation turns (0, -1, 0): here +x.
  const Expected expected[8] = {
      {1, 0, 0, 0, 0, Red},      {0, 1, 0, 0.25f, 0, Red},     {-1, 0, 0, 0.5f, 0, Red},
      {0, -1, 0, 0.75f, 0, Red}, {2, 0, 10, 0, 1, Blue},       {0, 2, 10, 0.25f, 1, Blue},
      {-2, 0, 10, 0.5f, 1, Blue}, {0, -2, 10, 0.75f, 1, Blue},
  };
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    ExpectPosition(expected[i].x, expected[i].y, expected[i].z, v[i]);
    EXPECT_NEAR(expected[i].tu, v[i].tu, 1e-6f);
    EXPECT_EQ(expected[i].tv, v[i].tv);
    EXPECT_EQ(expected[i].color, v[i].diffuse);
    EXPECT_EQ(1.0f, v[i].rhw);
  }
}

TEST_F(Obj3DTest, TubeRingsLieAroundTheSegment) {
  TqdObj3D object;
  const TVector3 p1{10, 20, 30};
  const TVector3 p2{15, 20, 30};  // along +x
  object.BuildTube(p1, p2, 3, 3, Red, Red, 6);
  const std::vector<TObj3DVertex> v = VerticesOf(*device.vertexBuffers[0]);
  ASSERT_EQ(12u, v.size());
  // v[0] lies 3 below the start point in y.
  ExpectPosition(10, 17, 30, v[0]);  // (0, -1, 0) stays (0, -1, 0) about +x
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const TVector3& end = i < 6 ? p1 : p2;
    EXPECT_NEAR(end.x, v[i].x, 1e-5f);
    // The segment runs along +x, so each vertex's distance from it is measured in the y-z plane.
    EXPECT_NEAR(3.0f, std::hypot(v[i].y - end.y, v[i].z - end.z), 1e-5f);
  }

  // Rewriting the rings in place, without a new buffer.
  device.TakeCalls();
  // The twelve vertices are rewritten in place: one lock of 12 × 28 = 336 bytes and no new buffer.
  // The new segment runs along +z with radius 1, which puts vertex 6, the first of the second
  // ring, at (11, 20, 40).
  object.TubeRings(p1, {10, 20, 40}, 1, 1, Blue, Blue);
  EXPECT_EQ((Calls{"VB1.Lock(0,336,0)", "VB1.Unlock"}), device.TakeCalls());
  ExpectPosition(11, 20, 40, VerticesOf(*device.vertexBuffers[0])[6]);
  EXPECT_EQ(Blue, VerticesOf(*device.vertexBuffers[0])[11].diffuse);
}

TEST_F(Obj3DTest, TubeRingsNeedAnEvenCountOfAtLeastSix) {
  // Six rings were accepted above, while 4, 5 and 7 cause no lock at all.
  for (int count : {4, 5, 7}) {
    SCOPED_TRACE(count);
    TqdObj3D object;
    object.CreateVertexBuffer(count);
    device.TakeCalls();
    object.TubeRings({0, 0, 0}, {0, 0, 1}, 1, 1, Red, Red);
    EXPECT_TRUE(device.TakeCalls().empty());
  }
}

TEST_F(Obj3DTest, ZeroLengthTubeStaysFinite) {
  TqdObj3D object;
  // A zero-length segment has no direction; this test checks only that no coordinate becomes NaN
  // or infinite.
  object.BuildTube({5, 5, 5}, {5, 5, 5}, 1, 1, Red, Red, 4);
  for (const TObj3DVertex& v : VerticesOf(*device.vertexBuffers[0]))
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

TEST_F(Obj3DTest, SetPos) {
  TqdObj3D empty;
  empty.SetPos({1, 2, 3});  // no vertices: nothing changes, not even Position
  EXPECT_EQ(0.0f, empty.Position.x);
  EXPECT_TRUE(device.calls.empty());

  TqdObj3D object;
  object.BuildSphere(4, Red, 4.0f);
  const TVector3 p{123.4f, 0.1f, -0.3f};
  object.SetPos(p);
  EXPECT_EQ(p.x, object.Position.x);
  EXPECT_EQ(p.z, object.Position.z);
  const std::vector<TObj3DVertex> moved = VerticesOf(*device.vertexBuffers[0]);
  // Vertices move by the new position minus the old one, so the north pole at (0, 4, 0) lands at
  // (123.4, 4.1, -0.3).
  ExpectPosition(123.4f, 4.1f, -0.3f, moved[36]);

  // A difference of zero leaves the vertex bytes identical.
  object.SetPos(p);  // the same point again: the vertices stay exactly
  EXPECT_EQ(0, std::memcmp(moved.data(), VerticesOf(*device.vertexBuffers[0]).data(),
                           moved.size() * sizeof(TObj3DVertex)));

  object.SetPos({0, 0, 0});
  // Going back to the origin restores the south pole at (0, -4, 0), which shows the move is
  // relative to Position.
  ExpectPosition(0, -4, 0, VerticesOf(*device.vertexBuffers[0])[37]);
  EXPECT_TRUE(device.indexBuffers.empty());
}

TEST_F(Obj3DTest, SetColor) {
  TqdObj3D empty;
  empty.SetColor(Red);
  EXPECT_TRUE(device.calls.empty());

  TqdObj3D object;
  object.BuildTube({0, 0, 0}, {1, 0, 0}, 1, 1, Red, Blue, 3);
  // Both rings take the colour, though they were built red and blue.
  object.SetColor(0x12345678u);
  for (const TObj3DVertex& v : VerticesOf(*device.vertexBuffers[0])) EXPECT_EQ(0x12345678u, v.diffuse);
}

TEST_F(Obj3DTest, BatchesShareTextures) {
  TqdObj3D object;
  object.CreateVertexBuffer(3);
  TObj3DBatch* first = object.AddTriangle(0, 1, 2, TextureA);
  // A second batch naming the same file shares the one device texture and raises its RefCount to
  // 2.
  TObj3DBatch* second = object.AddTriangle(2, 1, 0, TextureA);
  ASSERT_NE(nullptr, first->Texture);
  EXPECT_EQ(first->Texture, second->Texture);
  EXPECT_EQ(2, first->Texture->RefCount);
  EXPECT_EQ(1u, device.textures.size());

  // Deleting a batch drops only its own reference.
  object.BatchDelete(second);  // the other batch keeps it alive
  EXPECT_EQ(1, first->Texture->RefCount);
  EXPECT_FALSE(device.textures[0]->log.released());

  object.AddLine(0, 1);
  object.SetTextureAll(TextureA);  // the line takes it, the triangle keeps its own
  EXPECT_EQ(first->Texture, object.LastBatch->Texture);
  EXPECT_EQ(2, first->Texture->RefCount);
  EXPECT_EQ(1u, device.textures.size());

  // The old texture is released once no batch refers to it. The global texture list then holds
  // just the new one, referenced by both batches.
  object.SetTextureAll(TextureB);
  EXPECT_TRUE(device.textures[0]->log.released());
  ASSERT_NE(nullptr, TexFirst);
  EXPECT_EQ(TexFirst, TexLast);
  EXPECT_EQ(TextureB, TexFirst->FileName);
  EXPECT_EQ(2, TexFirst->RefCount);

  // An empty name clears every batch's texture and empties the texture list.
  object.SetTextureAll(u"");
  EXPECT_EQ(nullptr, first->Texture);
  EXPECT_EQ(nullptr, object.LastBatch->Texture);
  EXPECT_EQ(nullptr, TexFirst);
  // The minus one accounts for the vertex buffer.
  EXPECT_EQ(0, device.LiveResources() - 1);  // only the vertex buffer is left
}

TEST_F(Obj3DTest, TextureFailuresLeaveTheBatchWithoutTexture) {
  const std::string missing = DataDir + "missing.png";
  const std::string message = "TqdTex.LoadFile. Error load file:" + missing;
  TqdObj3D object;
  object.CreateVertexBuffer(3);
  object.AddLine(0, 1);
  object.Draw();
  ASSERT_FALSE(object.IndicesDirty);

  // The triangle batch is appended with its indices before the texture load raises. IndicesDirty
  // keeps the value it had before the call.
  EXPECT_EQ(message, MessageOf([&] { object.AddTriangle(0, 1, 2, Utf8ToWide(missing)); }));
  ASSERT_EQ(2, BatchCount(object));
  EXPECT_EQ((std::vector<int>{0, 1, 2}), BatchIndices(object.LastBatch));
  EXPECT_EQ(nullptr, object.LastBatch->Texture);
  EXPECT_FALSE(object.IndicesDirty);  // kept its old value

  // SetTextureAll releases the old texture first, so the batch is left without one.
  object.FirstBatch->Texture = TexGet(TextureA);
  const std::string other = DataDir + "other_missing.png";
  EXPECT_EQ("TqdTex.LoadFile. Error load file:" + other,
            MessageOf([&] { object.SetTextureAll(Utf8ToWide(other)); }));
  EXPECT_EQ(nullptr, object.FirstBatch->Texture);
  // The old texture is released even though loading the new one failed.
  EXPECT_TRUE(device.textures.back()->log.released());
}

TEST_F(Obj3DTest, DestroyReleasesEverything) {
  {
    TqdObj3D object;
    MakeTriangleAndLine(object);
    object.AddTriangle(0, 1, 2, TextureA);
    object.Draw();
    // The three live resources are the vertex buffer, the index buffer and the one texture.
    EXPECT_EQ(3, device.LiveResources());
  }
  EXPECT_EQ(0, device.LiveResources());
  EXPECT_EQ(nullptr, TexFirst);
}

TEST_F(Obj3DTest, GlobalList) {
  // Obj3DAdd appends and Obj3DAddFirst prepends, giving the order a, b, c.
  TqdObj3D* b = Obj3DAdd();
  TqdObj3D* c = Obj3DAdd();
  TqdObj3D* a = Obj3DAddFirst();
  std::vector<TqdObj3D*> order;
  for (TqdObj3D* o = Obj3DFirst; o; o = o->Next) order.push_back(o);
  EXPECT_EQ((std::vector<TqdObj3D*>{a, b, c}), order);
  EXPECT_EQ(c, Obj3DLast);
  EXPECT_EQ(a, b->Prev);
  EXPECT_EQ(nullptr, a->Prev);

  for (TqdObj3D* o : {a, b, c}) MakeTriangleAndLine(*o);
  b->Visible = false;
  device.TakeCalls();
  // Obj3DDrawAll follows list order and skips invisible objects. The buffers were created for a, b
  // and c in that order, so b's VB2 never appears.
  Obj3DDrawAll();
  Calls streams;
  for (const std::string& call : device.calls)
    if (call.rfind("SetStreamSource", 0) == 0) streams.push_back(call);
  EXPECT_EQ((Calls{"SetStreamSource(0,VB1,28)", "SetStreamSource(0,VB3,28)"}), streams);

  // Obj3DDelete unlinks the object and destroys it, so after all three deletes no resource
  // remains.
  Obj3DDelete(b);
  EXPECT_EQ(c, a->Next);
  EXPECT_EQ(a, c->Prev);
  Obj3DDelete(a);
  EXPECT_EQ(c, Obj3DFirst);
  EXPECT_EQ(nullptr, c->Prev);
  Obj3DDelete(c);
  EXPECT_EQ(nullptr, Obj3DFirst);
  EXPECT_EQ(nullptr, Obj3DLast);
  EXPECT_EQ(0, device.LiveResources());
}

}  // namespace

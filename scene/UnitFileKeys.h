#pragma once
// The names of the unit file's blocks and keys, which QDUnit writes and reads
// and QDWorld reads.

namespace UnitKey {

inline constexpr char16_t KeyGroupBlock[] = u"KeyGroup";
inline constexpr char16_t Name[] = u"Name";

inline constexpr char16_t PointBlock[] = u"Point";
inline constexpr char16_t Id[] = u"Id";
inline constexpr char16_t Pos[] = u"Pos";
inline constexpr char16_t PortId[] = u"PortId";
inline constexpr char16_t PortType[] = u"PortType";
inline constexpr char16_t PortLink[] = u"PortLink";
inline constexpr char16_t BoundingBox[] = u"BoundingBox";

inline constexpr char16_t PolygonBlock[] = u"Polygon";
inline constexpr char16_t Texture[] = u"Texture";
inline constexpr char16_t BackFace[] = u"BackFace";
inline constexpr char16_t Point[] = u"Point";  // a corner's point
inline constexpr char16_t UV[] = u"UV";
inline constexpr char16_t Diffuse[] = u"Diffuse";

inline constexpr char16_t LineBlock[] = u"Line";
inline constexpr char16_t Type[] = u"Type";
inline constexpr char16_t PointStart[] = u"PointStart";
inline constexpr char16_t PointEnd[] = u"PointEnd";
inline constexpr char16_t DiffuseStart[] = u"DiffuseStart";
inline constexpr char16_t DiffuseEnd[] = u"DiffuseEnd";

// Between the coordinates of "Pos" and "UV", and the tokens of "Type".
inline constexpr char16_t FieldSeparator[] = u",";

}  // namespace UnitKey

/*
 * Turns text and 2D shapes into triangles of an OGRE manual object section. A single walk over
 * decoded code points, walkText, places glyphs for both measuring and drawing, and wrapText
 * repeats its arithmetic, so measured sizes, wrap points and clipping agree. Every add method
 * emits its vertices through vertex() and its triangles with indices offset by mVertexCount, which
 * begin() resets to zero for the section it opens. Calls therefore go begin, any number of adds,
 * then end. Formatted text decodes a column string, sizes it and aligns the whole block, then
 * draws each field with addText and each underline with addLine.
 */
#include "engine/presentation/ogreobjectbuilder.h"
#include "toolkit/utf8.h"

#include <OgreException.h>
#include <OgreFontManager.h>
#include <OgreManualObject.h>
#include <OgreMaterial.h>
#include <OgreMaterialManager.h>
#include <OgreQuaternion.h>
#include <OgreResourceGroupManager.h>
#include <OgreStringConverter.h>
#include <OgreUTFString.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace brix
{
namespace
{
// Text metrics in units of the text height; horizontal ones are divided by the aspect ratio.
const float SPACE_WIDTH = 0.45f;
const float GLYPH_GAP = 0.05f;
const float LINE_ADVANCE = 1.1f;
// Underlines of formatted columns: their width, and what they add to the format's height.
const float UNDERLINE_WIDTH = 0.15f;

// Walks the code points with the cursor from (0, 0) and calls onGlyph(codePoint, x, y, w)
// for each glyph; onGlyph returns false to stop there. The result is the extent of the
// glyphs accepted: y only falls, so only the first line adds height.
template <typename OnGlyph>
Ogre::Vector2 walkText(const Ogre::Font& font, const std::u32string& codePoints, float height,
                       float aspectRatio, OnGlyph onGlyph)
{
    // Example: height 1, aspect ratio 2 and two glyphs of aspect 0.6 give w = 0.3 each. The second
    // glyph starts at 0.3 + 0.025 = 0.325 and the extent is (0.625, 1). The gap after the last
    // glyph never enters the extent.
    Ogre::Vector2 extent(0, 0);
    float x = 0, y = 0;
    for (char32_t codePoint : codePoints)
    {
        // A space only moves the cursor and is never passed to onGlyph, so trailing spaces add no
        // width.
        if (codePoint == 32)
            x += SPACE_WIDTH * height / aspectRatio;
        else if (codePoint == 10)
        {
            // A line feed returns to the left edge and moves down one line advance, below the
            // first line's glyphs.
            x = 0;
            y -= LINE_ADVANCE * height;
        }
        else if (codePoint > 32)
        {
            const float w = font.getGlyphAspectRatio(codePoint) * height / aspectRatio;
            // A rejected glyph ends the walk. Neither it nor anything after it, on any line, is
            // reported or counted.
            if (!onGlyph(codePoint, x, y, w))
                break;
            extent.x = std::max(extent.x, x + w);
            extent.y = std::max(extent.y, y + height);
            x += w + GLYPH_GAP * height / aspectRatio;
        }
    }
    return extent;
}
} // namespace

// mAspectRatio starts at 1, so metrics are unscaled until setAspectRatio is called.
OgreObjectBuilder::OgreObjectBuilder(Ogre::ManualObject* object, const std::string& fontName,
                                     const Ogre::Vector2& solidUV, const Ogre::Vector2& edgeUV1,
                                     const Ogre::Vector2& edgeUV2)
    : mObject(object), mSolidUV(solidUV), mEdgeUV1(edgeUV1), mEdgeUV2(edgeUV2), mAspectRatio(1.0f),
      mVertexCount(0)
{
    // The font is looked up in every resource group. An unknown name throws before the builder can
    // be used.
    mFont = Ogre::FontManager::getSingleton().getByName(
        fontName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    if (!mFont)
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "Font '" + fontName + "' not found",
                    "OgreObjectBuilder::OgreObjectBuilder");
    // A declared font makes its material and glyph table when first loaded.
    if (!mFont->getMaterial())
        mFont->load();
    // A font that still has no material after loading throws, because begin() and the text paths
    // need its material and glyph table.
    if (!mFont->getMaterial())
        OGRE_EXCEPT(Ogre::Exception::ERR_INTERNAL_ERROR, "Font '" + fontName + "' has no material",
                    "OgreObjectBuilder::OgreObjectBuilder");
}

OgreObjectBuilder::~OgreObjectBuilder() {}

// Used only through this overload, an object keeps one section. The first call on an empty object
// creates it with the font's material and the dynamic flag. Later calls rewrite section 0 in place
// through beginUpdate, and the flag is ignored.
void OgreObjectBuilder::begin(bool dynamic)
{
    if (mObject->getSections().empty())
    {
        const Ogre::MaterialPtr& material = mFont->getMaterial();
        mObject->setDynamic(dynamic);
        mObject->begin(material->getName(), Ogre::RenderOperation::OT_TRIANGLE_LIST, material->getGroup());
    }
    else
        mObject->beginUpdate(0);
    // Indices passed to triangle() count from the start of the section being written, so the base
    // restarts at zero on each begin, fresh or update.
    mVertexCount = 0;
}

void OgreObjectBuilder::begin(std::string materialName, bool dynamic)
{
    // The game's materials live in its own resource group, not OGRE's default one, so they are
    // looked for in every group. OGRE draws a section whose material is missing in its default
    // material and names the section after that one; looking for the missing name again would
    // append a section on every rebuild.
    Ogre::MaterialPtr material =
        materialName.empty() ? mFont->getMaterial()
                             : Ogre::MaterialManager::getSingleton().getByName(
                                   materialName, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
    if (!material)
        material = Ogre::MaterialManager::getSingleton().getDefaultMaterial();
    // The name is rebound to the resolved material, so the search below finds the section that a
    // missing material fell back to.
    materialName = material->getName();
    const std::vector<Ogre::ManualObject::ManualObjectSection*>& sections = mObject->getSections();
    auto found = std::find_if(sections.begin(), sections.end(),
                              [&](Ogre::ManualObject::ManualObjectSection* section)
                              { return section->getMaterialName() == materialName; });
    // A matching section is rewritten in place; if two sections share a material, the first one
    // wins.
    if (found != sections.end())
        mObject->beginUpdate(found - sections.begin());
    else
    {
        mObject->setDynamic(dynamic);
        mObject->begin(materialName, Ogre::RenderOperation::OT_TRIANGLE_LIST, material->getGroup());
    }
    mVertexCount = 0;
}

void OgreObjectBuilder::end()
{
    mObject->end();
}

void OgreObjectBuilder::vertex(float x, float y, float z, const Ogre::Vector2& uv,
                               const Ogre::ColourValue& colour)
{
    // Every vertex supplies position, texture coordinate and colour in this order, so all vertices
    // of a section share one layout. No count is kept here; each add method advances mVertexCount
    // once for all its vertices.
    mObject->position(x, y, z);
    mObject->textureCoord(uv);
    mObject->colour(colour);
}

void OgreObjectBuilder::addLine(const Ogre::Vector3& from, const Ogre::Vector3& to, float widthFrom,
                                float widthTo, const Ogre::ColourValue& colourFrom,
                                const Ogre::ColourValue& colourTo)
{
    // The stroke is widened along the line's in-plane perpendicular. Example: from (0,0) to (1,0)
    // gives p = (0,-1,0). With widthFrom 2, the start vertices are (0,-1) at edge UV 1 and (0,1)
    // at edge UV 2, and both triangles wind counterclockwise seen from +z.
    Ogre::Vector3 p = (to - from).crossProduct(Ogre::Vector3::UNIT_Z);
    p.normalise();
    const Ogre::Vector3 a = p * (widthFrom / 2), b = p * (widthTo / 2);
    const unsigned n = mVertexCount;
    vertex(from.x + a.x, from.y + a.y, from.z + a.z, mEdgeUV1, colourFrom);
    vertex(from.x - a.x, from.y - a.y, from.z - a.z, mEdgeUV2, colourFrom);
    vertex(to.x + b.x, to.y + b.y, to.z + b.z, mEdgeUV1, colourTo);
    vertex(to.x - b.x, to.y - b.y, to.z - b.z, mEdgeUV2, colourTo);
    // Indices are relative to n, the vertex count before this call, so a line can follow any other
    // shape in the same section.
    mObject->triangle(n + 1, n, n + 2);
    mObject->triangle(n + 3, n + 1, n + 2);
    mVertexCount += 4;
}

void OgreObjectBuilder::addRectangle(const Ogre::Vector3& corner1, const Ogre::Vector3& corner2,
                                     const Ogre::ColourValue& colour)
{
    // Flat shapes lie at the mean z of the two corners.
    const float z = (corner1.z + corner2.z) * 0.5f;
    const unsigned n = mVertexCount;
    vertex(corner1.x, corner2.y, z, mSolidUV, colour);
    vertex(corner2.x, corner2.y, z, mSolidUV, colour);
    vertex(corner2.x, corner1.y, z, mSolidUV, colour);
    vertex(corner1.x, corner1.y, z, mSolidUV, colour);
    // Example: corner1 (0,0) and corner2 (1,1) give vertices (0,1), (1,1), (1,0), (0,0). Triangle
    // n, n+2, n+1 is then (0,1), (1,0), (1,1), which is counterclockwise seen from +z.
    mObject->triangle(n, n + 2, n + 1);
    mObject->triangle(n, n + 3, n + 2);
    mVertexCount += 4;
}

void OgreObjectBuilder::addRectangleOutline(const Ogre::Vector3& corner1, const Ogre::Vector3& corner2,
                                            float width, const Ogre::ColourValue& colour)
{
    const float l = corner1.x, r = corner2.x, b = corner1.y, t = corner2.y, h = width / 2;
    const float z = (corner1.z + corner2.z) * 0.5f;
    const unsigned n = mVertexCount;
    // Vertices 0 to 3 are the outer ring (top-left, top-right, bottom-right, bottom-left) at edge
    // UV 1, and 4 to 7 the inner ring at edge UV 2, each h from the edge. The texture coordinate
    // therefore runs across the stroke.
    vertex(l - h, t + h, z, mEdgeUV1, colour);
    vertex(r + h, t + h, z, mEdgeUV1, colour);
    vertex(r + h, b - h, z, mEdgeUV1, colour);
    vertex(l - h, b - h, z, mEdgeUV1, colour);
    vertex(l + h, t - h, z, mEdgeUV2, colour);
    vertex(r - h, t - h, z, mEdgeUV2, colour);
    vertex(r - h, b + h, z, mEdgeUV2, colour);
    vertex(l + h, b + h, z, mEdgeUV2, colour);
    static const unsigned TRIANGLES[8][3] = {{0, 4, 1}, {4, 5, 1}, {7, 3, 2}, {7, 2, 6},
                                             {0, 3, 7}, {0, 7, 4}, {1, 5, 6}, {1, 6, 2}};
    // Two triangles per side join the outer ring to the inner one.
    for (const auto& triangle : TRIANGLES)
        mObject->triangle(n + triangle[0], n + triangle[1], n + triangle[2]);
    mVertexCount += 8;
}

void OgreObjectBuilder::addSpeechBubble(const Ogre::Vector3& corner1, const Ogre::Vector3& corner2,
                                        float pointerSize, float pointerOffset, float width,
                                        const Ogre::ColourValue& colour)
{
    const float l = corner1.x, r = corner2.x, b = corner1.y, t = corner2.y, h = width / 2, s = pointerSize;
    // Example: corners (0,0) and (10,4), pointerSize 2, pointerOffset 1 and width 0.2 put the tip
    // at (6,-2), its outer vertex at y -2.1 and its inner one at -1.9, with the outer base points
    // at x 8 and 4.
    const float tx = (l + r) / 2 + pointerOffset, ty = b - s;
    const float z = (corner1.z + corner2.z) * 0.5f;
    const unsigned n = mVertexCount;
    // Vertices 0 to 6 form the outer ring: top-left, top-right, bottom-right, right pointer base,
    // tip, left pointer base, bottom-left. Vertices 7 to 13 are the matching inner points, so
    // vertex k+7 lies inside vertex k.
    vertex(l - h, t + h, z, mEdgeUV1, colour);
    vertex(r + h, t + h, z, mEdgeUV1, colour);
    vertex(r + h, b - h, z, mEdgeUV1, colour);
    vertex(tx + s, b - h, z, mEdgeUV1, colour);
    vertex(tx, ty - h, z, mEdgeUV1, colour);
    vertex(tx - s, b - h, z, mEdgeUV1, colour);
    vertex(l - h, b - h, z, mEdgeUV1, colour);
    vertex(l + h, t - h, z, mEdgeUV2, colour);
    vertex(r - h, t - h, z, mEdgeUV2, colour);
    vertex(r - h, b + h, z, mEdgeUV2, colour);
    vertex(tx + s - h, b + h, z, mEdgeUV2, colour);
    vertex(tx, ty + h, z, mEdgeUV2, colour);
    vertex(tx - s + h, b + h, z, mEdgeUV2, colour);
    vertex(l + h, b + h, z, mEdgeUV2, colour);
    // Two triangles each cover the top, left and right edges, the bottom edge right of the
    // pointer, the pointer's two sides and the bottom edge left of it.
    static const unsigned TRIANGLES[14][3] = {{0, 7, 1},  {7, 8, 1},   {0, 6, 13}, {0, 13, 7},  {1, 9, 2},
                                              {1, 8, 9},  {9, 3, 2},   {9, 10, 3}, {10, 11, 3}, {11, 4, 3},
                                              {11, 5, 4}, {11, 12, 5}, {13, 6, 5}, {12, 13, 5}};
    for (const auto& triangle : TRIANGLES)
        mObject->triangle(n + triangle[0], n + triangle[1], n + triangle[2]);
    mVertexCount += 14;
}

void OgreObjectBuilder::addImage(const Ogre::Vector3& corner1, const Ogre::Vector3& corner2,
                                 const Ogre::Vector2& uv1, const Ogre::Vector2& uv2,
                                 const Ogre::ColourValue& colour)
{
    const float z = (corner1.z + corner2.z) * 0.5f;
    const unsigned n = mVertexCount;
    // Vertex n+3 is corner1 and takes uv1; the others take the matching mix of uv1 and uv2, so the
    // image is not mirrored.
    vertex(corner1.x, corner2.y, z, Ogre::Vector2(uv1.x, uv2.y), colour);
    vertex(corner2.x, corner2.y, z, uv2, colour);
    vertex(corner2.x, corner1.y, z, Ogre::Vector2(uv2.x, uv1.y), colour);
    vertex(corner1.x, corner1.y, z, uv1, colour);
    mObject->triangle(n, n + 1, n + 2);
    mObject->triangle(n, n + 2, n + 3);
    mVertexCount += 4;
}

void OgreObjectBuilder::addBillboard(const Ogre::Vector3& position, const Ogre::Vector3& direction,
                                     const Ogre::Vector2& size, const Ogre::Degree& rotation,
                                     const Ogre::Vector2& uv1, const Ogre::Vector2& uv2,
                                     const Ogre::ColourValue& colour)
{
    // u and v span the plane perpendicular to direction. Example: direction (0,0,1) gives u =
    // (1,0,0) and v = (0,-1,0), so p3 = position - hu - hv is the upper-left corner and gets uv1,
    // as in addImage.
    Ogre::Vector3 u = Ogre::Vector3::UNIT_Y.crossProduct(direction);
    u.normalise();
    Ogre::Vector3 v = u.crossProduct(direction);
    if (rotation != Ogre::Degree(0))
    {
        // The rotation turns both axes about direction, spinning the quad within its own plane; an
        // angle of zero skips the quaternion.
        const Ogre::Quaternion turn(Ogre::Radian(rotation), direction);
        u = turn * u;
        v = turn * v;
    }
    const Ogre::Vector3 hu = u * (size.x / 2), hv = v * (size.y / 2);
    const Ogre::Vector3 p0 = position - hu + hv, p1 = position + hu + hv, p2 = position + hu - hv,
                        p3 = position - hu - hv;
    const unsigned n = mVertexCount;
    vertex(p0.x, p0.y, p0.z, Ogre::Vector2(uv1.x, uv2.y), colour);
    vertex(p1.x, p1.y, p1.z, uv2, colour);
    vertex(p2.x, p2.y, p2.z, Ogre::Vector2(uv2.x, uv1.y), colour);
    vertex(p3.x, p3.y, p3.z, uv1, colour);
    mObject->triangle(n, n + 1, n + 2);
    mObject->triangle(n, n + 2, n + 3);
    mVertexCount += 4;
}

void OgreObjectBuilder::addCircleOutline(const Ogre::Vector3& centre, float radius, float width,
                                         unsigned int segments, const Ogre::ColourValue& colour,
                                         float startAngle, float endAngle)
{
    // Equal angles, both zero included, mean the full circle.
    if (endAngle == startAngle)
    {
        startAngle = 0;
        endAngle = 360;
    }
    float span = endAngle - startAngle;
    // A negative span wraps around: start 350 and end 10 give 20 degrees counterclockwise.
    if (span < 0)
        span += 360;
    // segments is the count for a full circle, scaled by the span, floored and kept at 2 or more.
    // Example: 36 segments over 90 degrees give 9 steps of 10 degrees, hence 10 vertex pairs and
    // 18 triangles.
    const unsigned steps = std::max(2u, static_cast<unsigned>(segments * span / 360.0f));
    const float stepAngle = span / steps;
    const float inner = radius - width / 2, outer = radius + width / 2;
    for (unsigned i = 0; i <= steps; ++i)
    {
        const float a = Ogre::Math::DegreesToRadians(startAngle + i * stepAngle);
        const float c = std::cos(a), s = std::sin(a);
        vertex(centre.x + inner * c, centre.y + inner * s, centre.z, mEdgeUV1, colour);
        vertex(centre.x + outer * c, centre.y + outer * s, centre.z, mEdgeUV2, colour);
        if (i >= 1)
        {
            // mVertexCount advances only after the pair is added. So b is the previous pair's
            // inner vertex, b+1 its outer one, and b+2 and b+3 are the pair just added.
            const unsigned b = mVertexCount - 2;
            mObject->triangle(b, b + 1, b + 2);
            mObject->triangle(b + 2, b + 1, b + 3);
        }
        mVertexCount += 2;
    }
}

void OgreObjectBuilder::addCharacter(const Ogre::Vector3& topLeft, const Ogre::Vector2& size,
                                     const Ogre::FloatRect& uv, const Ogre::ColourValue& colour)
{
    // A glyph whose texture rectangle is empty has no image, so no vertices are emitted; the
    // caller's walk still advances past it.
    if (uv.top == uv.bottom || uv.left == uv.right)
        return;
    const unsigned n = mVertexCount;
    const float x = topLeft.x, y = topLeft.y, z = topLeft.z;
    // The corners run top-left, top-right, bottom-right, bottom-left, so a glyph hangs size.y
    // below its y.
    vertex(x, y, z, Ogre::Vector2(uv.left, uv.top), colour);
    vertex(x + size.x, y, z, Ogre::Vector2(uv.right, uv.top), colour);
    vertex(x + size.x, y - size.y, z, Ogre::Vector2(uv.right, uv.bottom), colour);
    vertex(x, y - size.y, z, Ogre::Vector2(uv.left, uv.bottom), colour);
    mObject->triangle(n, n + 2, n + 1);
    mObject->triangle(n, n + 3, n + 2);
    mVertexCount += 4;
}

Ogre::Vector2 OgreObjectBuilder::calculateTextSize(const Ogre::UTFString& text, float height) const
{
    std::u32string codePoints;
    // There are at least as many code units as code points, so this reserve is enough;
    // getCharacter yields whole code points, surrogate pairs included.
    codePoints.reserve(text.size());
    for (Ogre::UTFString::const_iterator i = text.begin(); i != text.end(); i.moveNext())
        codePoints.push_back(i.getCharacter());
    // The callback accepts every glyph, so nothing is drawn and the extent covers the whole text.
    return walkText(*mFont, codePoints, height, mAspectRatio,
                    [](char32_t, float, float, float) { return true; });
}

Ogre::Vector2 OgreObjectBuilder::calculateTextSize(const std::string& text, float height) const
{
    return walkText(*mFont, UTF8::decode(text), height, mAspectRatio,
                    [](char32_t, float, float, float) { return true; });
}

std::string OgreObjectBuilder::wrapText(const std::string& text, float height, float maxWidth) const
{
    // Zero, negative and NaN widths return the text exactly as given, without decoding.
    if (!(maxWidth > 0))
        return text;
    std::u32string codePoints = UTF8::decode(text);
    // The cursor of the line being laid out, as walkText moves it, and its last blank.
    float x = 0;
    std::size_t blank = std::u32string::npos;
    for (std::size_t i = 0; i < codePoints.size(); ++i)
    {
        const char32_t codePoint = codePoints[i];
        // A line feed in the input starts a new line with no blank to break at.
        if (codePoint == 10)
        {
            x = 0;
            blank = std::u32string::npos;
        }
        else if (codePoint == 32)
        {
            // The latest blank is where an overflowing word gets broken.
            blank = i;
            x += SPACE_WIDTH * height / mAspectRatio;
        }
        else if (codePoint > 32)
        {
            // Example: height 1, aspect 1, glyphs 0.3 wide and maxWidth 1 on "ab cd". a ends at
            // 0.35, b at 0.7, and the space moves x to 1.15. Then c overflows, so the space
            // becomes a line feed, giving "ab" and "cd".
            const float w = mFont->getGlyphAspectRatio(codePoint) * height / mAspectRatio;
            // The first glyph of a line stays on it, however wide.
            if (x > 0 && x + w > maxWidth)
            {
                // With a blank on the line, i goes back to it, and after continue the following
                // word is laid out again from x = 0. Without a blank, a line feed is inserted
                // before the glyph, which continue then revisits on the new line.
                if (blank != std::u32string::npos)
                    i = blank;
                else
                    codePoints.insert(i, 1, U'\n');
                codePoints[i] = U'\n';
                x = 0;
                blank = std::u32string::npos;
                continue;
            }
            // The test uses x + w, leaving out the trailing gap, to match walkText's extent and
            // addText's clip test.
            x += w + GLYPH_GAP * height / mAspectRatio;
        }
    }
    std::string wrapped;
    wrapped.reserve(text.size() + 8);
    for (char32_t codePoint : codePoints)
        UTF8::append(codePoint, wrapped);
    return wrapped;
}

Ogre::Vector2 OgreObjectBuilder::addText(Ogre::Vector3 position, const std::string& text, float height,
                                         const Ogre::ColourValue& colour, Alignment horizontal,
                                         Alignment vertical, float maxWidth)
{
    const std::u32string codePoints = UTF8::decode(text);
    Ogre::Vector3 start = position;
    // Left-aligned, hanging text starts at the anchor itself; only the other alignments need a
    // measuring pass.
    if (horizontal != ALIGN_LEFT || vertical != ALIGN_RIGHT)
    {
        Ogre::Vector2 size = walkText(*mFont, codePoints, height, mAspectRatio,
                                      [](char32_t, float, float, float) { return true; });
        // Clipped text is aligned by the width it can occupy. Example: a text 4 wide, centred with
        // maxWidth 3, starts 1.5 left of the anchor.
        if (maxWidth != 0)
            size.x = std::min(size.x, maxWidth);
        if (horizontal == ALIGN_MIDDLE)
            start.x -= size.x / 2;
        else if (horizontal == ALIGN_RIGHT)
            start.x -= size.x;
        // Vertical offsets use the first line's height, since only that line adds to the extent.
        if (vertical == ALIGN_MIDDLE)
            start.y += size.y / 2;
        else if (vertical == ALIGN_LEFT)
            start.y += size.y;
    }
    return walkText(*mFont, codePoints, height, mAspectRatio,
                    [&](char32_t codePoint, float x, float y, float w)
                    {
                        // The first glyph reaching past maxWidth stops the walk, so everything
                        // after it, later lines included, is dropped and left out of the returned
                        // extent.
                        if (maxWidth != 0 && x + w > maxWidth)
                            return false;
                        addCharacter(Ogre::Vector3(start.x + x, start.y + y, position.z),
                                     Ogre::Vector2(w, height), mFont->getGlyphTexCoords(codePoint), colour);
                        return true;
                    });
}

void OgreObjectBuilder::decodeFormatString(const std::string& format,
                                           std::vector<FormatElement>& elements) const
{
    elements.clear();
    if (format.empty())
        return;
    // A maxSplits of 0 puts no limit on the number of columns.
    for (const std::string& token : Ogre::StringUtil::tokenise(format, "|", "\"", 0))
    {
        FormatElement element = {0.0f, ALIGN_LEFT, 0};
        // The letters after the last digit set the alignment and underline flag. Scanning
        // backwards makes the leftmost alignment letter win, so "20rl" is right-aligned. Other
        // characters there are ignored.
        for (auto c = token.rbegin(); c != token.rend() && !std::isdigit(static_cast<unsigned char>(*c)); ++c)
        {
            if (*c == '_')
                element.flags |= FormatElement::UNDERLINE;
            else if (*c == 'l')
                element.alignment = ALIGN_LEFT;
            else if (*c == 'm')
                element.alignment = ALIGN_MIDDLE;
            else if (*c == 'r')
                element.alignment = ALIGN_RIGHT;
        }
        element.width = Ogre::StringConverter::parseReal(token, 0.0f);
        // Also rejects NaN, which a token such as "nan" would parse to.
        if (!(element.width > 0))
        {
            // One bad column discards them all, so the caller draws the text unformatted rather
            // than a partial layout.
            elements.clear();
            return;
        }
        elements.push_back(element);
    }
}

Ogre::Vector2 OgreObjectBuilder::calculateFormatSize(const std::vector<FormatElement>& elements,
                                                     float height) const
{
    // Example: "10l|20r_" at height 2 gives (30, 2.3). The column widths add up, and the
    // underlined column adds 0.15 times the height.
    Ogre::Vector2 size(0, height);
    bool underlined = false;
    for (const FormatElement& element : elements)
    {
        size.x += element.width;
        underlined = underlined || (element.flags & FormatElement::UNDERLINE);
    }
    if (underlined)
        size.y += UNDERLINE_WIDTH * height;
    return size;
}

Ogre::Vector2 OgreObjectBuilder::addTextFormatted(Ogre::Vector3 position, const std::string& format,
                                                  const std::string& text, float height,
                                                  const Ogre::ColourValue& colour, Alignment horizontal,
                                                  Alignment vertical)
{
    std::vector<FormatElement> elements;
    decodeFormatString(format, elements);
    // An empty format takes this path as well: the whole text is drawn as one block with no width
    // limit.
    if (elements.empty())
        return addText(position, text, height, colour, horizontal, vertical, 0);

    const Ogre::Vector2 size = calculateFormatSize(elements, height);
    // The block is aligned once as a whole, by the format's size rather than by the text.
    float x = position.x, y = position.y;
    if (horizontal == ALIGN_MIDDLE)
        x -= size.x / 2;
    else if (horizontal == ALIGN_RIGHT)
        x -= size.x;
    if (vertical == ALIGN_MIDDLE)
        y += size.y / 2;
    else if (vertical == ALIGN_LEFT)
        y += size.y;

    // column is the current column's left edge relative to x, and p is where the next field starts
    // in text.
    float column = 0;
    size_t p = 0;
    bool pastEnd = false;
    for (const FormatElement& element : elements)
    {
        if (pastEnd)
            break;
        size_t bar = text.find('|', p);
        if (bar == std::string::npos)
            bar = text.size();
        const std::string field = text.substr(p, bar - p);
        p = bar + 1;
        // Once a field reaches the end of text, later columns are skipped, their underlines
        // included; the column holding the last field still gets its underline. Fields beyond the
        // last column are never drawn.
        pastEnd = p >= text.size();
        if (!field.empty())
        {
            // The field is anchored at its column's left edge, centre or right edge to match its
            // alignment, then clipped to the column width. Example: with ALIGN_RIGHT at x 0,
            // "10l|20r" moves x to -30, and the second field's right edge lands at -30 + 10 + 20 =
            // 0.
            const float offset = element.alignment == ALIGN_MIDDLE  ? element.width / 2
                                 : element.alignment == ALIGN_RIGHT ? element.width
                                                                    : 0.0f;
            // Every field hangs from y, since y already carries the block's vertical alignment.
            addText(Ogre::Vector3(x + column + offset, y, position.z), field, height, colour,
                    element.alignment, ALIGN_RIGHT, element.width);
        }
        if (element.flags & FormatElement::UNDERLINE)
            addLine(Ogre::Vector3(x + column, y - height, position.z),
                    Ogre::Vector3(x + column + element.width, y - height, position.z),
                    UNDERLINE_WIDTH * height, UNDERLINE_WIDTH * height, colour, colour);
        column += element.width;
    }
    // The format's size is returned even when fewer fields were drawn.
    return size;
}
} // namespace brix

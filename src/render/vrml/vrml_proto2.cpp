// The VRML 2.0 writer: WorldInfo and Background, the lights, NavigationInfo and Viewpoint, Fog,
// Anchor groups and a DEF'd Transform per primitive set whose children are Shapes (Transforms
// of spheres, Billboards of texts).
#include <cmath>
#include <string>

#include "platform/base/err.h"
#include "src/render/vrml/vrml_internal.h"
#include "src/render/vrml/vrml_proto.h"

namespace {


// Writes primitives, textures, cameras and lights as VRML 2.0 text, where a Shape carries its own
// appearance, geometry, coordinates and colours. The face set methods pack their arguments into a
// Faces record for faceSet(), which picks appearance, normals and colours from the binding and
// texture state. textureBegin() only stores the pixels; the first face set that shows them writes
// them, and later ones refer to them by name. Groups open a node, write its fields and then a
// children list, and groupClose() ends both. A material with negligible ambient and diffuse
// factors counts as unlit and shows its colour as emission.
bool unlit(const VrmlMaterial& m) {
    return std::fabs(m.ambient) < kVrmlTiny && std::fabs(m.diffuse) < kVrmlTiny;
}

}  // namespace

// What a face set hands to the common writer: strips (count vertices, count - 2 triangles) or
// indexed triangles and quadrilaterals.
struct VrmlProto2::Faces {
    // Chooses the index writer in faceSet(): a strip's indices follow from nverts, while faces
    // need conn, perFace and map. A strip is passed with conn and map null. The pointers are
    // borrowed, so the arrays must live until faceSet() returns.
    bool strip;
    int64_t nverts;
    int64_t nfaces;  // triangles of a strip, else faces
    const float* coords;
    const int64_t* conn;  // faces only
    int perFace;
    const int64_t* map;  // faces only: the vertices kept
    const float* normals;
    const float* colours;
    const float* uvs;
    const VrmlMaterial* m;
    int cull;
    float offset;
};

// ---- pieces ----

void VrmlProto2::groupOpen(const std::string& header) {
    // Only the node is opened here. The caller writes its fields and then calls
    // listOpen("children"), because groupClose() closes a list before it closes the node.
    _beginNode(header);
}

void VrmlProto2::groupClose() {
    listClose();
    _endNode();
}

// The Appearance is left open for the caller to fill and close. The name "a" gives the DEF name
// a_app; a null name gives an unnamed node.
void VrmlProto2::appearanceHeader(const char* name) {
    if (name)
        _beginNode(std::string("appearance DEF ") + name + "_app Appearance");
    else
        _beginNode("appearance Appearance");
}

void VrmlProto2::_material(const VrmlMaterial& m) {
    _beginNode("material Material");
    // 0.2 is the VRML 2.0 default for ambientIntensity, so that value can be left out.
    if (m.ambient != 0.2f) _sfFloat("ambientIntensity", m.ambient);
    _sfColorScaled("diffuseColor", m.color, m.diffuse);
    // An unlit material has a negligible diffuse factor, so diffuseColor cannot show its colour
    // and emissiveColor carries it instead. The specular fields apply only to lit materials.
    if (unlit(m)) {
        _sfColor("emissiveColor", m.color);
    } else if (m.specular > 0) {
        _sfColorScaled("specularColor", m.specularColor, m.specular);
        _sfFloat("shininess", m.shininess);
    }
    if (m.opacity < 0.9999999f) _sfFloat("transparency", 1 - m.opacity);
    _endNode();
}

void VrmlProto2::emissiveAppearance(const char* name, const float colour[3]) {
    appearanceHeader(name);
    _beginNode("material Material");
    _sfColor("emissiveColor", colour);
    _endNode();
    _endNode();
}

// The first word places the text along the line, the second across the lines. The tables differ in
// order: 1 means MIDDLE for halign but BEGIN for valign. Out-of-range values take the first entry,
// BEGIN or FIRST.
void VrmlProto2::_justify(int halign, int valign) {
    static const char* const kMajor[] = {"BEGIN", "MIDDLE", "END"};
    static const char* const kMinor[] = {"FIRST", "BEGIN", "MIDDLE", "END"};
    const char* major = halign >= 0 && halign <= 2 ? kMajor[halign] : kMajor[0];
    const char* minor = valign >= 0 && valign <= 3 ? kMinor[valign] : kMinor[0];
    _mfString("justify", major, minor);
}

void VrmlProto2::lightColour(const float colour[3]) {
    if (!vrml_white(colour)) _sfColor("color", colour);
}

// ---- points and lines ----

void VrmlProto2::drawPoints3d(const char* name, int64_t count, const float* coords,
                              const float* colours, const float colour[3], float offset,
                              const float* normals) {
    routine_ = "VrmlProto2::drawPoints3d";
    _beginNode("Shape");
    // Points with colours get no appearance: without a material the listed colours show unlit. The
    // name is then not written either, as it only names the appearance.
    if (!colours) emissiveAppearance(name, colour);
    _beginNode("geometry PointSet");
    _beginNode("coord Coordinate");
    if (normals && std::fabs(offset) >= kVrmlTiny)
        _mfVec3fJ("point", count, coords, normals, offset);
    else
        _mfVec3f("point", count, coords);
    _endNode();
    if (colours) {
        _beginNode("color Color");
        _mfColor("color", count, colours);
        _endNode();
    }
    _endNode();
    _endNode();
}

void VrmlProto2::drawLines3d(const char* name, int kind, int64_t count, const float* coords,
                             const float* colours, const float colour[3], float offset,
                             const float* normals) {
    routine_ = "VrmlProto2::drawLines3d";
    _beginNode("Shape");
    if (!colours) emissiveAppearance(name, colour);
    _beginNode("geometry IndexedLineSet");
    _beginNode("coord Coordinate");
    if (normals && std::fabs(offset) >= kVrmlTiny)
        _mfVec3fJ("point", count, coords, normals, offset);
    else
        _mfVec3f("point", count, coords);
    _endNode();
    _coordIndex("coordIndex", count, kind);
    if (colours) {
        _beginNode("color Color");
        _mfColor("color", count, colours);
        _endNode();
    }
    _endNode();
    _endNode();
}

void VrmlProto2::drawNormals3d(const char* name, int64_t count, const float* coords,
                               const float* normals, const float* colours, const float colour[3],
                               float length) {
    routine_ = "VrmlProto2::drawNormals3d";
    _beginNode("Shape");
    if (!colours) emissiveAppearance(name, colour);
    _beginNode("geometry IndexedLineSet");
    _beginNode("coord Coordinate");
    _mfVec3fPairs("point", count, coords, normals, length);
    _endNode();
    _coordIndex("coordIndex", 2 * count, 1);
    if (colours) {
        _beginNode("color Color");
        _mfColor("color", count, colours);
        _endNode();
        // There is one colour per line, not per end point, so the default of colours per vertex
        // has to be switched off.
        _sfBool("colorPerVertex", false);
    }
    _endNode();
    _endNode();
}

void VrmlProto2::drawSpheres3d(const char*, int64_t count, const float* centres,
                               const float* colours, const float* radii, const VrmlMaterial& m,
                               float radius) {
    routine_ = "VrmlProto2::drawSpheres3d";
    if (count < 1 || !centres) return;
    for (int64_t i = 0; i < count; ++i) {
        groupOpen("Transform");
        _sfVec3f("translation", centres + 3 * i);
        listOpen("children");
        _beginNode("Shape");
        // With colours each sphere has an appearance of its own. Without them the first is defined
        // as _a and the others refer to it, which works because i == 0 is written first.
        if (colours || i == 0) {
            _beginNode(colours ? "appearance Appearance" : "appearance DEF _a Appearance");
            _beginNode("material Material");
            _sfFloat("ambientIntensity", m.ambient);
            _sfColorScaled("diffuseColor", colours ? colours + 3 * i : m.color, m.diffuse);
            _endNode();
            _endNode();
        } else {
            _use("appearance", "_a");
        }
        if (radii) {
            _indent();
            put(indented() ? "geometry Sphere { radius " : "geometry Sphere{radius ");
            fnum(radii[i]);
            put(indented() ? " }" : "}");
            endLine();
        } else if (i == 0) {
            _beginNode("geometry DEF _s Sphere");
            _sfFloat("radius", radius);
            _endNode();
        } else {
            _use("geometry", "_s");
        }
        _endNode();
        groupClose();
    }
}

// ---- face sets ----

// The appearance of a face set: its material and, while a texture is active, the texture,
// defined inside the first appearance that shows it (a texture node may stand only there) and
// used by name after that. Unlit faces with colours of their own take no material: without one
// the colours are shown as they are, while a material would light them.
void VrmlProto2::texturedAppearance(const char* name, const VrmlMaterial& m, bool texturing) {
    appearanceHeader(name);
    _material(m);
    if (texturing) {
        // The count keeps names apart within a file: the third accepted textureBegin() gives
        // Texture_3. Reusing a name could make USE point at the wrong image.
        const UtString tex = UtString(("Texture_" + std::to_string(textureCount_)).c_str());
        if (textureWritten_) {
            _use("texture", tex);
        } else {
            _beginNode("texture DEF " + std::string(tex.buffer()) + " PixelTexture");
            if (!textureRepeat_) {
                _sfBool("repeatS", false);
                _sfBool("repeatT", false);
            }
            _sfImage("image", textureWidth_, textureHeight_, textureComponents_,
                     texturePixels_.data());
            _endNode();
            textureWritten_ = true;
        }
    }
    _endNode();
}

void VrmlProto2::faceSet(const char* routine, const char* name, const Faces& f) {
    routine_ = routine;
    const VrmlMaterial& m = *f.m;
    const bool texturing = f.uvs && textureCount_ > 0 && textureActive();
    const int colour_code = colourBinding();
    const bool coloured = !texturing && f.colours;
    // Colours can do without a material only if nothing else needs one: an opacity below 1 keeps
    // it for its transparency, and an unknown binding has no colour list to take its place.
    const bool plain_colours = coloured && unlit(m) && m.opacity >= 0.9999999f &&
                               (colour_code == VRML_BIND_VERTEX || colour_code == VRML_BIND_FACE);
    _beginNode("Shape");
    if (plain_colours) {
        appearanceHeader(name);
        _endNode();
    } else {
        texturedAppearance(name, m, texturing);
    }
    _beginNode("geometry IndexedFaceSet");
    // The VRML defaults are counterclockwise and solid, so only departures are written: cull 0
    // sets solid to false, 1 sets neither, 2 sets ccw to false and 3 sets both.
    if (f.cull == 2 || f.cull == 3) _sfBool("ccw", false);
    if (f.cull != 1 && f.cull != 2) _sfBool("solid", false);
    const bool reversed = f.cull == 2 || f.cull == 3;
    // With its normals held back, the reader makes them; a crease angle of 1 radian, about 57
    // degrees, smooths edges whose faces meet at less than that.
    if (f.normals && suppressNormals()) _sfFloat("creaseAngle", 1);
    _beginNode("coord Coordinate");
    // The same f.map goes to the points, face indices, normals, texture coordinates and vertex
    // colours; leaving it out of one would pair data with the wrong vertices.
    if (f.normals && std::fabs(f.offset) >= kVrmlTiny)
        _mfVec3fJ("point", f.nverts, f.coords, f.normals, f.offset, f.map);
    else
        _mfVec3f("point", f.nverts, f.coords, f.map);
    _endNode();
    if (f.strip)
        _coordIndex("coordIndex", f.nverts, 2);
    else
        _faceIndex("coordIndex", f.nfaces, f.conn, f.perFace, f.map);
    // Normals of faces are left to the reader, which makes them from the faces: several
    // readers drop a face set whose normals are given per face.
    if (f.normals && !suppressNormals() && normalBinding() != VRML_BIND_FACE) {
        _beginNode("normal Normal");
        if (normalBinding() == VRML_BIND_VERTEX) {
            // Cull modes 2 and 3 declare clockwise faces above, so the normals are turned round to
            // match.
            if (reversed)
                _mfVec3fNeg("vector", f.nverts, f.normals, f.map);
            else
                _mfVec3f("vector", f.nverts, f.normals, f.map);
        } else {
            ERRverror(routine, ERR_ERROR, "_normal_flag: no normal data to render");
        }
        _endNode();
    }
    if (texturing) {
        _beginNode("texCoord TextureCoordinate");
        _mfVec2f("point", f.nverts, f.uvs, f.map);
        _endNode();
    } else if (coloured) {
        // Without a material the colours must be final, so they stay unscaled. Otherwise the
        // diffuse factor is applied here, because listed colours replace the material's diffuse
        // colour.
        const float scale = plain_colours ? 1.0f : m.diffuse;
        _beginNode("color Color");
        if (colour_code == VRML_BIND_VERTEX)
            _mfColorScaled("color", f.nverts, f.colours, scale, f.map);
        else if (colour_code == VRML_BIND_FACE)
            _mfColorScaled("color", f.nfaces, f.colours, scale);
        else
            ERRverror(routine, ERR_ERROR, "_color_flag: no color data to render");
        _endNode();
        // Colours of faces are indexed by face and need colorPerVertex off. Colours of vertices
        // need no index, since VRML then uses coordIndex for them.
        if (colour_code == VRML_BIND_FACE) {
            _runIndex("colorIndex", f.nfaces, 2);
            _sfBool("colorPerVertex", false);
        }
    }
    _endNode();
    _endNode();
}

namespace {

// Whether a triangle has no area: its corners on a line, measured against the size of its
// edges so that the small triangles of a fine surface are kept.
bool flat_triangle(const float* a, const float* b, const float* c) {
    // The length of the cross product divided by both edge lengths is the sine of the angle at a,
    // so the test does not depend on size. Legs of 0.001 at a right angle give 1e-6 for both len
    // and scale, and the triangle is kept.
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double scale = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]) *
                         std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    // Written as a negated greater-than so that coincident corners, with len and scale 0, and NaN
    // coordinates count as flat.
    return !(len > 1e-6 * scale);
}

}  // namespace

void VrmlProto2::drawPolytri3d(const char* name, int64_t count, const float* coords,
                               const float* normals, const float* colours, const float* uvs,
                               const VrmlMaterial& m, int cull, float offset) {
    if (count < 3 || !coords) return;
    // The triangles of the strip that have an area, turned as the strip turns them: strips
    // joined end to end hold many triangles without one, which readers count as faces.
    std::vector<int64_t> conn;
    std::vector<int64_t> kept;
    conn.reserve(static_cast<size_t>(3 * (count - 2)));
    kept.reserve(static_cast<size_t>(count - 2));
    for (int64_t i = 0; i + 2 < count; ++i) {
        // Odd triangles take the last two corners the other way round so that the whole strip
        // faces one way: i = 0 gives 0 2 1, i = 1 gives 1 2 3 and i = 2 gives 2 4 3.
        const int64_t a = i, b = i % 2 == 0 ? i + 2 : i + 1, c = i % 2 == 0 ? i + 1 : i + 2;
        if (flat_triangle(coords + 3 * a, coords + 3 * b, coords + 3 * c)) continue;
        conn.insert(conn.end(), {a, b, c});
        kept.push_back(i);
    }
    // With nothing dropped the strip goes out as it is, without conn, map or copied colours.
    if (static_cast<int64_t>(kept.size()) == count - 2) {
        const Faces f{true,    count,   count - 2, coords, nullptr, 3, nullptr, normals,
                      colours, uvs,     &m,        cull,   offset};
        faceSet("VrmlProto2::drawPolytri3d", name, f);
        return;
    }
    if (kept.empty()) return;
    // Colours of faces follow their faces.
    std::vector<float> face_colours;
    if (colours && colourBinding() == VRML_BIND_FACE) {
        face_colours.reserve(3 * kept.size());
        // Kept triangles 0 and 3 copy floats 0 to 2 and 9 to 11, so colour k again belongs to face
        // k. Normals of faces need no such step, as faceSet() does not write them.
        for (const int64_t t : kept)
            face_colours.insert(face_colours.end(), colours + 3 * t, colours + 3 * t + 3);
        // From here colours points into face_colours, which therefore has to outlive the faceSet()
        // call below.
        colours = face_colours.data();
    }
    const int64_t nfaces = static_cast<int64_t>(kept.size());
    const std::vector<int64_t> map = _buildVertexMap(count, nfaces, conn.data(), 3);
    if (map.empty()) return;
    const Faces f{false,   count, nfaces, coords, conn.data(), 3, map.data(), normals,
                  colours, uvs,   &m,     cull,   offset};
    faceSet("VrmlProto2::drawPolytri3d", name, f);
}

void VrmlProto2::drawTrisAndQuads3d(const char* name, int64_t nverts, int64_t nfaces,
                                    const float* coords, const int64_t* conn,
                                    const float* normals, const float* colours, const float* uvs,
                                    const VrmlMaterial& m, int cull, float offset, int perFace) {
    routine_ = "VrmlProto2::drawTrisAndQuads3d";
    const std::vector<int64_t> map = _buildVertexMap(nverts, nfaces, conn, perFace);
    // An empty map or missing coordinates end the call before the Shape is opened, so no node is
    // left half written.
    if (map.empty() || !coords) return;
    const Faces f{false,   nverts, nfaces, coords, conn, perFace, map.data(), normals,
                  colours, uvs,    &m,     cull,   offset};
    faceSet("VrmlProto2::drawTrisAndQuads3d", name, f);
}

// ---- text ----

void VrmlProto2::drawText3d(const char* name, const char* text, int halign, int valign,
                            const float*, int, const VrmlMaterial& m, const UtString& family,
                            const UtString& style, int size, float refSize) {
    if (!text || !*text) return;
    groupOpen("Billboard");
    // A zero axis makes the Billboard turn freely towards the viewer rather than about a fixed
    // line.
    const float zero[3] = {0, 0, 0};
    _sfVec3f("axisOfRotation", zero);
    listOpen("children");
    _beginNode("Shape");
    appearanceHeader(name);
    _material(m);
    _endNode();
    _beginNode("geometry Text");
    _sfString("string", text);
    _beginNode("fontStyle FontStyle");
    if (family != "SERIF") _sfString("family", family);
    if (style != "PLAIN") _sfString("style", style);
    if (halign != 0 || valign != 0) _justify(halign, valign);
    // The size is refSize times the text's share of the height: size 20, refSize 10 and height 400
    // give 0.5. A result of 1 is the default and is left out.
    const float s = static_cast<float>(size) * refSize / static_cast<float>(height());
    if (s != 1.0f) _sfFloat("size", s);
    _endNode();
    _endNode();
    _endNode();
    groupClose();
}

// ---- texture ----

void VrmlProto2::textureBegin(bool repeat, int width, int height, int components,
                              const uint8_t* pixels) {
    // A VRML image pixel holds at most four components. Any bad argument ends texturing, so an
    // earlier image does not stay active.
    if (width <= 0 || height <= 0 || components <= 0 || components > 4 || !pixels) {
        textureEnd();
        return;
    }
    ++textureCount_;
    textureWritten_ = false;
    textureRepeat_ = repeat;
    textureWidth_ = width;
    textureHeight_ = height;
    textureComponents_ = components;
    // The pixels are copied because they are written later, when the caller's buffer may be gone;
    // 4 by 2 pixels of 3 components take 24 bytes.
    texturePixels_.assign(pixels, pixels + static_cast<size_t>(width) * height * components);
    setTextureActive(true);
}

// Nothing is written: later appearances simply leave the texture out. The count stays, so the next
// texture gets a fresh name.
void VrmlProto2::textureEnd() {
    setTextureActive(false);
}

// ---- environment ----

void VrmlProto2::fog(const float colour[3], float range) {
    _beginNode("Fog");
    _sfColor("color", colour);
    _sfFloat("visibilityRange", range);
    _sfString("fogType", "EXPONENTIAL");
    _endNode();
}

void VrmlProto2::camera(const UtString& description, int perspective, float fov,
                        const float from[3], const float at[3], const float up[3]) {
    _beginNode("NavigationInfo");
    // The headlight is on by default and would add to the lights written for the scene.
    _sfBool("headlight", false);
    _mfString("type", "EXAMINE", "WALK");
    _endNode();
    _beginNode("Viewpoint");
    _sfString("description", description);
    const float d[3] = {at[0] - from[0], at[1] - from[1], at[2] - from[2]};
    if (perspective) {
        _sfVec3f("position", from);
        _sfFloat("fieldOfView", fov);
    } else {
        // The parallel view as a narrow perspective from ten times the distance.
        const float p[3] = {at[0] - 10 * d[0], at[1] - 10 * d[1], at[2] - 10 * d[2]};
        _sfVec3f("position", p);
        // Ten times the distance with a tenth of the tangent shows the same height at the target:
        // a fov of 1 radian becomes about 0.109.
        _sfFloat("fieldOfView", 2 * std::atan(0.1f * std::tan(fov / 2)));
    }
    float o[4];
    if (VrmlViewOrientation(from, at, up, o) && std::fabs(o[3]) >= kVrmlTiny) _sfVec4f("orientation", o);
    _endNode();
}

// VRML 2.0 has no node for ambient light alone. A directional light with intensity 0 adds no
// direct light, while ambientIntensity 1 leaves its ambient part.
void VrmlProto2::ambientLight(const float colour[3]) {
    routine_ = "ambientLight";
    _beginNode("DirectionalLight");
    lightColour(colour);
    _sfFloat("ambientIntensity", 1);
    _sfFloat("intensity", 0);
    _endNode();
}

void VrmlProto2::directionalLight(const float colour[3], const float direction[3]) {
    routine_ = "directionalLight";
    _beginNode("DirectionalLight");
    lightColour(colour);
    _sfVec3f("direction", direction);
    _endNode();
}

void VrmlProto2::pointLight(const float colour[3], const float location[3],
                            const float attenuation[3]) {
    routine_ = "pointLight";
    _beginNode("PointLight");
    lightColour(colour);
    _sfVec3f("location", location);
    _sfVec3f("attenuation", attenuation);
    _endNode();
}

void VrmlProto2::spotLight(const float colour[3], const float location[3],
                           const float direction[3], const float attenuation[3], float cutOff,
                           float) {
    routine_ = "spotLight";
    _beginNode("SpotLight");
    lightColour(colour);
    _sfVec3f("location", location);
    _sfVec3f("direction", direction);
    _sfVec3f("attenuation", attenuation);
    // A beamWidth equal to the cut-off angle gives full intensity over the whole cone. The last
    // argument is not used.
    _sfFloat("beamWidth", cutOff);
    _sfFloat("cutOffAngle", cutOff);
    _endNode();
}

// ---- groups and the file ----

void VrmlProto2::transformBegin(const UtString& name, const VrmlTransform& t) {
    groupOpen(name.isEmpty() ? std::string("Transform")
                             : "DEF " + std::string(name.buffer()) + " Transform");
    const float* tr = t.translation;
    // A negligible translation is left out. The test compares the squared length with kVrmlTiny,
    // not the length itself.
    if (tr[0] * tr[0] + tr[1] * tr[1] + tr[2] * tr[2] > kVrmlTiny) _sfVec3f("translation", tr);
    const float* s = t.scale;
    const float ds = (s[0] - 1) * (s[0] - 1) + (s[1] - 1) * (s[1] - 1) + (s[2] - 1) * (s[2] - 1);
    if (ds > kVrmlTiny) _sfVec3f("scale", s);
    const float* a = t.axis;
    // A rotation needs both a usable axis and an angle; if either is negligible the field is
    // omitted and the default of no rotation holds.
    if (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] > kVrmlTiny && std::fabs(t.angle) > kVrmlTiny)
        _sfRotation("rotation", a, t.angle);
    listOpen("children");
}

void VrmlProto2::transformEnd() {
    groupClose();
}

void VrmlProto2::anchorBegin(const UtString& url, const UtString& description) {
    groupOpen("Anchor");
    _sfString("url", url);
    _sfString("description", description);
    listOpen("children");
}

void VrmlProto2::anchorEnd() {
    groupClose();
}

void VrmlProto2::info(const UtString& title) {
    _beginNode("WorldInfo");
    _sfString("title", title);
    _endNode();
}

void VrmlProto2::_fileBegin(const float background[3]) {
    routine_ = "VrmlProto2::_fileBegin";
    setDepth(0);
    // Clears what an earlier file left behind: a written flag or active texture kept from it could
    // lead to a USE of a name this file does not define.
    textureCount_ = 0;
    textureWritten_ = false;
    setTextureActive(false);
    put("#VRML V2.0 utf8");
    endLine();
    _metaComment();
    info(VrmlText("VRML_TITLE"));
    _beginNode("Background");
    const float black[3] = {0, 0, 0};
    _sfColor("skyColor", background ? background : black);
    _endNode();
}

void VrmlProto2::_fileEnd() {
    routine_ = "VrmlProto2::_fileEnd";
    // No root node is closed here, as VRML 2.0 allows several at the top level. A depth other than
    // 0 means Begin and End calls did not pair up, and is reported as error 11.
    if (depth() != 0) errorText("VrmlProto2", "VrmlProto2::_fileEnd", 11, "");
}

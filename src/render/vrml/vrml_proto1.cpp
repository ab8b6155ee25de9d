// The VRML 1.0 writer: one root Separator holding Info, the lights, the camera and a DEF'd
// Separator per primitive set with its MatrixTransform, coordinates, bindings, materials and
// shapes.
#include <cmath>
#include <string>

#include "src/render/vrml/vrml_internal.h"
#include "src/render/vrml/vrml_proto.h"

namespace {

// Turns primitives, textures, cameras and lights into VRML 1.0 text by opening nodes, writing
// their fields and closing them through the shared node writers. VRML 1.0 nodes act on the nodes
// after them within the same Separator, so a draw method writes coordinates, bindings and material
// before the shape that uses them. The Begin methods for the file, transforms and anchors leave a
// node open, which the matching End must close. Texture and binding state set between draw calls
// decides which normals, colours and texture coordinates a face set gets.
bool displaced(const float* normals, float offset) {
    return normals && std::fabs(offset) >= kVrmlTiny;
}

}  // namespace

// The offset counts only when normals are given and its size reaches kVrmlTiny; otherwise the
// plain writer is used and normals may be null. The map is passed on either way.
void VrmlProto1::coordinates(const char* node, int64_t count, const float* coords,
                             const float* normals, float offset, const int64_t* map) {
    _beginNode(node);
    if (displaced(normals, offset))
        _mfVec3fJ("point", count, coords, normals, offset, map);
    else
        _mfVec3f("point", count, coords, map);
    _endNode();
}

// The prefix makes the node name, so "Material" gives MaterialBinding. Kinds 1 to 4 pick OVERALL,
// PER_FACE, PER_VERTEX and PER_VERTEX_INDEXED; values out of range fall back to DEFAULT instead of
// reading past the table.
void VrmlProto1::_binding(const char* prefix, int kind) {
    static const char* const kNames[] = {"DEFAULT", "OVERALL", "PER_FACE", "PER_VERTEX",
                                         "PER_VERTEX_INDEXED"};
    _beginNode(std::string(prefix) + "Binding");
    _indent();
    put("value ");
    put(kind >= 1 && kind <= 4 ? kNames[kind] : kNames[0]);
    endLine();
    _endNode();
}

void VrmlProto1::_material(const VrmlMaterial& m, int64_t count, const float* colours,
                           const int64_t* map) {
    _beginNode("Material");
    // Either factor is enough to make the material lit. With both below kVrmlTiny the colours go
    // to emissiveColor instead, so they show without light.
    const bool lit = std::fabs(m.ambient) >= kVrmlTiny || std::fabs(m.diffuse) >= kVrmlTiny;
    const bool list = colours && count > 0;
    if (lit) {
        if (list) {
            _mfColorScaled("diffuseColor", count, colours, m.diffuse, map);
        } else {
            _sfColorScaled("ambientColor", m.color, m.ambient);
            _sfColorScaled("diffuseColor", m.color, m.diffuse);
        }
        if (m.specular > 0) {
            _sfColorScaled("specularColor", m.specularColor, m.specular);
            _sfFloat("shininess", m.shininess);
        }
    } else {
        // Black ambient and diffuse must be written out, because the VRML defaults are grey and
        // would add light to the emissive colour.
        _sfZeroColor("ambientColor");
        _sfZeroColor("diffuseColor");
        if (list)
            _mfColor("emissiveColor", count, colours, map);
        else
            _sfColor("emissiveColor", m.color);
    }
    // VRML stores the opposite of opacity: 0.75 gives a transparency of 0.25. At practically 1 the
    // field is left out, as its default is 0.
    if (m.opacity < 0.9999999f) _sfFloat("transparency", 1 - m.opacity);
    _endNode();
}

void VrmlProto1::_translation(const float p[3]) {
    _indent();
    put(indented() ? "Translation { translation " : "Translation{translation ");
    xnum(p[0]);
    put(' ');
    xnum(p[1]);
    put(' ');
    xnum(p[2]);
    put(indented() ? " }" : "}");
    endLine();
}

// Two fields are combined from cull: 1 is counterclockwise and solid, 2 clockwise and solid, 3
// clockwise and not solid, and other values counterclockwise and not solid. Readers may skip back
// faces when the ordering is known and the shape is solid, so the fields work together.
void VrmlProto1::shapeHints(int cull) {
    _beginNode("ShapeHints");
    _indent();
    put(cull == 2 || cull == 3 ? "vertexOrdering CLOCKWISE" : "vertexOrdering COUNTERCLOCKWISE");
    endLine();
    if (cull == 1 || cull == 2) {
        _indent();
        put("shapeType SOLID");
        endLine();
    }
    _endNode();
}

// ---- primitives ----

namespace {

// The emissive material of points and lines: their own colours, or one colour.
void emissive(VrmlProto1& w, int64_t count, const float* colours, const float colour[3]) {
    w._beginNode("Material");
    w._sfZeroColor("ambientColor");
    w._sfZeroColor("diffuseColor");
    if (colours && count > 0)
        w._mfColor("emissiveColor", count, colours);
    else
        w._sfColor("emissiveColor", colour);
    w._endNode();
}

}  // namespace

void VrmlProto1::drawPoints3d(const char*, int64_t count, const float* coords,
                              const float* colours, const float colour[3], float offset,
                              const float* normals) {
    routine_ = "VrmlProto1::drawPoints3d";
    coordinates("Coordinate3", count, coords, normals, offset);
    _binding("Material", colours ? 3 : 1);
    emissive(*this, count, colours, colour);
    _beginNode("PointSet");
    _endNode();
}

void VrmlProto1::drawLines3d(const char*, int kind, int64_t count, const float* coords,
                             const float* colours, const float colour[3], float offset,
                             const float* normals) {
    routine_ = "VrmlProto1::drawLines3d";
    coordinates("Coordinate3", count, coords, normals, offset);
    _binding("Material", colours ? 3 : 1);
    emissive(*this, count, colours, colour);
    _beginNode("IndexedLineSet");
    // The kind passes unchanged to _coordIndex; drawNormals3d uses 1 for its separate pairs of
    // points and drawPolytri3d uses 2 for strips.
    _coordIndex("coordIndex", count, kind);
    _endNode();
}

void VrmlProto1::drawNormals3d(const char*, int64_t count, const float* coords,
                               const float* normals, const float* colours, const float colour[3],
                               float length) {
    routine_ = "VrmlProto1::drawNormals3d";
    _beginNode("Coordinate3");
    // One input point gives two output points, the ends of its line, so the index below covers 2 *
    // count: 3 normals make 6 points and 3 lines.
    _mfVec3fPairs("point", count, coords, normals, length);
    _endNode();
    _binding("Material", colours ? 2 : 1);
    emissive(*this, count, colours, colour);
    _beginNode("IndexedLineSet");
    _coordIndex("coordIndex", 2 * count, 1);
    _endNode();
}

void VrmlProto1::drawSpheres3d(const char*, int64_t count, const float* centres,
                               const float* colours, const float* radii, const VrmlMaterial& m,
                               float radius) {
    routine_ = "VrmlProto1::drawSpheres3d";
    // Without colours of their own the spheres share one material, written ahead of them and
    // inherited by their Separators.
    if (!colours) _material(m, 0, nullptr);
    if (!centres) return;
    VrmlMaterial own = m;
    for (int64_t i = 0; i < count; ++i) {
        // The Separator keeps the translation local; without it the offsets would add up from
        // sphere to sphere.
        _beginNode("Separator");
        _translation(centres + 3 * i);
        if (colours) {
            own.color[0] = colours[3 * i];
            own.color[1] = colours[3 * i + 1];
            own.color[2] = colours[3 * i + 2];
            _material(own, 0, nullptr);
        }
        if (radii) {
            _indent();
            put(indented() ? "Sphere { radius " : "Sphere{radius ");
            fnum(radii[i]);
            put(indented() ? " }" : "}");
            endLine();
        } else if (i == 0) {
            // With one radius for all, the first sphere is defined as _s and the rest refer to it.
            // The definition has to precede the first USE, and a new call defines _s again with
            // its own radius.
            _beginNode("DEF _s Sphere");
            _sfFloat("radius", radius);
            _endNode();
        } else {
            _indent();
            put("USE _s");
            endLine();
        }
        _endNode();
    }
}

void VrmlProto1::drawPolytri3d(const char*, int64_t count, const float* coords,
                               const float* normals, const float* colours, const float* uvs,
                               const VrmlMaterial& m, int cull, float offset) {
    routine_ = "VrmlProto1::drawPolytri3d";
    // Cull modes 2 and 3 declare clockwise faces in shapeHints(), so the normals are negated to
    // match.
    const bool reversed = cull == 2 || cull == 3;
    shapeHints(cull);
    coordinates("Coordinate3", count, coords, normals, offset);
    if (normals && !suppressNormals()) {
        const int code = normalBinding();
        // A strip of count vertices has count - 2 triangles: 6 vertices need 4 normals when they
        // are bound to faces.
        const int64_t n = code == VRML_BIND_VERTEX ? count : count - 2;
        if (code == VRML_BIND_VERTEX || code == VRML_BIND_FACE) {
            // Normals of the coordinates are looked up through the face indices; "PER_VERTEX"
            // would take them in the order the faces name their corners.
            _binding("Normal", code == VRML_BIND_VERTEX ? 4 : 2);
            _beginNode("Normal");
            if (reversed)
                _mfVec3fNeg("vector", n, normals);
            else
                _mfVec3f("vector", n, normals);
            _endNode();
        }
    }
    // A texture wins over colours: with uvs and an active texture the colour list is ignored and
    // one material serves the face set.
    const bool texturing = uvs && textureActive();
    const bool coloured = colours && !texturing &&
                          (colourBinding() == VRML_BIND_VERTEX || colourBinding() == VRML_BIND_FACE);
    if (coloured) {
        const bool per_vertex = colourBinding() == VRML_BIND_VERTEX;
        _binding("Material", per_vertex ? 4 : 2);
        _material(m, per_vertex ? count : count - 2, colours);
    } else {
        _binding("Material", 1);
        _material(m, 0, nullptr);
        if (texturing) {
            _beginNode("TextureCoordinate2");
            _mfVec2f("point", count, uvs);
            _endNode();
        }
    }
    _beginNode("IndexedFaceSet");
    _coordIndex("coordIndex", count, 2);
    if (coloured) {
        // For vertex colours the material indices repeat the coordinate indices, so a vertex keeps
        // its colour in each triangle of the strip that uses it.
        if (colourBinding() == VRML_BIND_VERTEX)
            _coordIndex("materialIndex", count, 2);
        else
            _runIndex("materialIndex", count - 2, 2);
    }
    _endNode();
}

void VrmlProto1::drawTrisAndQuads3d(const char*, int64_t nverts, int64_t nfaces,
                                    const float* coords, const int64_t* conn,
                                    const float* normals, const float* colours, const float* uvs,
                                    const VrmlMaterial& m, int cull, float offset, int perFace) {
    routine_ = "VrmlProto1::drawTrisAndQuads3d";
    // The map must go to all per-vertex data and to _faceIndex alike, or the indices in the file
    // would name the wrong points, normals or colours. An empty map ends the call before any node
    // is written.
    const std::vector<int64_t> map = _buildVertexMap(nverts, nfaces, conn, perFace);
    if (map.empty()) return;
    const int64_t* vm = map.data();
    const bool reversed = cull == 2 || cull == 3;
    shapeHints(cull);
    coordinates("Coordinate3", nverts, coords, normals, offset, vm);
    if (normals && !suppressNormals()) {
        const int code = normalBinding();
        if (code == VRML_BIND_VERTEX || code == VRML_BIND_FACE) {
            const bool per_vertex = code == VRML_BIND_VERTEX;
            _binding("Normal", per_vertex ? 4 : 2);
            _beginNode("Normal");
            const int64_t n = per_vertex ? nverts : nfaces;
            // Normals of faces follow the face order, which the vertex map does not change, so
            // they go out unmapped.
            const int64_t* nm = per_vertex ? vm : nullptr;
            if (reversed)
                _mfVec3fNeg("vector", n, normals, nm);
            else
                _mfVec3f("vector", n, normals, nm);
            _endNode();
        }
    }
    const bool texturing = uvs && textureActive();
    const bool coloured = colours && !texturing &&
                          (colourBinding() == VRML_BIND_VERTEX || colourBinding() == VRML_BIND_FACE);
    if (coloured) {
        const bool per_vertex = colourBinding() == VRML_BIND_VERTEX;
        _binding("Material", per_vertex ? 4 : 2);
        if (per_vertex)
            _material(m, nverts, colours, vm);
        else
            _material(m, nfaces, colours);
    } else {
        _binding("Material", 1);
        _material(m, 0, nullptr);
        if (texturing) {
            _beginNode("TextureCoordinate2");
            _mfVec2f("point", nverts, uvs, vm);
            _endNode();
        }
    }
    _beginNode("IndexedFaceSet");
    _faceIndex("coordIndex", nfaces, conn, perFace, vm);
    if (coloured) {
        if (colourBinding() == VRML_BIND_VERTEX)
            _faceIndex("materialIndex", nfaces, conn, perFace, vm);
        else
            _runIndex("materialIndex", nfaces, 2);
    }
    _endNode();
}

// ---- texture ----

void VrmlProto1::textureBegin(bool repeat, int width, int height, int components,
                              const uint8_t* pixels) {
    // Bad sizes or missing pixels end texturing, so an earlier texture does not stay in force for
    // the next shapes.
    if (width <= 0 || height <= 0 || components <= 0 || !pixels) {
        textureEnd();
        return;
    }
    _beginNode("Texture2");
    if (!repeat) {
        _indent();
        put("wrapS CLAMP");
        endLine();
        _indent();
        put("wrapT CLAMP");
        endLine();
    }
    _sfImage("image", width, height, components, pixels);
    _endNode();
    setTextureActive(true);
}

// An empty Texture2 ends texturing for the nodes that follow.
void VrmlProto1::textureEnd() {
    _beginNode("Texture2");
    _endNode();
    setTextureActive(false);
}

// ---- camera and lights ----

void VrmlProto1::camera(const UtString&, int perspective, float fov, const float from[3],
                        const float at[3], const float up[3]) {
    const float d[3] = {at[0] - from[0], at[1] - from[1], at[2] - from[2]};
    const float e = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (perspective) {
        _beginNode("PerspectiveCamera");
        _sfFloat("heightAngle", fov);
    } else {
        _beginNode("OrthographicCamera");
        // The parallel view takes the height a perspective view would show at the target: with e =
        // 10 and fov = 1.5708 radians, tan(fov / 2) is 1 and the height is 20.
        _sfFloat("height", 2 * e * std::tan(fov / 2));
    }
    _sfVec3f("position", from);
    _sfFloat("focalDistance", e);
    float o[4];
    // When VrmlViewOrientation fails or the angle o[3] is negligible, the field is left out and
    // the camera keeps the default view down the negative z axis.
    if (VrmlViewOrientation(from, at, up, o) && std::fabs(o[3]) >= kVrmlTiny) _sfVec4f("orientation", o);
    _endNode();
}

void VrmlProto1::lightColour(const float colour[3]) {
    if (!vrml_white(colour)) _sfColor("color", colour);
}

void VrmlProto1::directionalLight(const float colour[3], const float direction[3]) {
    routine_ = "directionalLight";
    _beginNode("DirectionalLight");
    lightColour(colour);
    _sfVec3f("direction", direction);
    _endNode();
}

// The last argument is ignored: the VRML 1.0 PointLight has no attenuation field.
void VrmlProto1::pointLight(const float colour[3], const float location[3], const float*) {
    routine_ = "pointLight";
    _beginNode("PointLight");
    lightColour(colour);
    _sfVec3f("location", location);
    _endNode();
}

void VrmlProto1::spotLight(const float colour[3], const float location[3],
                           const float direction[3], const float*, float cutOff,
                           float exponent) {
    routine_ = "spotLight";
    _beginNode("SpotLight");
    lightColour(colour);
    _sfVec3f("location", location);
    _sfVec3f("direction", direction);
    _sfFloat("cutOffAngle", cutOff);
    _sfFloat("dropOffRate", exponent);
    _endNode();
}

// ---- groups and the file ----

void VrmlProto1::transformBegin(const UtString& name, const VrmlTransform& t) {
    // The Separator stays open after return and confines the matrix and the nodes that follow to
    // this group, until transformEnd(). An empty name gives a plain Separator without DEF.
    _beginNode(name.isEmpty() ? std::string("Separator")
                              : "DEF " + std::string(name.buffer()) + " Separator");
    _beginNode("MatrixTransform");
    _sfMatrix("matrix", t.matrix);
    _endNode();
}

void VrmlProto1::transformEnd() {
    _endNode();
}

void VrmlProto1::anchorBegin(const UtString& url, const UtString& description) {
    _beginNode("WWWAnchor");
    _sfString("name", url);
    _sfString("description", description);
}

void VrmlProto1::anchorEnd() {
    _endNode();
}

void VrmlProto1::info(const UtString& title) {
    _beginNode("Info");
    _sfString("string", title);
    _endNode();
}

// The header must be the first line of the file, ahead of the meta comment. VRML 1.0 expects one
// root node, so the Separator opened here stays open around the scene until _fileEnd(). The
// background argument is not used.
void VrmlProto1::_fileBegin(const float*) {
    setDepth(0);
    put("#VRML V1.0 ascii");
    endLine();
    _metaComment();
    _beginNode("Separator");
    info(VrmlText("VRML_TITLE"));
}

void VrmlProto1::_fileEnd() {
    routine_ = "VrmlProto1::_fileEnd";
    _endNode();
    // With the root closed the depth is 0 again if each Begin had its End; any other depth is
    // reported as error 11.
    if (depth() != 0) errorText("VrmlProto1", "VrmlProto1::_fileEnd", 11, "");
}

// Reads a VRML 1.0 or VRML 2.0 world with Coin (the Open Inventor library, whose reader takes
// both) and prints what it holds, one "key value" line each: separators (1.0) or shapes (2.0),
// face sets and their faces, line sets and their lines, point sets, spheres, coordinates,
// materials, texture nodes, lights, cameras and anchors. A test tool only: the program never
// links Coin. Exit status 1 when the world does not read, with Coin's messages on standard
// error.
#include <Inventor/SoDB.h>
#include <Inventor/SoFullPath.h>
#include <Inventor/SoInput.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/errors/SoReadError.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/fields/SoMFVec3f.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cstdio>
#include <string>

namespace {

int g_errors = 0;

void on_error(const SoError* error, void*) {
    std::fprintf(stderr, "%s\n", error->getDebugString().getString());
    ++g_errors;
}

SoPathList& find(SoNode* root, const char* type) {
    static SoSearchAction* search = nullptr;
    delete search;
    search = new SoSearchAction;
    search->setType(SoType::fromName(type));
    search->setInterest(SoSearchAction::ALL);
    search->setSearchingAll(TRUE);
    search->apply(root);
    return search->getPaths();
}

// The node a path found: VRML 2.0 geometry hangs in a field of its shape, where only the
// full path reaches.
SoNode* tail(SoPath* path) {
    return static_cast<SoFullPath*>(path)->getTail();
}

// Entries of an index field that end a face or a line.
int ends(const SoMFInt32& index) {
    int n = 0;
    for (int i = 0; i < index.getNum(); ++i) n += index[i] == -1 ? 1 : 0;
    return n;
}

// The faces or lines of every node of a type, by its "coordIndex" field; a list that does not
// end with -1 still ends its last face.
int index_ends(SoPathList& paths) {
    int n = 0;
    for (int i = 0; i < paths.getLength(); ++i) {
        const auto* f = static_cast<SoMFInt32*>(tail(paths[i])->getField("coordIndex"));
        if (!f) continue;
        n += ends(*f);
        if (f->getNum() > 0 && (*f)[f->getNum() - 1] != -1) ++n;
    }
    return n;
}

int points_of(SoPathList& paths) {
    int n = 0;
    for (int i = 0; i < paths.getLength(); ++i)
        if (const auto* f = static_cast<SoMFVec3f*>(tail(paths[i])->getField("point")))
            n += f->getNum();
    return n;
}

// The counts of a VRML 2.0 world, whose nodes are Coin's VRML* types.
int vrml2(SoSeparator* root) {
    int n = find(root, "VRMLIndexedFaceSet").getLength();
    const int faces = index_ends(find(root, "VRMLIndexedFaceSet"));
    std::printf("shapes %d\n", find(root, "VRMLShape").getLength());
    std::printf("face_sets %d\nfaces %d\n", n, faces);
    n = find(root, "VRMLIndexedLineSet").getLength();
    std::printf("line_sets %d\nlines %d\n", n, index_ends(find(root, "VRMLIndexedLineSet")));
    std::printf("point_sets %d\n", find(root, "VRMLPointSet").getLength());
    std::printf("spheres %d\n", find(root, "VRMLSphere").getLength());
    std::printf("coordinates %d\n", points_of(find(root, "VRMLCoordinate")));
    std::printf("colour_nodes %d\n", find(root, "VRMLColor").getLength());
    std::printf("textures %d\n", find(root, "VRMLPixelTexture").getLength());
    std::printf("texts %d\n", find(root, "VRMLText").getLength());
    std::printf("lights %d\n", find(root, "VRMLLight").getLength());
    std::printf("cameras %d\n", find(root, "VRMLViewpoint").getLength());
    std::printf("anchors %d\n", find(root, "VRMLAnchor").getLength());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kt_vrml1_read world.wrl\n");
        return 2;
    }
    SoDB::init();
    SoReadError::setHandlerCallback(on_error, nullptr);
    SoInput in;
    if (!in.openFile(argv[1])) return 1;
    SoSeparator* root = SoDB::readAll(&in);
    if (!root || g_errors) return 1;
    root->ref();
    if (in.isFileVRML2()) {
        const int r = vrml2(root);
        root->unref();
        return r;
    }
    int faces = 0, lines = 0, points = 0, materials = 0;
    SoPathList& f = find(root, "IndexedFaceSet");
    const int face_sets = f.getLength();
    for (int i = 0; i < face_sets; ++i)
        faces += ends(static_cast<SoIndexedFaceSet*>(f[i]->getTail())->coordIndex);
    SoPathList& l = find(root, "IndexedLineSet");
    const int line_sets = l.getLength();
    for (int i = 0; i < line_sets; ++i)
        lines += ends(static_cast<SoIndexedLineSet*>(l[i]->getTail())->coordIndex);
    SoPathList& c = find(root, "Coordinate3");
    for (int i = 0; i < c.getLength(); ++i)
        points += static_cast<SoCoordinate3*>(c[i]->getTail())->point.getNum();
    SoPathList& m = find(root, "Material");
    const int material_nodes = m.getLength();
    for (int i = 0; i < material_nodes; ++i) {
        const SoMaterial* mat = static_cast<SoMaterial*>(m[i]->getTail());
        const int n = mat->diffuseColor.getNum() > mat->emissiveColor.getNum()
                          ? mat->diffuseColor.getNum()
                          : mat->emissiveColor.getNum();
        materials += n;
    }
    std::printf("separators %d\n", find(root, "Separator").getLength());
    std::printf("face_sets %d\nfaces %d\n", face_sets, faces);
    std::printf("line_sets %d\nlines %d\n", line_sets, lines);
    std::printf("point_sets %d\n", find(root, "PointSet").getLength());
    std::printf("spheres %d\n", find(root, "Sphere").getLength());
    std::printf("coordinates %d\n", points);
    std::printf("material_nodes %d\nmaterial_colours %d\n", material_nodes, materials);
    std::printf("textures %d\n", find(root, "Texture2").getLength());
    std::printf("lights %d\n", find(root, "Light").getLength());
    std::printf("cameras %d\n", find(root, "Camera").getLength());
    std::printf("anchors %d\n", find(root, "WWWAnchor").getLength());
    root->unref();
    return 0;
}

// The primitives of a PostScript page in page coordinates (z grows toward the viewer): points,
// lines, triangles and texts that compare, split and write themselves, and the array that
// collects them and puts them in drawing order.
#pragma once

#include <cstdint>
#include <vector>

#include "src/render/ps/vps_ps.h"

struct VpsExtent {
    float xmin, xmax, ymin, ymax;
};

class VpsPrim {
  public:
    enum Kind : int32_t { kBase = 0, kPoint = 1, kLine = 2, kTriangle = 3, kText = 4 };

    virtual ~VpsPrim() = default;
    virtual void write(VpsPS& ps) const = 0;
    virtual bool getPlane(VpsVec3* normal, double* offset);
    virtual int compare(VpsPrim& other) = 0;
    // Pieces cut by the other's plane (at most 3) → true when cut.
    virtual bool split(VpsPrim& by, int* count, VpsPrim** pieces);

    bool hasPlane() { return planeComputed ? planeValid : getPlane(nullptr, nullptr); }
    int side(const VpsVec3& p, double* distance);
    int depthSide(const VpsVec3& p, double* difference);
    bool splitParam(const VpsVec3& a, const VpsVec3& b, double* t);
    void takePlaneOf(const VpsPrim& parent) {
        planeOffset = parent.planeOffset;
        planeNormal = parent.planeNormal;
        planeValid = parent.planeValid;
        planeComputed = parent.planeComputed;
    }

    int32_t kind = kBase;
    int32_t nverts = 0;
    VpsVec3 verts[3];
    float zmin = 1, zmax = 0;
    double planeOffset = 0;
    VpsVec3 planeNormal{0, 0, 0};
    bool planeValid = false;
    bool planeComputed = false;
    int32_t passMark = 0;
    uint16_t ncolours = 0;
    VpsVec3 colours[3];
    bool hasExtent = false;
    VpsExtent extent{0, 0, 0, 0};

  protected:
    VpsPrim(int kind, bool extentFlag, int n, const VpsVec3* v, int ncol, const VpsVec3* c);
    bool setPlane(const VpsVec3& n, double d) {
        planeNormal = n, planeOffset = d, planeValid = true, planeComputed = true;
        return true;
    }
    bool noPlane() {
        planeValid = false, planeComputed = true;
        return false;
    }
};

class VpsPrimPnt : public VpsPrim {
  public:
    VpsPrimPnt(bool extentFlag, const VpsVec3& v, const VpsVec3& c, int width);
    void write(VpsPS& ps) const override;
    bool getPlane(VpsVec3* normal, double* offset) override;
    int compare(VpsPrim& other) override;
    int32_t width;
};

class VpsPrimLin : public VpsPrim {
  public:
    VpsPrimLin(bool extentFlag, const VpsVec3* v, int ncol, const VpsVec3* c, int width,
               int style);
    void write(VpsPS& ps) const override;
    bool getPlane(VpsVec3* normal, double* offset) override;
    int compare(VpsPrim& other) override;
    bool split(VpsPrim& by, int* count, VpsPrim** pieces) override;
    // The drawn body of the line, shortened at both ends.
    void outline(VpsVec3 corners[4]) const;
    void setHalfWidth(const VpsPS& ps) { halfWidth = ps.getLineWidth(width); }
    float depthOffset = 0;
    int32_t width;
    float halfWidth = 0;
    int32_t style;
};

class VpsPrimLinFlt : public VpsPrimLin {
  public:
    VpsPrimLinFlt(bool extentFlag, const VpsVec3* v, const VpsVec3& c, int width, int style)
        : VpsPrimLin(extentFlag, v, 1, &c, width, style) {}
};

class VpsPrimLinCol : public VpsPrimLin {
  public:
    VpsPrimLinCol(bool extentFlag, const VpsVec3* v, const VpsVec3* c, int width, int style)
        : VpsPrimLin(extentFlag, v, 2, c, width, style) {}
};

class VpsPrimTri : public VpsPrim {
  public:
    VpsPrimTri(bool extentFlag, const VpsVec3* v, int ncol, const VpsVec3* c);
    void write(VpsPS& ps) const override;
    bool getPlane(VpsVec3* normal, double* offset) override;
    int compare(VpsPrim& other) override;
    bool split(VpsPrim& by, int* count, VpsPrim** pieces) override;
};

class VpsPrimTriFlt : public VpsPrimTri {
  public:
    VpsPrimTriFlt(bool extentFlag, const VpsVec3* v, const VpsVec3& c)
        : VpsPrimTri(extentFlag, v, 1, &c) {}
};

class VpsPrimTriCol : public VpsPrimTri {
  public:
    VpsPrimTriCol(bool extentFlag, const VpsVec3* v, const VpsVec3* c)
        : VpsPrimTri(extentFlag, v, 3, c) {}
};

class VpsPrimTxt : public VpsPrim {
  public:
    VpsPrimTxt(bool extentFlag, const VpsVec3& v, const VpsVec3& c, UtString text, UtString font,
               int size, int align);
    void write(VpsPS& ps) const override;
    bool getPlane(VpsVec3* normal, double* offset) override;
    int compare(VpsPrim& other) override;
    UtString text;
    UtString font;
    int32_t size;
    int32_t align;
};

// The collected primitives of a page; owns them.
class VpsPrimArray {
  public:
    VpsPrimArray() = default;
    ~VpsPrimArray() { clear(); }
    VpsPrimArray(const VpsPrimArray&) = delete;
    VpsPrimArray& operator=(const VpsPrimArray&) = delete;

    void append(VpsPrim* p) {
        if (p) items_.push_back(p);
    }
    void reserveMore(uint64_t n) { items_.reserve(items_.size() + n); }
    void sortByDepth();
    // The painter's order of the page: primitives that cover others move behind them, and
    // pairs that cover each other are cut. Progress through the status line, which may stop it
    // (the primitives not yet placed are dropped then). → false when stopped.
    bool depthSort(const VpsPS& ps);
    void writeAll(VpsPS& ps) const {
        for (const VpsPrim* p : items_) p->write(ps);
    }
    void clear() {
        for (VpsPrim* p : items_) delete p;
        items_.clear();
    }
    uint64_t count() const { return items_.size(); }
    VpsPrim* operator[](uint64_t i) const { return items_[i]; }

  private:
    std::vector<VpsPrim*> items_;
};

// Page geometry used by the comparisons (exposed for tests).
bool VpsTrianglesOverlap(const VpsVec3* a, const VpsVec3* b);
bool VpsSegmentsCross(const VpsVec2& p1, const VpsVec2& p2, const VpsVec2& q1, const VpsVec2& q2);

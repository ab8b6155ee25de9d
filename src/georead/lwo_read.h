// The LightWave reader: an object file (".lwo", the IFF form LWOB) or a scene (".lws", text
// starting with "LWSC") that places object files. Each object with nodes becomes one field of
// the reader object's "fields" array, its placement in the field's "xform"; the reader object's
// "name" gets the file's name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/om/om.h"

struct KTreader_desc;

// The update of the lwo reader record → 0, or -21 (not a LightWave file or suffix), -1 (an
// object of a scene cannot be opened), -22 (an object that cannot be held), -2.
int KTread_lwo(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int seq);


// ---- the parts, for tests ----

// The placement of a scene item (object, camera or light).
struct KTlwo_transform {
    float position[3] = {0, 0, 0};
    float pitch = 0, heading = 0, bank = 0;  // degrees, about x, y and z
    float scale[3] = {1, 1, 1};
    float pivot[3] = {0, 0, 0};
    int32_t parent = -1;  // object entry, -1 for none
    int32_t target = -1;
    float matrix[4][4] = {};  // composed when the output is made
};

// An object entry of a scene: its file (empty for a null object) and its placement.
struct stLWSC {
    std::string file;
    KTlwo_transform xform;
};

struct KTlwo_surface {
    std::string name;
    uint8_t rgb[3] = {0, 0, 0};
    // The largest angle, in radians, between polygons that the surface is lit smoothly across
    // where they share a point (its SMAN sub-chunk); 0 draws each polygon flat.
    float smoothing = 0;
};

// One LWOB form.
struct KTlwo_object {
    std::vector<float> points;  // x, y, z per point
    std::vector<std::string> surface_names;
    std::vector<KTlwo_surface> surfaces;
    bool had_surf = false;
    // Polygon after polygon: vertex count, its vertices, surface number (0 none).
    std::vector<int32_t> counts;
    std::vector<int32_t> surface_of;
    std::vector<int32_t> vertices;
    // What a damaged form made the reading pass over, one text a fault (told by the caller).
    std::vector<std::string> damage;
};

// Reads one LWOB form from the stream → 0, or -2 (not an LWOB form, or damaged: *why says how)
// or -3 (a polygon too large to hold).
int KTlwo_read_form(FILE* fp, KTlwo_object& o, std::string* why);

// Parses a scene → 0 with its object entries, or -5 with the message in *why. Lines whose
// numbers are missing or not finite keep the values before them and are noted in *damage
// ("line 7: ..."), when given.
int KTlws_parse(FILE* fp, std::vector<stLWSC>& entries, std::string* why,
                std::vector<std::string>* damage = nullptr);

// The composed matrix of entry i (its chain of parents applied), right-handed values assumed.
void KTlwo_object_matrix(const std::vector<stLWSC>& entries, size_t i, float m[4][4]);

// The binding classes of the colour-map editor's six modules. Each wraps its module object and
// the module's sub-objects as typed members; the object manager knows only the functions
// registered by name for each class: "Class__inst" builds the class on a new module object,
// "Class__method__stub" runs one method on it, "Class__free" releases it. Main thread only.
//
// The classes keep nothing of their own: every member reads and writes the object manager when
// it is used, and whatever a module keeps between events lives in its sub-objects.
#pragma once

#include "platform/fld/fld_omx.h"
#include "platform/om/omx.h"

// ---- member classes ----

class modPointEditor_interactor : public virtual OMXgroup {
  public:
    modPointEditor_interactor(OMX_CTOR_PARAMS);
    ~modPointEditor_interactor() override;
    void* class_cast(const char* name) override;
    OMXint x;
    OMXint y;
    OMXint state;
};

// Groups the point editor reaches by id only.
class modPointEditor_view : public virtual OMXgroup {
  public:
    modPointEditor_view(OMX_CTOR_PARAMS);
    void* class_cast(const char* name) override;
};
class modPointEditor_camera : public virtual OMXgroup {
  public:
    modPointEditor_camera(OMX_CTOR_PARAMS);
    void* class_cast(const char* name) override;
};
class modPointEditor_point_object : public virtual OMXgroup {
  public:
    modPointEditor_point_object(OMX_CTOR_PARAMS);
    void* class_cast(const char* name) override;
};
class modPointEditor_datamap : public virtual OMXgroup {
  public:
    modPointEditor_datamap(OMX_CTOR_PARAMS);
    void* class_cast(const char* name) override;
};

class modHistogram_in_obj : public virtual OMXgroup {
  public:
    modHistogram_in_obj(OMX_CTOR_PARAMS);
    ~modHistogram_in_obj() override;
    void* class_cast(const char* name) override;
    FLD_Node_Data input;
};

// A colour map as a point mesh: one node per control point, (x, y) coordinates and one node-data
// component of three floats, the point's colour. Its own "nnodes" is the number of points.
class CMAPpoint_mesh : public FLD_Mesh, public FLD_Node_Data {
  public:
    CMAPpoint_mesh(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~CMAPpoint_mesh() override;
    // Asks the mesh part, then the node-data part.
    void* class_cast(const char* name) override;
    OMXlong nnodes;
};

class modMakeDmap_map_field : public CMAPpoint_mesh {
  public:
    modMakeDmap_map_field(OMX_CTOR_PARAMS);
    void* class_cast(const char* name) override;
};
class modSaveLoadColorMap_point_mesh : public CMAPpoint_mesh {
  public:
    modSaveLoadColorMap_point_mesh(OMX_CTOR_PARAMS);
    void* class_cast(const char* name) override;
};
class ColorMap_preset_load_point_mesh : public CMAPpoint_mesh {
  public:
    ColorMap_preset_load_point_mesh(OMX_CTOR_PARAMS);
    void* class_cast(const char* name) override;
};

// ---- the module classes ----

// Keeps a point on the colour wheel and its hue and saturation in step.
class modHSPosConverter : public virtual OMXgroup {
  public:
    modHSPosConverter(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~modHSPosConverter() override;
    void* class_cast(const char* name) override;
    virtual int update(int event_mask, int seq) override;

    OMXenum calculate_toggle;
    OMXreal x_position;
    OMXreal y_position;
    OMXreal hue;
    OMXreal saturation;
};

// Picks, moves, inserts and deletes the points of a colour map drawn in a small view.
class modPointEditor : public virtual OMXgroup {
  public:
    modPointEditor(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~modPointEditor() override;
    void* class_cast(const char* name) override;
    virtual int create_buffer(int event_mask, int seq);
    virtual int delete_buffer(int event_mask, int seq);
    virtual int clear_buffer(int event_mask, int seq);
    virtual int update(int event_mask, int seq) override;

    OMXint active;
    OMXprim delete_all;
    OMXreal valid_min_x;
    OMXreal valid_max_x;
    OMXreal valid_min_y;
    OMXreal valid_max_y;
    OMXenum insert_order;
    OMXint specified_index;
    OMXint no_x_overlap;
    OMXint no_y_overlap;
    OMXenum translation;
    OMXint fixed_x_first_point;
    OMXint fixed_x_last_point;
    OMXobj highlight_color;
    OMXreal highlight_width;
    OMXenum draw_mode;
    modPointEditor_interactor interactor;
    modPointEditor_view view;
    modPointEditor_camera camera;
    modPointEditor_point_object point_object;
    OMXobj point_buffer;
    OMXobj current_point;
    OMXint current_point_id;
    OMXreal convert_ratio;
    OMXreal real_scalar;
    OMXreal data_min;
    modPointEditor_datamap datamap;
};

// Counts one scalar node-data component into the bins of "hist_values".
class modHistogram : public virtual OMXgroup {
  public:
    modHistogram(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~modHistogram() override;
    void* class_cast(const char* name) override;
    virtual int ComputeHistogram(int event_mask, int seq);

    FLD_Node_Data in_field;
    modHistogram_in_obj in_obj;
    OMXint data_component;
    OMXint threshold;
    OMXint logmode;
    OMXobj x_values;
    OMXobj hist_values;
    OMXint hist_valid;
};

// Keeps a datamap ("dmap_out") and its map field in step.
class modMakeDmap : public virtual OMXgroup {
  public:
    modMakeDmap(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~modMakeDmap() override;
    void* class_cast(const char* name) override;
    virtual int init(int event_mask, int seq);
    virtual int update(int event_mask, int seq) override;

    OMXint set;
    OMXint mode;
    OMXint refresh;
    OMXint color_model;
    OMXreal a;
    OMXreal v2;
    OMXreal v3;
    OMXreal v4;
    OMXreal value;
    OMXreal delta;
    OMXreal dataMin;
    modMakeDmap_map_field map_field;
    OMXlong curRange;
    OMXint regen;
    OMXint done;
};

// Writes a colour map to a text file and reads it back with its data range.
class modSaveLoadColorMap : public virtual OMXgroup {
  public:
    modSaveLoadColorMap(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~modSaveLoadColorMap() override;
    void* class_cast(const char* name) override;
    virtual int save(int event_mask, int seq);
    virtual int load(int event_mask, int seq);

    OMXstr filename;
    OMXreal min;
    OMXreal max;
    OMXint regen;
    OMXint rescale;
    OMXint save_trigger;
    OMXint load_trigger;
    modSaveLoadColorMap_point_mesh point_mesh;
};

// Replaces a colour map by a preset held as a flat array.
class ColorMap_preset_load : public virtual OMXgroup {
  public:
    ColorMap_preset_load(OMX_CTOR_PARAMS, const char* omx_type_path);
    ~ColorMap_preset_load() override;
    void* class_cast(const char* name) override;
    virtual int load(int event_mask, int seq);

    ColorMap_preset_load_point_mesh point_mesh;
    OMXobj preset;
};

// ---- the registered functions ----

OMXgroup* modHSPosConverter__inst(OMobj_id id);
void modHSPosConverter__free(OMXgroup* group);
int modHSPosConverter__update__stub(OMXgroup* group, int event_mask, int seq);

OMXgroup* modPointEditor__inst(OMobj_id id);
void modPointEditor__free(OMXgroup* group);
int modPointEditor__create_buffer__stub(OMXgroup* group, int event_mask, int seq);
int modPointEditor__delete_buffer__stub(OMXgroup* group, int event_mask, int seq);
int modPointEditor__clear_buffer__stub(OMXgroup* group, int event_mask, int seq);
int modPointEditor__update__stub(OMXgroup* group, int event_mask, int seq);

OMXgroup* modHistogram__inst(OMobj_id id);
void modHistogram__free(OMXgroup* group);
int modHistogram__ComputeHistogram__stub(OMXgroup* group, int event_mask, int seq);

OMXgroup* modMakeDmap__inst(OMobj_id id);
void modMakeDmap__free(OMXgroup* group);
int modMakeDmap__init__stub(OMXgroup* group, int event_mask, int seq);
int modMakeDmap__update__stub(OMXgroup* group, int event_mask, int seq);

OMXgroup* modSaveLoadColorMap__inst(OMobj_id id);
void modSaveLoadColorMap__free(OMXgroup* group);
int modSaveLoadColorMap__save__stub(OMXgroup* group, int event_mask, int seq);
int modSaveLoadColorMap__load__stub(OMXgroup* group, int event_mask, int seq);

OMXgroup* ColorMap_preset_load__inst(OMobj_id id);
void ColorMap_preset_load__free(OMXgroup* group);
int ColorMap_preset_load__load__stub(OMXgroup* group, int event_mask, int seq);
